/*
 * Shared helpers for the drawn dialogs, plus the base progress dialog. The constructor takes a
 * ProgressDialogKind and builds the title, status line, looping GIF animation and optional Cancel
 * button, then starts the animation. Subclasses change the status line through SetStatusLine, or
 * through RunOnUiThread when on another thread. The liveness token keeps posted tasks from running
 * after the dialog is gone.
 */
#include "view/dialogs/ProgressDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "common/StringTable.h"
#include "platform/ui/UiFont.h"
#include "view/PngResource.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kBackgroundId = 282;
constexpr int kHoverImageId = 389;
constexpr int kPressedImageId = 388;

}  // namespace

void PrepareDialogButton(CGdipButton& button, int standardImage, int captionId,
                         const std::wstring& fontName, int fontSize) {
    // Only the standard image varies per button, and every button shares the same hover and
    // pressed images.
    button.LoadImage(ButtonImage::eStandard, standardImage);
    button.LoadImage(ButtonImage::eStandardHover, kHoverImageId);
    button.LoadImage(ButtonImage::eStandardPressed, kPressedImageId);
    button.SetCaption(common::LoadResourceString(captionId), 1, fontName, fontSize,
                      platform::ui::kButtonCaptionColour, true);
    button.SetRescaleBackground(platform::ui::kButtonBackground);
    // Buttons never take keyboard focus, so Enter reaches the dialog rather than a focused button.
    button.setFocusPolicy(Qt::NoFocus);
}

std::wstring WithoutPlaceholder(std::wstring text) {
    const std::wstring placeholder = L"(%1)";
    // The search restarts from the beginning after each erase, so every occurrence is removed:
    // "Searching (%1)..." becomes "Searching ...".
    for (auto at = text.find(placeholder); at != std::wstring::npos; at = text.find(placeholder)) {
        text.erase(at, placeholder.size());
    }
    return text;
}

CProgressDialog::CProgressDialog(const UIFontNames& fonts, QWidget* owner, ProgressDialogKind kind)
    : CDrawnDialog(owner), m_owner(owner) {
    const std::wstring title = common::LoadResourceString(kind.titleStringId);
    setWindowTitle(QString::fromStdWString(title));
    setWindowIcon(QIcon(LoadApplicationIcon()));
    // Modeless, so the owner keeps running while the operation is in progress.
    setModal(false);
    SetBackground(LoadBitmapResource(kBackgroundId));
    setFont(platform::ui::MakeFont(QString::fromStdWString(fonts.normal), 9));

    m_title = new QLabel(this);
    SetBoldControlFont(fonts, m_title);
    SetTextColour(m_title, platform::ui::kHeadingTextColour);
    PlaceControl(kind.titleId, m_title, {9, 3, 330, 18});

    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColour(m_status, platform::ui::kBodyTextColour);
    PlaceControl(kind.statusId, m_status, {9, 55, 335, 31});

    m_animation = new CPictureEx(this);
    m_animation->LoadGifResource();
    PlaceControl(kProgressAnimationId, m_animation, {50, 98, 256, 20});

    if (kind.cancel) {
        m_cancel = new CGdipButton(this);
        PrepareDialogButton(*m_cancel, 391, kCancelTextId, fonts.normal, 9);
        PlaceControl(kCancelButtonId, m_cancel, {240, 159, 105, 20});
        // The lambda calls the virtual at click time, long after construction, so a subclass's
        // override is the one that runs.
        connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnBnClickedCancel(); });
    }
    ScaleLayout();
    m_title->setText(QString::fromStdWString(title));
    m_status->setText(QString::fromStdWString(kind.status));
    // The animation starts only after the layout has placed and scaled it.
    m_animation->StartPlayback();
    setFocusPolicy(Qt::StrongFocus);
}

CProgressDialog::~CProgressDialog() {
    // Revoking the token first stops tasks already posted through RunOnUiThread from reaching this
    // dialog while it is destroyed.
    m_token.Revoke();
    // Clearing the picture stops the animation timer before its widget goes away.
    m_animation->ClearPicture();
}

void CProgressDialog::ShowOverOwner() {
    if (m_owner != nullptr) {
        CenterDialogWithShadow(m_owner);
    } else {
        // Without an owner there is nothing to centre over, so the dialog is just shown.
        show();
    }
}

std::wstring CProgressDialog::TitleText() const {
    return m_title->text().toStdWString();
}

std::wstring CProgressDialog::StatusText() const {
    return m_status->text().toStdWString();
}

void CProgressDialog::SetStatusLine(const std::wstring& text) {
    m_status->setText(QString::fromStdWString(text));
    // repaint draws at once instead of waiting for the event loop, so the new text appears even
    // during a busy stretch.
    repaint();
}

void CProgressDialog::RunOnUiThread(std::function<void()> task) {
    if (platform::ui::IsUiThread()) {
        task();
    } else {
        // Tasks posted with the token are tied to this dialog's lifetime.
        platform::ui::PostToUiThread(m_token, std::move(task));
    }
}

void CProgressDialog::keyPressEvent(QKeyEvent* event) {
    event->accept();  // no key ends or changes a progress dialog
}

void CProgressDialog::closeEvent(QCloseEvent* event) {
    event->ignore();  // only the owner hides it
}

}  // namespace tavex::pathwick::view
