/*
 * Builds the about box's text and the dialog that shows it. AboutText joins the version line, the
 * maker's notice and one headed block per licence notice. The constructor creates the banner,
 * heading, product label, read-only text box and OK button, then places them by control id and
 * design rectangle before ScaleLayout. It sets the texts only after that. Enter and OK both close
 * the dialog as accepted.
 */
#include "view/dialogs/AboutDialog.h"

#include <QImage>
#include <QPixmap>

#include "common/StringTable.h"
#include "common/util/VersionUtility.h"
#include "platform/ui/UiFont.h"
#include "resources/licences/LicenceText.h"
#include "view/PngResource.h"
#include "view/controls/GdipButton.h"
#include "view/controls/GdipPicture.h"
#include "view/dialogs/ProgressDialog.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kBackgroundId = 282;
constexpr int kBannerId = 387;
constexpr int kHeadingStringId = 130;
constexpr int kHeadingId = 1091;
constexpr int kProductNameId = 1092;
constexpr int kBannerPictureId = 1095;
constexpr int kTextId = 1112;
constexpr QRgb kTextBackground = 0xFFF0F1F2;

std::wstring FromUtf8(std::string_view text) {
    // The length is passed explicitly, so the view does not need a terminating null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdWString();
}

}  // namespace

std::wstring AboutText() {
    tavex::common::VersionNumber version{};
    tavex::common::GetOwnFileVersion(version);
    std::wstring text = L"Version " + tavex::common::FormatVersionString(version) + L"\n\n";
    text += L"Skyvane\nCopyright (C) Tavex. All rights reserved.\n\n";
    text += L"License Description\n";
    for (const auto& notice : tavex::resources::LicenceNotices()) {
        // Each notice gets a header line with its title and package name before its text.
        text += L"\n==== " + FromUtf8(notice.title) + L" (Debian package " +
                FromUtf8(notice.package) + L") ====\n\n";
        text += FromUtf8(notice.text);
        // A newline is added if a notice does not end with one, so the next header starts on its
        // own line.
        if (!text.ends_with(L'\n')) {
            text += L'\n';
        }
    }
    return text;
}

CAboutDialog::CAboutDialog(const UIFontNames& fonts, QWidget* owner)
    : CDrawnDialog(owner), m_owner(owner) {
    // The string is loaded once and used for both the window title and the heading label.
    const std::wstring heading = common::LoadResourceString(kHeadingStringId);
    setWindowTitle(QString::fromStdWString(heading));
    setWindowIcon(QIcon(LoadApplicationIcon()));
    SetBackground(LoadBitmapResource(kBackgroundId));
    setFont(platform::ui::MakeFont(QString::fromStdWString(fonts.normal), 9));

    auto* banner = new CGdipPicture(this);
    banner->LoadStateImage(0, kBannerId);
    banner->SetRescaleBackground(platform::ui::kLightPictureBackground);
    m_heading = new QLabel(this);
    SetBoldControlFont(fonts, m_heading);
    SetTextColour(m_heading, platform::ui::kHeadingTextColour);
    auto* product = new QLabel(QStringLiteral("Skyvane"), this);
    SetTextColour(product, platform::ui::kHeadingTextColour);
    m_text = new QPlainTextEdit(this);
    m_text->setFrameShape(QFrame::NoFrame);
    QPalette p = m_text->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(kTextBackground));
    p.setColor(QPalette::Text, QColor::fromRgb(platform::ui::kBodyTextColour));
    m_text->setPalette(p);
    auto* ok = new CGdipButton(this);
    PrepareDialogButton(*ok, 390, kOkTextId, L"Arial", 10);

    PlaceControl(kBannerPictureId, banner, {0, 24, 352, 56});
    PlaceControl(kHeadingId, m_heading, {11, 3, 330, 18});
    PlaceControl(kProductNameId, product, {11, 46, 248, 18});
    PlaceControl(kTextId, m_text, {9, 81, 341, 70});
    PlaceControl(kOkButtonId, ok, {237, 158, 105, 20});
    // The product label's rectangle (y 46 to 64) lies inside the banner's (y 24 to 80), so it is
    // raised to stay visible above the banner.
    product->raise();
    connect(ok, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    ScaleLayout();
    m_heading->setText(QString::fromStdWString(heading));
    m_text->setPlainText(QString::fromStdWString(AboutText()));
    m_text->setReadOnly(true);
}

int CAboutDialog::DoModal() {
    CenterDialogWithShadow(m_owner);
    return RunModal();
}

bool CAboutDialog::OnEnterKey() {
    // Enter closes the dialog exactly as the OK button does.
    done(QDialog::Accepted);
    return true;
}

}  // namespace tavex::pathwick::view
