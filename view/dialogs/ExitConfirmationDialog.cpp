/*
 * Asks for confirmation before closing, with OK and Cancel buttons. The constructor loads the
 * heading and message strings, creates and places the controls by id, connects OK to Accepted and
 * Cancel to Rejected, and sets the texts after ScaleLayout. DoModal centres the dialog over its
 * owner and returns RunModal's result.
 */
#include "view/dialogs/ExitConfirmationDialog.h"

#include "common/StringTable.h"
#include "platform/ui/UiFont.h"
#include "view/PngResource.h"
#include "view/controls/GdipButton.h"
#include "view/dialogs/ProgressDialog.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kBackgroundId = 336;
constexpr int kHeadingStringId = 100;
constexpr int kMessageStringId = 172;
constexpr int kHeadingId = 1109;
constexpr int kMessageId = 1110;

}  // namespace

CExitConfirmationDialog::CExitConfirmationDialog(const UIFontNames& fonts, QWidget* owner)
    : CDrawnDialog(owner), m_owner(owner) {
    const std::wstring heading = common::LoadResourceString(kHeadingStringId);
    setWindowTitle(QString::fromStdWString(heading));
    setWindowIcon(QIcon(LoadApplicationIcon()));
    SetBackground(LoadBitmapResource(kBackgroundId));
    setFont(platform::ui::MakeFont(QString::fromStdWString(fonts.normal), 9));

    m_heading = new QLabel(this);
    SetBoldControlFont(fonts, m_heading);
    SetTextColour(m_heading, platform::ui::kHeadingTextColour);
    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColour(m_message, platform::ui::kBodyTextColour);
    auto* ok = new CGdipButton(this);
    // Both buttons use the dialog's normal font at size 9 and share the hover and pressed images
    // set up by PrepareDialogButton.
    PrepareDialogButton(*ok, 390, kOkTextId, fonts.normal, 9);
    auto* cancel = new CGdipButton(this);
    PrepareDialogButton(*cancel, 391, kCancelTextId, fonts.normal, 9);

    PlaceControl(kHeadingId, m_heading, {9, 3, 285, 18});
    PlaceControl(kMessageId, m_message, {9, 36, 300, 44});
    PlaceControl(kOkButtonId, ok, {89, 109, 105, 20});
    PlaceControl(kCancelButtonId, cancel, {203, 109, 105, 21});
    // OK returns Accepted and Cancel returns Rejected, which is how the caller tells "close" from
    // "stay".
    connect(ok, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { done(QDialog::Rejected); });
    ScaleLayout();
    m_heading->setText(QString::fromStdWString(heading));
    m_message->setText(QString::fromStdWString(common::LoadResourceString(kMessageStringId)));
}

int CExitConfirmationDialog::DoModal() {
    CenterDialogWithShadow(m_owner);
    return RunModal();
}

bool CExitConfirmationDialog::OnEnterKey() {
    // Enter is treated as OK, so pressing it confirms closing.
    done(QDialog::Accepted);
    return true;
}

}  // namespace tavex::pathwick::view
