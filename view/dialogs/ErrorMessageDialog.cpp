/*
 * Modal message box that shows a heading chosen by severity, one message from a result, and OK.
 * The constructor builds and places every control before ScaleLayout. SetMessage fills in the text
 * afterwards, and DoModal centres the box over its owner and runs it.
 */
#include "view/dialogs/ErrorMessageDialog.h"

#include "common/StringTable.h"
#include "platform/ui/UiFont.h"
#include "view/PngResource.h"
#include "view/dialogs/ProgressDialog.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kBackgroundId = 331;
constexpr int kHeadingId = 1097;
constexpr int kMessageId = 1084;

}  // namespace

// Severities 0 to 2 each map to their own heading string id; any other value gives 0, which means
// no heading.
int ErrorHeadingStringId(int severity) {
    switch (severity) {
        case 0:
            return 101;
        case 1:
            return 97;
        case 2:
            return 98;
        default:
            return 0;
    }
}

CErrorMessageDialog::CErrorMessageDialog(int severity, const UIFontNames& fonts, QWidget* owner)
    : CDrawnDialog(owner), m_severity(severity), m_owner(owner) {
    // Staying on top keeps the message visible even over windows that are not its owner.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_heading = new QLabel(this);
    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_ok = new CGdipButton(this);

    // With id 0, the window title and heading label are left empty.
    if (const int id = ErrorHeadingStringId(m_severity); id != 0) {
        const QString heading = QString::fromStdWString(common::LoadResourceString(id));
        setWindowTitle(heading);
        m_heading->setText(heading);
    }
    setWindowIcon(QIcon(LoadApplicationIcon()));
    SetBackground(LoadBitmapResource(kBackgroundId));
    setFont(platform::ui::MakeFont(QString::fromStdWString(fonts.normal), 9));
    SetBoldControlFont(fonts, m_heading);
    SetTextColour(m_heading, platform::ui::kHeadingTextColour);
    SetTextColour(m_message, platform::ui::kBodyTextColour);
    // The OK caption uses a fixed font and size instead of the dialog's normal font.
    PrepareDialogButton(*m_ok, 390, kOkTextId, L"Arial", 10);
    PlaceControl(kHeadingId, m_heading, {11, 3, 375, 18});
    PlaceControl(kMessageId, m_message, {11, 28, 443, 180});
    PlaceControl(kOkButtonId, m_ok, {354, 221, 104, 20});
    connect(m_ok, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    ScaleLayout();
}

void CErrorMessageDialog::SetMessage(common::CResult result) {
    // Only the first message of the result is shown, and a trailing newline is added to it.
    m_message->setText(QString::fromStdWString(result.GetFirstMessage() + L"\n"));
}

int CErrorMessageDialog::DoModal() {
    // A start-up error comes before the main window is on screen: then it stands in the
    // middle of the screen.
    CenterDialogWithShadow(m_owner);
    // The dialog is raised after centring so it comes in front before the modal loop starts.
    raise();
    return RunModal();
}

bool CErrorMessageDialog::OnEnterKey() {
    done(QDialog::Accepted);
    return true;
}

}  // namespace tavex::pathwick::view
