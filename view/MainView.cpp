/*
 * Implements the main window: builds its drawn controls at 96-dpi places, loads their images and
 * texts, and switches between a simple layout of typed slots and an advanced layout with a
 * checkable found-projector list, mode buttons and an address range. Searching, connecting and
 * disconnecting go out through the listener and dialogs objects; their answers come back through
 * RunOnUi, which posts onto the UI thread under a liveness token. m_entries holds the projectors
 * chosen for the slots, m_connected points into it, and m_infraFound and m_adHocFound back the
 * list rows. Several paths pump events in a loop until a status field changes, so handlers can be
 * re-entered. DoModal calls InitializeDialog, which must run before the window is shown.
 */
#include "view/MainView.h"

#include <chrono>
#include <thread>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSessionManager>
#include <QTimer>
#include <QTreeWidgetItem>

#include "common/Projector.h"
#include "common/StringTable.h"
#include "common/log/AppLog.h"
#include "common/log/ILog.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/ModalAnswers.h"
#include "view/GdipButton.h"
#include "view/GdipPicture.h"
#include "view/MainViewRules.h"
#include "view/PngResource.h"

namespace tavex::pathwick::view {

using common::CProjector;
using platform::ui::LayoutRect;

namespace {

// ARGB: opaque dark grey.
constexpr QRgb kBodyText = 0xFF4A4B4C;
constexpr int kTitleButtonGap = 4;
constexpr int kTitleButtonSize = 15;

// Image ids of the main view's pictures.
namespace image {
constexpr int kMenu = 600, kMenuHover = 601, kMenuPressed = 602;
constexpr int kProjection = 610, kProjectionHover = 611, kProjectionPressed = 612;
constexpr int kProjectionStop = 613, kProjectionStopHover = 614, kProjectionStopPressed = 615;
constexpr int kModeSelected = 620, kModeOther = 621, kModeOtherHover = 622, kModeOtherPressed = 623;
constexpr int kSearch = 625, kSearchHover = 626, kSearchPressed = 627;
constexpr int kCheckOff = 630, kCheckOn = 631;
constexpr int kSettings = 635;
constexpr int kSectionMode = 640, kSectionList = 641, kSectionRange = 642, kSectionSlots = 643;
constexpr int kRowInactive = 650, kRowFilled = 651, kRowInput = 652;
constexpr int kBadgeFirst = 655;  // states 0-5: 655-660
constexpr int kClear = 665, kClearHover = 666, kClearPressed = 667;
constexpr int kClose = 344, kCloseHover = 342, kClosePressed = 343;
constexpr int kTool = 353, kToolHover = 351, kToolPressed = 352;
constexpr int kMinimize = 350, kMinimizeHover = 348, kMinimizePressed = 349;
constexpr int kAdvanced = 225, kAdvancedAlternate = 226, kAdvancedPressed = 227,
              kAdvancedAlternatePressed = 228;
constexpr int kSimpleBackground = 213, kAdvancedBackground = 214;
}  // namespace image

// 96-dpi places of the controls.
struct Place {
    int id;
    LayoutRect rect;
};
// Slot rows are 48 px apart from y 62 and 44 px high, leaving a 4 px gap between rows.
constexpr int kSlotTop = 62;
constexpr int kSlotPitch = 48;

// Row, badge, field and clear rects all derive from the same row top. Example for row 2: top 62 +
// 96 = 158, badge at 168, field at 165, clear button at 172.
LayoutRect SlotRowRect(int i) {
    return {20, kSlotTop + i * kSlotPitch, 360, 44};
}
LayoutRect BadgeRect(int i) {
    return {30, kSlotTop + i * kSlotPitch + 10, 24, 24};
}
LayoutRect FieldRect(int i) {
    return {62, kSlotTop + i * kSlotPitch + 7, 282, 30};
}
LayoutRect ClearRect(int i) {
    return {352, kSlotTop + i * kSlotPitch + 14, 16, 16};
}

}  // namespace

CMainView::CMainView(QWidget* parent, std::unique_ptr<IMainViewDialogs> dialogs,
                     std::uint16_t language)
    : CDrawnDialog(parent), m_dialogs(std::move(dialogs)), m_language(language) {
    // Fonts are fetched before CreateControls and later feed the captions and the dialog font.
    m_fonts = GetUIFontNames();
    SetEnterRule(EnterRule::eSwallow);
    CreateControls();
    // The commit-data request of the session manager is sent to OnQueryEndSession; the session end
    // is cancelled only when that returns false.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            if (!OnQueryEndSession()) {
                manager.cancel();
            }
        });
    }
}

CMainView::~CMainView() {
    // Revoking first keeps posted tasks from running on a half-destroyed view.
    m_token.Revoke();
    // m_connected points into m_entries, so it is emptied before them; the found and typed lists
    // are released after.
    m_connected.clear();
    m_entries.clear();
    CProjector::ClearProjectorList(m_infraFound);
    CProjector::ClearProjectorList(m_adHocFound);
    CProjector::ClearProjectorList(m_typed);
}

std::wstring CMainView::Text(unsigned id) const {
    // Language 0 uses the plain lookup; any other value asks for that language's string.
    return m_language == 0 ? common::LoadResourceString(id)
                           : common::LoadResourceString(id, m_language);
}

void CMainView::RunOnUi(std::function<void()> task) {
    // On the UI thread the task runs before RunOnUi returns; from any other thread it is posted
    // under m_token.
    if (platform::ui::IsUiThread()) {
        task();
    } else {
        platform::ui::PostToUiThread(m_token, std::move(task));
    }
}

// ---------------------------------------------------------------------------------------
// Window and controls

void CMainView::CreateControls() {
    // Labels are transparent so the drawn background shows through them.
    auto label = [this](int id, LayoutRect rect) {
        auto* l = new QLabel(this);
        l->setAttribute(Qt::WA_TranslucentBackground);
        PlaceControl(id, l, rect);
        SetTextColour(l, kBodyText);
        return l;
    };
    auto button = [this](int id, LayoutRect rect) {
        auto* b = new CGdipButton(this);
        PlaceControl(id, b, rect);
        // Every button forwards its click with its own id, making OnCommand the single dispatch
        // point.
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        return b;
    };
    auto picture = [this](int id, LayoutRect rect) {
        auto* p = new CGdipPicture(this);
        PlaceControl(id, p, rect);
        return p;
    };

    auto* title = new QLabel(this);
    // The title buttons below all start at x 0; PlaceTitleButtons sets their x from the right edge
    // and keeps their y of 5.
    PlaceControl(kTitle, title, {10, 4, 220, 18});
    SetTextColour(title, 0xFFFFFFFF);
    button(kMenu, {0, 5, kTitleButtonSize, kTitleButtonSize});
    button(kMinimize, {0, 5, kTitleButtonSize, kTitleButtonSize});
    button(kToolView, {0, 5, kTitleButtonSize, kTitleButtonSize});
    button(kClose, {0, 5, kTitleButtonSize, kTitleButtonSize});

    for (int i = 0; i < 4; ++i) {
        picture(kRowPictures[static_cast<std::size_t>(i)], SlotRowRect(i));
        picture(kBadges[static_cast<std::size_t>(i)], BadgeRect(i));
        // Each of the four rows gets a row picture, badge, edit field and clear button at its
        // rects.
        auto* field = new CSlotEdit(this);
        PlaceControl(kSlotFields[static_cast<std::size_t>(i)], field, FieldRect(i));
        // Focusing a field releases the projector it shows (OnEnSetFocusProjector).
        field->onFocus = [this, field] { OnEnSetFocusProjector(field); };
        // The filter lets eventFilter catch the projection and help keys while a field has the
        // focus.
        field->installEventFilter(this);
        button(kClearButtons[static_cast<std::size_t>(i)], ClearRect(i));
    }
    // kSectionPictures[3] is the slot-section icon in the left column; entries 0 to 2 sit in the
    // right column, in the order LoadImages loads them.
    picture(kSectionPictures[3], {20, 38, 16, 16});

    // One projection button per layout; the layout switches show only one of them.
    button(kProjectionSimple, {125, 150, 150, 40});
    button(kProjectionAdvanced, {125, 290, 150, 40});

    picture(kSectionPictures[0], {400, 38, 16, 16});
    label(kModeText, {420, 38, 260, 16});
    button(kInfrastructureButton, {404, 58, 144, 36});
    button(kAdHocButton, {556, 58, 144, 36});
    picture(kSectionPictures[1], {400, 104, 16, 16});
    label(kListText, {420, 104, 220, 16});
    button(kSearch, {676, 100, 24, 24});
    auto* list = new CProjectorListControl(this);
    PlaceControl(kList, list, {400, 128, 300, 150});
    connect(list, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int) { OnListItemChanged(item); });
    // A double click flips the check mark unless RefuseRowToggle says no; the flip then reaches
    // OnListItemChanged through itemChanged.
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this, list](QTreeWidgetItem* item, int) {
        const int row = list->indexOfTopLevelItem(item);
        if (!RefuseRowToggle(row)) {
            list->SetChecked(row, !list->IsChecked(row));
        }
    });
    picture(kSectionPictures[2], {400, 288, 16, 16});
    button(kRangeCheck, {420, 288, 16, 16});
    label(kRangeText, {440, 288, 200, 16});
    PlaceControl(kRangeStart, new CIPAddressField(this), {420, 310, 130, 24});
    label(kRangeDash, {554, 313, 10, 16});
    PlaceControl(kRangeEnd, new CIPAddressField(this), {568, 310, 130, 24});

    // The bottom controls get y 0 here; PlaceBottomButtons moves them to the current layout's
    // bottom.
    button(kSettingsButton, {14, 0, 18, 18});
    auto* settingsText = label(kSettingsText, {36, 0, 120, 16});
    // With the filter, a mouse release on the text label acts like a click on its button.
    settingsText->installEventFilter(this);
    button(kAdvancedButton, {290, 0, 18, 18});
    auto* advancedText = label(kAdvancedText, {210, 0, 78, 16});
    advancedText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    advancedText->installEventFilter(this);
}

void CMainView::LoadImages() {
    // Loads each (slot, image) pair into the button with the given id.
    auto images = [this](int id, std::initializer_list<std::pair<ButtonImage, int>> list) {
        auto* b = ControlAs<CGdipButton>(id);
        for (const auto& [slot, image] : list) {
            b->LoadImage(slot, image);
        }
    };
    using B = ButtonImage;
    images(kClose, {{B::eStandard, image::kClose},
                    {B::eStandardHover, image::kCloseHover},
                    {B::eStandardPressed, image::kClosePressed}});
    images(kToolView, {{B::eStandard, image::kTool},
                       {B::eStandardHover, image::kToolHover},
                       {B::eStandardPressed, image::kToolPressed}});
    images(kMinimize, {{B::eStandard, image::kMinimize},
                       {B::eStandardHover, image::kMinimizeHover},
                       {B::eStandardPressed, image::kMinimizePressed}});
    images(kMenu, {{B::eStandard, image::kMenu},
                   {B::eStandardHover, image::kMenuHover},
                   {B::eStandardPressed, image::kMenuPressed}});
    images(kSettingsButton, {{B::eStandard, image::kSettings}});
    images(kAdvancedButton, {{B::eStandard, image::kAdvanced},
                             {B::eAlternate, image::kAdvancedAlternate},
                             {B::eStandardPressed, image::kAdvancedPressed},
                             {B::eAlternatePressed, image::kAdvancedAlternatePressed}});
    // Both projection buttons use the standard set for starting and the alternate set for
    // stopping; SetProjectingState switches between the sets.
    for (int id : {kProjectionSimple, kProjectionAdvanced}) {
        images(id, {{B::eStandard, image::kProjection},
                    {B::eStandardHover, image::kProjectionHover},
                    {B::eStandardPressed, image::kProjectionPressed},
                    {B::eAlternate, image::kProjectionStop},
                    {B::eAlternateHover, image::kProjectionStopHover},
                    {B::eAlternatePressed, image::kProjectionStopPressed}});
        auto* b = ControlAs<CGdipButton>(id);
        // String 78 is set twice, in the body colour with true and in white with false.
        b->SetCaption(Text(78), 1, m_fonts.normal, 12, kBodyText, true);
        b->SetCaption(Text(78), 1, m_fonts.normal, 12, 0xFFFFFFFF, false);
    }
    // The standard set is the selected look and the alternate set the unselected one;
    // SetInfrastructureMode and SetAdHocMode pick between them.
    for (int id : {kInfrastructureButton, kAdHocButton}) {
        images(id, {{B::eStandard, image::kModeSelected},
                    {B::eAlternate, image::kModeOther},
                    {B::eAlternateHover, image::kModeOtherHover},
                    {B::eAlternatePressed, image::kModeOtherPressed}});
        auto* b = ControlAs<CGdipButton>(id);
        // Strings 82 and 83 are also the badge balloons for states 2 and 3 in
        // UpdateProjectorSlots.
        const unsigned text = id == kInfrastructureButton ? 82 : 83;
        b->SetCaption(Text(text), 2, m_fonts.normal, 9, 0xFF000000, true);
        b->SetCaption(Text(text), 2, m_fonts.normal, 9, 0xFF000000, false);
    }
    images(kSearch, {{B::eStandard, image::kSearch},
                     {B::eStandardHover, image::kSearchHover},
                     {B::eStandardPressed, image::kSearchPressed}});
    // Standard is the unchecked box, alternate the checked one, switched by OnBnClickedIPRange.
    images(kRangeCheck, {{B::eStandard, image::kCheckOff}, {B::eAlternate, image::kCheckOn}});
    for (int id : kClearButtons) {
        images(id, {{B::eStandard, image::kClear},
                    {B::eStandardHover, image::kClearHover},
                    {B::eStandardPressed, image::kClearPressed}});
    }
    // Ordered as kSectionPictures: mode, list, range, slots.
    const std::array<int, 4> sections = {image::kSectionMode, image::kSectionList,
                                         image::kSectionRange, image::kSectionSlots};
    for (std::size_t i = 0; i < 4; ++i) {
        ControlAs<CGdipPicture>(kSectionPictures[i])->LoadStateImage(0, sections[i]);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        auto* row = ControlAs<CGdipPicture>(kRowPictures[i]);
        // Row states 0 to 2 are the ones PlanSlots' rowPicture selects.
        row->LoadStateImage(0, image::kRowInactive);
        row->LoadStateImage(1, image::kRowFilled);
        row->LoadStateImage(2, image::kRowInput);
        auto* badge = ControlAs<CGdipPicture>(kBadges[i]);
        for (int s = 0; s < CGdipPicture::kStates; ++s) {
            // The badge state images are consecutive ids from kBadgeFirst, one per state.
            badge->LoadStateImage(s, image::kBadgeFirst + s);
        }
    }
    // The tool-view button starts grey; HandleFoundList keeps it grey while nothing is connected.
    ControlAs<CGdipButton>(kToolView)->SetGreyLook(true);
}

void CMainView::ApplyTexts() {
    ControlAs<QLabel>(kTitle)->setText(QStringLiteral("Skyvane"));
    SetBoldControlFont(m_fonts, Control(kTitle));
    // Labels take their texts from the string table in the view's language.
    const std::pair<int, unsigned> texts[] = {{kSettingsText, 79},
                                              {kAdvancedText, 80},
                                              {kModeText, 81},
                                              {kListText, 84},
                                              {kRangeText, 89}};
    for (const auto& [id, text] : texts) {
        ControlAs<QLabel>(id)->setText(QString::fromStdWString(Text(text)));
    }
    ControlAs<QLabel>(kRangeDash)->setText(QStringLiteral("-"));
    List()->SetColumnTexts(Text(86), Text(87), Text(88));
}

void CMainView::InitializeDialog() {
    // A second call returns at once, so DoModal can run again without reloading images.
    if (m_initialised) {
        return;
    }
    setWindowTitle(QStringLiteral("Skyvane"));
    setWindowIcon(QIcon(LoadApplicationIcon()));
    // LayoutSize uses these pixmaps' sizes once they are loaded.
    m_simpleBackground = LoadBitmapResource(image::kSimpleBackground);
    m_advancedBackground = LoadBitmapResource(image::kAdvancedBackground);
    QFont font(QString::fromStdWString(m_fonts.normal));
    font.setPointSize(9);
    setFont(font);
    LoadImages();
    for (int i = 0; i < 4; ++i) {
        SlotField(i)->CenterTextVertically();
    }
    // The scaled pixmaps replace the members after this; the layout switch at the end sets the
    // background again, so the scaled one is shown.
    SetBackground(m_simpleBackground);
    ScaleLayout();
    // A screen dpi of zero or less keeps factor 1.0, so every ScaleLength returns its 96-dpi
    // value.
    m_factor = platform::ui::GetScreenDpi() > 0 ? platform::ui::GetDpiScaleFactor() : 1.0;
    if (m_factor != 1.0) {
        m_simpleBackground = platform::ui::ScaleBitmap(m_factor, m_simpleBackground);
        m_advancedBackground = platform::ui::ScaleBitmap(m_factor, m_advancedBackground);
        List()->ScaleColumns(m_factor);
    }
    // Puts the mode buttons into a known look before the texts; m_adHocAvailable is not read from
    // the listener yet, and the final mode is chosen below.
    SetInfrastructureMode();
    ApplyTexts();
    if (m_dialogs) {
        m_dialogs->SetOwner(this);
        m_dialogs->CreateToolView();
    }
    // Set before the listener calls and the layout switch, so SwitchToAdvancedLayout may already
    // open the discovery dialog.
    m_initialised = true;

    // Without a listener ad hoc stays unavailable and the history keeps its prior value.
    bool available = false;
    if (m_listener != nullptr) {
        m_listener->OnCheckAdHocAvailable(available);
        m_listener->OnLoadProjectionHistory(m_history);
    }
    m_adHocAvailable = available;
    // ChooseFirstLayout picks layout, mode and whether to restore from history; warnCannotRestore
    // adds code 81.
    const FirstLayout first = ChooseFirstLayout(m_history, m_adHocAvailable);
    m_restoreFromHistory = first.restoreFromHistory;
    if (first.warnCannotRestore) {
        CResult result;
        result.AddWithText(81, L"", nullptr);
        ShowResult(result);
    }
    if (first.advanced) {
        SwitchToAdvancedLayout();
    } else {
        SwitchToSimpleLayout();
    }
    if (first.adHoc) {
        SetAdHocMode();
    } else {
        SetInfrastructureMode();
    }
}

void CMainView::SetViewEventListener(IViewEventListener* listener) {
    m_listener = listener;
    if (m_dialogs) {
        m_dialogs->SetViewEventListener(listener);
    }
}

std::intptr_t CMainView::DoModal() {
    // QDialog::finished, emitted when the dialog is done, quits the loop below.
    InitializeDialog();
    // Not QDialog::exec(): that run ends as soon as the window is hidden, and the main window
    // hides itself while projecting. The run ends when the dialog finishes (OnCloseRequest).
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    // A test may have given the answer beforehand; it is applied once the loop runs.
    if (auto answer = platform::ui::CModalAnswers::TakeNext()) {
        // A zero timer fires only once loop.exec runs; an action is run on the view, otherwise
        // done() is called with the stored result or Rejected.
        QTimer::singleShot(0, this, [this, answer = std::move(*answer)] {
            if (answer.action) {
                answer.action(*this);
            } else {
                done(answer.result.value_or(QDialog::Rejected));
            }
        });
    }
    show();
    loop.exec(QEventLoop::DialogExec);
    // The result set by done() or reject(); OnCloseRequest ends with reject().
    return result();
}

QSize CMainView::LayoutSize(bool advanced) const {
    // A loaded background is already scaled, so its size is used as it is; the constants are
    // scaled only when the pixmap is null.
    const QPixmap& p = advanced ? m_advancedBackground : m_simpleBackground;
    if (!p.isNull()) {
        return p.size();
    }
    const int w = advanced ? kAdvancedWidth : kSimpleWidth;
    const int h = advanced ? kAdvancedHeight : kSimpleHeight;
    return {platform::ui::ScaleLength(w, m_factor), platform::ui::ScaleLength(h, m_factor)};
}

void CMainView::SetVisible(int id, bool visible) {
    // An id with no control is skipped.
    if (QWidget* w = Control(id)) {
        w->setVisible(visible);
    }
}

void CMainView::SetEnabled(int id, bool enabled) {
    if (QWidget* w = Control(id)) {
        w->setEnabled(enabled);
    }
}

void CMainView::PlaceTitleButtons() {
    // Places close, tool view, minimise and menu from right to left. Example at factor 1 and width
    // 720: close at 720 - 10 - 15 = 695, then 676, 657 and 638, each 15 + 4 px further left.
    const int size = platform::ui::ScaleLength(kTitleButtonSize, m_factor);
    const int gap = platform::ui::ScaleLength(kTitleButtonGap, m_factor);
    int x = width() - platform::ui::ScaleLength(10, m_factor) - size;
    for (int id : {kClose, kToolView, kMinimize, kMenu}) {
        QWidget* w = Control(id);
        w->move(x, w->y());
        x -= size + gap;
    }
}

void CMainView::PlaceBottomButtons() {
    // Uses the layout's height, not the widget's, so it is right even before the resize has been
    // applied.
    const int height = LayoutSize(m_advanced).height();
    // Text labels sit 14 px from the bottom and buttons 10 px, as computed by BottomControlTop.
    const std::pair<int, int> gaps[] = {
        {kSettingsText, 14}, {kAdvancedText, 14}, {kSettingsButton, 10}, {kAdvancedButton, 10}};
    for (const auto& [id, gap] : gaps) {
        QWidget* w = Control(id);
        w->move(w->x(), BottomControlTop(height, w->height(), gap, m_factor));
    }
}

void CMainView::SwitchToSimpleLayout() {
    ControlAs<CGdipButton>(kAdvancedButton)->ShowStandardSet();
    m_advanced = false;
    // Every layout switch drops all entries and the connected list with them.
    ClearEntries();
    // Hides every advanced-only control, the slot-section icon included.
    for (int id : {kRangeCheck, kSectionPictures[0], kSectionPictures[1], kSectionPictures[2],
                   kSectionPictures[3], kModeText, kInfrastructureButton, kAdHocButton, kListText,
                   kList, kSearch, kRangeText, kRangeStart, kRangeEnd, kRangeDash}) {
        SetVisible(id, false);
    }
    SetBackground(m_simpleBackground);
    resize(LayoutSize(false));
    PlaceBottomButtons();
    PlaceTitleButtons();
    SetVisible(kProjectionSimple, true);
    SetVisible(kProjectionAdvanced, false);
    // Runs last, after m_advanced and the size are set, so PlanSlots sees the new layout.
    UpdateProjectorSlots();
}

void CMainView::SwitchToAdvancedLayout() {
    ControlAs<CGdipButton>(kAdvancedButton)->ShowAlternateSet();
    m_advanced = true;
    ClearEntries();
    // Rows come from the found list of the current mode.
    FillProjectorList(CurrentFound());
    SetBackground(m_advancedBackground);
    resize(LayoutSize(true));
    PlaceBottomButtons();
    PlaceTitleButtons();
    SetVisible(kProjectionSimple, false);
    SetVisible(kProjectionAdvanced, true);
    for (int id : {kModeText, kInfrastructureButton, kAdHocButton, kListText, kList, kSearch}) {
        SetVisible(id, true);
    }
    // The range controls are shown only in infrastructure mode.
    const bool range = m_infrastructure;
    for (int id :
         {kRangeCheck, kSectionPictures[2], kRangeText, kRangeStart, kRangeEnd, kRangeDash}) {
        SetVisible(id, range);
    }
    SetVisible(kSectionPictures[0], true);
    SetVisible(kSectionPictures[1], true);
    SetVisible(kSectionPictures[3], true);
    UpdateProjectorSlots();
    // Opens the discovery dialog and disables the window while a search is still running, unless
    // restoring from history, which opens it at start-up itself.
    if (!m_restoreFromHistory && (m_infraSearchPending || m_adHocSearchPending) && m_dialogs &&
        m_initialised) {
        m_dialogs->CreateDiscoveryDialog();
        setEnabled(false);
    }
}

void CMainView::OnBnClickedAdvanced() {
    // While the flag is set, UpdateProjectorSlots recentres every field's text.
    m_layoutSwitching = true;
    if (m_advanced) {
        SwitchToSimpleLayout();
    } else {
        SwitchToAdvancedLayout();
    }
    m_layoutSwitching = false;
}

void CMainView::SetInfrastructureMode() {
    m_infrastructure = true;
    auto* selected = ControlAs<CGdipButton>(kInfrastructureButton);
    auto* other = ControlAs<CGdipButton>(kAdHocButton);
    selected->ShowStandardSet();
    // The selected button shows no hover or pressed look; the ad hoc button shows them only when
    // ad hoc is available.
    selected->EnableHoverPressLooks(false);
    other->ShowAlternateSet();
    other->EnableHoverPressLooks(m_adHocAvailable);
    ClearEntries();
    // The list is refilled before the range controls appear, and the check marks are then set from
    // the entries.
    FillProjectorList(m_infraFound);
    if (m_advanced) {
        for (int id :
             {kRangeText, kRangeStart, kRangeEnd, kRangeDash, kRangeCheck, kSectionPictures[2]}) {
            SetVisible(id, true);
        }
    }
    UpdateProjectorListView();
    UpdateProjectorSlots();
}

void CMainView::SetAdHocMode() {
    m_infrastructure = false;
    auto* selected = ControlAs<CGdipButton>(kAdHocButton);
    auto* other = ControlAs<CGdipButton>(kInfrastructureButton);
    selected->ShowStandardSet();
    selected->EnableHoverPressLooks(false);
    other->ShowAlternateSet();
    // The infrastructure button is always offered, unlike the ad hoc one.
    other->EnableHoverPressLooks(true);
    ClearEntries();
    FillProjectorList(m_adHocFound);
    if (m_advanced) {
        for (int id :
             {kRangeText, kRangeStart, kRangeEnd, kRangeDash, kRangeCheck, kSectionPictures[2]}) {
            SetVisible(id, false);
        }
    }
    UpdateProjectorListView();
    UpdateProjectorSlots();
    // Not asked while restoring from history.
    if (!m_restoreFromHistory && m_listener != nullptr) {
        bool answer = true;
        m_listener->OnSelectWirelessAdapter(answer);
    }
}

void CMainView::OnBnClickedInfrastructureMode() {
    // Changing mode first disconnects every connected projector; the list is passed before it is
    // emptied.
    if (!m_connected.empty()) {
        StartDisconnection(m_connected);
        m_connected.clear();
    }
    // Only a real change of mode rebuilds the list; clicking the selected mode only disconnects.
    if (!m_infrastructure) {
        SetInfrastructureMode();
    }
}

void CMainView::OnBnClickedAdHocMode() {
    if (!m_connected.empty()) {
        StartDisconnection(m_connected);
        m_connected.clear();
    }
    // Ad hoc is taken only from infrastructure mode and only when it is available.
    if (m_infrastructure && m_adHocAvailable) {
        SetAdHocMode();
    }
}

void CMainView::OnBnClickedIPRange() {
    // The flag and the check box's image set are flipped together.
    m_useIPRange = !m_useIPRange;
    auto* check = ControlAs<CGdipButton>(kRangeCheck);
    if (m_useIPRange) {
        check->ShowAlternateSet();
    } else {
        check->ShowStandardSet();
    }
}

void CMainView::OnBnClickedSettings() {
    CResult ignored;
    // Turns typed slot texts into entries (simple layout only) without a second search; errors are
    // not shown.
    ResolveSlots(ignored, false);
    // The window stays disabled while the settings view runs, which gets the entries' projectors
    // and the infrastructure found list.
    setEnabled(false);
    if (m_dialogs) {
        m_dialogs->RunSettingsView(GetEntryProjectors(m_entries), m_infraFound);
    }
    setEnabled(true);
}

std::array<std::wstring, 3> CMainView::MenuTexts() const {
    std::array<std::wstring, 3> texts;
    // The array holds three texts, so kMenuItems must have no more than three items.
    for (std::size_t i = 0; i < kMenuItems.size(); ++i) {
        texts[i] = Text(kMenuItems[i].stringId);
    }
    return texts;
}

void CMainView::OnBnClickedMenu() {
    // A value of 0 or more skips the popup; 0 itself runs no command.
    int chosen = m_menuChoiceForTesting;
    if (chosen < 0) {
        QMenu menu(this);
        const auto texts = MenuTexts();
        for (std::size_t i = 0; i < kMenuItems.size(); ++i) {
            QAction* action = menu.addAction(QString::fromStdWString(texts[i]));
            action->setData(kMenuItems[i].command);
        }
        QWidget* button = Control(kMenu);
        QAction* picked = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
        // A dismissed menu yields 0, so no command runs.
        chosen = picked != nullptr ? picked->data().toInt() : 0;
    }
    if (chosen > 0) {
        OnMenuCommand(chosen);
    }
}

void CMainView::OnMenuCommand(int command) {
    if (!m_dialogs) {
        return;
    }
    CResult result;
    switch (command) {
        // 32774 opens the help index, 32775 the troubleshooting page and 32776 the about dialog;
        // any other command is ignored.
        case 32774:
            result = m_dialogs->OpenHelpIndex();
            break;
        case 32775:
            result = m_dialogs->OpenTroubleshooting();
            break;
        case 32776:
            setEnabled(false);
            // The about dialog returns no result, so this case returns before the error check.
            m_dialogs->RunAboutDialog();
            setEnabled(true);
            return;
        default:
            return;
    }
    if (result.IsError()) {
        ShowErrorMessages(result);
    }
}

void CMainView::OnCommand(int id) {
    switch (id) {
        case kProjectionSimple:
        case kProjectionAdvanced:
            OnBnClickedProjection();
            return;
        case kClose:
            OnBnClickedClose();
            return;
        case kToolView:
            OnBnClickedToolView();
            return;
        case kMinimize:
            OnBnClickedMinimize();
            return;
        case kMenu:
            OnBnClickedMenu();
            return;
        case kSettingsButton:
        // Each bottom text label shares its button's handler.
        case kSettingsText:
            OnBnClickedSettings();
            return;
        case kAdvancedButton:
        case kAdvancedText:
            OnBnClickedAdvanced();
            return;
        case kSearch:
            OnBnClickedSearch();
            return;
        case kInfrastructureButton:
            OnBnClickedInfrastructureMode();
            return;
        case kAdHocButton:
            OnBnClickedAdHocMode();
            return;
        case kRangeCheck:
            OnBnClickedIPRange();
            return;
        default:
            break;
    }
    // Ids not matched above are compared with the clear buttons; a match gives the slot index 0 to
    // 3.
    for (int i = 0; i < 4; ++i) {
        if (id == kClearButtons[static_cast<std::size_t>(i)]) {
            OnBnClickedRemoveProjector(i);
        }
    }
}

void CMainView::PostCommand(int id) {
    // The command runs later on the UI thread, after the current handler returns, and not at all
    // once the token is revoked.
    platform::ui::PostToUiThread(m_token, [this, id] { OnCommand(id); });
}

void CMainView::showEvent(QShowEvent* event) {
    CDrawnDialog::showEvent(event);
    // Only the first show starts up: the window is disabled and OnStartupSequence is posted, so it
    // runs inside the event loop after the window appears.
    if (m_firstShow) {
        m_firstShow = false;
        setEnabled(false);
        platform::ui::PostToUiThread(m_token, [this] { OnStartupSequence(); });
    }
}

void CMainView::moveEvent(QMoveEvent* event) {
    CDrawnDialog::moveEvent(event);
    // Progress dialogs follow the main window once it is set up.
    if (m_dialogs && m_initialised) {
        m_dialogs->RecentreProgressDialogs();
    }
}

void CMainView::keyPressEvent(QKeyEvent* event) {
    // MainViewKey maps the key to an action; accepted events go no further.
    switch (MainViewKey(event->key())) {
        case KeyAction::eProjection:
            event->accept();
            OnBnClickedProjection();
            return;
        case KeyAction::eHelp:
            event->accept();
            if (m_dialogs) {
                // The help key goes through ShowResult's queue, while the menu shows help errors
                // directly.
                const CResult result = m_dialogs->OpenHelpIndex();
                if (result.IsError()) {
                    ShowResult(result);
                }
            }
            return;
        case KeyAction::eSwallow:
            event->accept();
            return;
        case KeyAction::ePass:
            break;
    }
    // Keys that no action takes may be typed into the first slot.
    if (HandleTypingRedirect(event)) {
        return;
    }
    CDrawnDialog::keyPressEvent(event);
}

bool CMainView::eventFilter(QObject* watched, QEvent* event) {
    // Clicks arrive here only from the two bottom labels, the only watched objects that are not
    // slot fields.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Control(kSettingsText)) {
            OnCommand(kSettingsText);
            return true;
        }
        if (watched == Control(kAdvancedText)) {
            OnCommand(kAdvancedText);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const KeyAction action = MainViewKey(key->key());
        // Any watched control passes the projection, help and swallowed keys to keyPressEvent, so
        // they act even while a slot field has the focus.
        if (action != KeyAction::ePass) {
            keyPressEvent(key);
            return true;
        }
    }
    return CDrawnDialog::eventFilter(watched, event);
}

bool CMainView::HandleTypingRedirect(QKeyEvent* event) {
    // Redirects only in the simple layout, when not projecting, for a key that carries text.
    if (m_advanced || m_projecting || event->text().isEmpty()) {
        return false;
    }
    CSlotEdit* field = SlotField(0);
    // Keys already going to the first field are left to it.
    if (field->hasFocus()) {
        return false;
    }
    const QChar c = event->text().front();
    // Backspace outside the field is swallowed.
    if (c == QChar(0x08)) {
        event->accept();
        return true;
    }
    if (!c.isPrint()) {
        return false;
    }
    // Text equal to the hint counts as empty even when the hint flag is off. Example: a field
    // showing its hint plus a typed "1" ends with text "1", the cursor after it and the focus in
    // the field.
    std::wstring text =
        field->HintFlag() || field->Text() == field->HintText() ? L"" : field->Text();
    text += c.unicode();
    field->setFocus();
    field->SetHintFlag(false);
    field->SetText(text);
    field->setCursorPosition(static_cast<int>(text.size()));
    event->accept();
    return true;
}

void CMainView::closeEvent(QCloseEvent* event) {
    // Only the close that follows OnCloseRequest is accepted.
    if (m_closeRequestPosted) {
        event->accept();
        return;
    }
    // Any other close, from the window manager for example, goes through the close button's
    // confirmation and disconnection.
    event->ignore();
    OnBnClickedClose();
}

// Slot indexes 0 to 3 index the id arrays unchecked.
CSlotEdit* CMainView::SlotField(int slot) const {
    return ControlAs<CSlotEdit>(kSlotFields[static_cast<std::size_t>(slot)]);
}
CGdipPicture* CMainView::Badge(int slot) const {
    return ControlAs<CGdipPicture>(kBadges[static_cast<std::size_t>(slot)]);
}
CGdipPicture* CMainView::RowPicture(int slot) const {
    return ControlAs<CGdipPicture>(kRowPictures[static_cast<std::size_t>(slot)]);
}
CProjectorListControl* CMainView::List() const {
    return ControlAs<CProjectorListControl>(kList);
}
CIPAddressField* CMainView::RangeField(int which) const {
    // 0 selects the start field; any other value the end field.
    return ControlAs<CIPAddressField>(which == 0 ? kRangeStart : kRangeEnd);
}

void CMainView::PumpOnce() {
    // Delivers posted events, processes the rest and sleeps 50 ms, so the waiting loops poll about
    // twenty times a second and may re-enter any handler.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// ---------------------------------------------------------------------------------------
// Start-up and searches

void CMainView::OnStartupSequence() {
    // Runs once, posted from the first show, with the window disabled.
    bool settingsLeft = false;
    if (m_listener != nullptr) {
        m_listener->OnCheckAdHocSettingsExist(settingsLeft);
    }
    // Status 3 means waiting; HandleResetStatus stores each reset status, and the loop ends once
    // one other than 3 arrives.
    if (settingsLeft && m_adHocAvailable && m_listener != nullptr) {
        if (m_dialogs) {
            m_dialogs->CreateResetConnectionDialog();
        }
        m_statusWord = 3;
        m_listener->OnResetConnectionSettings();
        while (m_statusWord == 3) {
            PumpOnce();
        }
    }
    if (m_listener != nullptr) {
        ProjectorList userSettings;
        ProjectorList adapters;
        // The lists are only requested here; both are released at once, and the third argument is
        // a temporary empty list.
        m_listener->OnRequestUserSettings(userSettings, adapters, ProjectorList());
        CProjector::ClearProjectorList(userSettings);
        CProjector::ClearProjectorList(adapters);
    }
    // A close asked for during the reset ends the start-up with the window still disabled.
    if (m_closingRequested || m_listener == nullptr) {
        return;
    }
    m_listener->OnExtractHelpFiles();
    // ChooseStartupSearch picks from the history: a search for the stored projectors, a broadcast,
    // or a range search.
    switch (ChooseStartupSearch(m_history)) {
        case StartupSearch::eList: {
            ProjectorList list = m_history.projectors;
            m_listener->OnFindInfraDeviceByList(list);
            break;
        }
        case StartupSearch::eBroadcast:
            // The range check is restored only from a history written in the advanced
            // infrastructure layout.
            if (!m_history.notLoaded && m_history.mainViewMode == 1 &&
                m_history.discoveryMode == 0) {
                m_useIPRange = m_history.useIPRange;
                if (m_useIPRange) {
                    ControlAs<CGdipButton>(kRangeCheck)->ShowAlternateSet();
                }
            }
            m_listener->OnFindInfraDevice();
            break;
        case StartupSearch::eRange:
            m_useIPRange = true;
            ControlAs<CGdipButton>(kRangeCheck)->ShowAlternateSet();
            if (!m_history.ipRangeStart.empty()) {
                RangeField(0)->SetText(m_history.ipRangeStart);
            }
            if (!m_history.ipRangeEnd.empty()) {
                RangeField(1)->SetText(m_history.ipRangeEnd);
            }
            // The stored start is passed, so it is used even when the start field is blank.
            StartRangeOrBroadcast(m_history.ipRangeStart);
            break;
    }
    // Without ad hoc the pending flag is cleared, so no wait or found-list handler waits for an ad
    // hoc search.
    if (m_adHocAvailable) {
        m_listener->OnFindAdHocDevice();
    } else {
        m_adHocSearchPending = false;
    }
    // When restoring, the window stays disabled behind the discovery dialog until
    // ApplyFoundProjectors enables it.
    if (m_restoreFromHistory) {
        if (m_dialogs) {
            m_dialogs->CreateDiscoveryDialog();
        }
    } else {
        setEnabled(true);
    }
}

// Completes the range and starts it; the start text is the stored one at start-up.
void CMainView::StartRangeOrBroadcast(const std::wstring& storedStart) {
    // Dereferences m_listener unchecked; both callers test it first.
    CIPAddressField* first = RangeField(0);
    CIPAddressField* second = RangeField(1);
    // With both fields filled, CompleteRangeEnd builds the end from the start and end texts.
    if (!first->IsBlank() && !second->IsBlank()) {
        second->SetText(CompleteRangeEnd(first->Text(), second->Text()));
    }
    const std::wstring start = storedStart.empty() ? first->Text() : storedStart;
    // OrderRange puts the lower address first, so the fields may be given in either order.
    const auto [low, high] = OrderRange(start, second->Text());
    m_listener->OnFindInfraDeviceInRange(low, high);
}

void CMainView::OnBnClickedSearch() {
    // Each mode allows one search at a time; a click while its search runs is ignored.
    bool& pending = m_infrastructure ? m_infraSearchPending : m_adHocSearchPending;
    if (pending) {
        return;
    }
    pending = true;
    for (int which = 0; which < 2; ++which) {
        CIPAddressField* field = RangeField(which);
        std::array<int, 4> octets{};
        if (!field->IsBlank() && field->GetAddress(octets) && field->text().startsWith('0')) {
            octets[0] = 1;
            field->SetAddress(octets);
        }
    }
    if (m_dialogs) {
        m_dialogs->CreateDiscoveryDialog();
    }
    setEnabled(false);
    if (m_listener != nullptr) {
        if (!m_infrastructure) {
            m_listener->OnFindAdHocDevice();
        } else if (m_useIPRange && (!RangeField(0)->IsBlank() || !RangeField(1)->IsBlank())) {
            StartRangeOrBroadcast(L"");
        } else {
            m_listener->OnFindInfraDevice();
        }
    }
    update();
}

void CMainView::OnUpdatedInfraProjectorList(ProjectorList projectors) {
    // Copied on the calling thread, so the caller's list may go once this returns; the shared copy
    // lives until the posted task releases its projectors.
    auto copy = std::make_shared<ProjectorList>();
    CProjector::CopyProjectorList(*copy, projectors);
    RunOnUi([this, copy] {
        HandleFoundList(true, *copy);
        CProjector::ClearProjectorList(*copy);
    });
}

void CMainView::OnUpdatedAdHocProjectorList(ProjectorList projectors) {
    auto copy = std::make_shared<ProjectorList>();
    CProjector::CopyProjectorList(*copy, projectors);
    RunOnUi([this, copy] {
        HandleFoundList(false, *copy);
        CProjector::ClearProjectorList(*copy);
    });
}

void CMainView::HandleFoundList(bool infrastructure, ProjectorList& copy) {
    SKV_LOG(tavex::common::kLogTimestamp, L"Searching End !\n");
    (infrastructure ? m_infraSearchPending : m_adHocSearchPending) = false;
    ProjectorList& found = infrastructure ? m_infraFound : m_adHocFound;
    // The list control shows rows of this list: it is refilled before the old projectors go.
    CProjector::CopyProjectorList(found, copy);
    // Rows are refreshed only when the list belongs to the mode shown.
    if (infrastructure == m_infrastructure) {
        FillProjectorList(found);
        UpdateProjectorListView();
    }
    CResult result;
    const bool otherPending = infrastructure ? m_adHocSearchPending : m_infraSearchPending;
    // Results are applied and the window enabled only when the other search has also ended; the
    // first to finish leaves the discovery dialog up.
    if (!otherPending) {
        ApplyFoundProjectors(result);
        if (m_dialogs && m_dialogs->HasDiscoveryDialog()) {
            m_dialogs->ShowDiscoveryDialog(false);
        }
        setEnabled(true);
    }
    if (result.IsError()) {
        ShowResult(result);
    }
    if (infrastructure) {
        // Greys the tool-view button whenever nothing is connected.
        ControlAs<CGdipButton>(kToolView)->SetGreyLook(m_connected.empty());
    }
}

void CMainView::ApplyFoundProjectors(CResult& result) {
    // In the advanced layout a restore runs once: code 80 when some stored projector was not
    // found, then entries for the stored projectors are added.
    if (m_advanced) {
        if (m_restoreFromHistory) {
            m_restoreFromHistory = false;
            if (!AreAllHistoryProjectorsFound(CurrentFound(), m_history.projectors)) {
                result.AddWithText(80, L"", nullptr);
            }
            AddMissingProjectorEntries(m_history.projectors, m_entries);
        }
        FillProjectorList(CurrentFound());
        // Entries whose projector is gone from the found list are dropped, and PruneConnected then
        // removes pointers to them.
        RemoveVanishedProjectorEntries(CurrentFound(), m_entries);
        PruneConnected();
        UpdateProjectorSlots();
        UpdateProjectorListView();
        UpdateSlotResultTexts();
        return;
    }
    // In the simple layout only a pending restore needs work.
    if (!m_restoreFromHistory) {
        return;
    }
    m_restoreFromHistory = false;
    if (m_dialogs && m_dialogs->HasDiscoveryDialog()) {
        m_dialogs->ShowDiscoveryDialog(false);
    }
    setEnabled(true);
    // If either found list holds every stored projector, the first slot gets the stored text;
    // otherwise code 80.
    if (AreAllHistoryProjectorsFound(m_infraFound, m_history.projectors) ||
        AreAllHistoryProjectorsFound(m_adHocFound, m_history.projectors)) {
        CSlotEdit* field = SlotField(0);
        field->SetHintFlag(false);
        field->SetText(m_history.directInput);
        field->PrepareForInput();
    } else {
        result.AddWithText(80, L"", nullptr);
    }
}

void CMainView::WaitForSearches() {
    // The ad hoc search is waited for only in the simple layout; the infrastructure search always.
    while (m_infraSearchPending || (!m_advanced && m_adHocSearchPending)) {
        PumpOnce();
    }
}

void CMainView::OnUpdatedDiscoveryStatus(int status) {
    SKV_LOG(tavex::common::kLogTrace, L"Updated Discovery Dialog. STATUS=%d\n", status);
}

void CMainView::OnUpdatedResetConnectionStatus(int status) {
    RunOnUi([this, status] { HandleResetStatus(status); });
}

void CMainView::HandleResetStatus(int status) {
    // Every status is stored; 8 ends the reset and clears the word to 0, and 9 hides the dialog
    // but stays stored.
    m_statusWord = status;
    if (status == 8) {
        m_statusWord = 0;
        if (m_dialogs) {
            m_dialogs->ShowResetConnectionDialog(false);
        }
    } else if (status == 9) {
        if (m_dialogs) {
            m_dialogs->ShowResetConnectionDialog(false);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Slots and list

void CMainView::ClearEntries() {
    // The connected list points into the entries: it goes with them.
    m_connected.clear();
    // Every field lets go of its projector before the entries it points to are destroyed.
    for (int i = 0; i < 4; ++i) {
        if (CSlotEdit* f = SlotField(i)) {
            f->SetProjector(nullptr, true);
        }
    }
    m_entries.clear();
}

void CMainView::PruneConnected() {
    // Removes from the connected list and from the fields every projector that no entry holds any
    // more.
    m_connected.remove_if([this](IProjector* p) {
        return std::none_of(m_entries.begin(), m_entries.end(),
                            [p](const ProjectorEntry& e) { return e.projector.get() == p; });
    });
    for (int i = 0; i < 4; ++i) {
        CSlotEdit* f = SlotField(i);
        IProjector* shown = f->Projector();
        if (shown != nullptr &&
            std::none_of(m_entries.begin(), m_entries.end(),
                         [shown](const ProjectorEntry& e) { return e.projector.get() == shown; })) {
            f->SetProjector(nullptr, true);
        }
    }
}

void CMainView::AddOrAssignProjectorToSelected(CSlotEdit* field, CResult& result) {
    // Once the result holds an error, later slots are skipped, so the first failing slot stops
    // resolution.
    if (result.IsError()) {
        return;
    }
    // The typed projector is kept in m_typed, which the destructor releases, since it may become
    // an entry itself.
    IProjector* typed = CProjector::CreateProjector();
    m_typed.push_back(typed);
    const std::wstring text = field->Text();
    switch (ClassifyTypedText(text)) {
        case TypedKind::eIdCode:
            typed->SetCode(text);
            break;
        case TypedKind::eName:
            typed->SetName(text);
            typed->SetInternalUniqueID(text);
            break;
        case TypedKind::eIPv4: {
            // The normal form replaces the field text as well.
            const std::wstring normal = NormalizeIPv4(text);
            field->SetText(normal);
            typed->SetIPAddress(normal);
            typed->SetInternalUniqueID(normal);
            break;
        }
        case TypedKind::eNone:
            SKV_LOG(tavex::common::kLogError, L"Not found projector. User input = %s\n",
                    text.c_str());
            // Text of no known kind gives code 70 and frees the field.
            result.AddWithText(70, L"", nullptr);
            ReleaseField(field);
            return;
    }
    // The simple layout searches both found lists; the advanced layout only its own mode's list.
    const std::vector<IProjector*> matches =
        FindMatches(*typed, !m_advanced || m_infrastructure ? &m_infraFound : nullptr,
                    !m_advanced || !m_infrastructure ? &m_adHocFound : nullptr);
    IProjector* chosen = SelectFromMultipleProjectors(matches, result);
    // Code 85 (selection cancelled) leaves the field as it is.
    if (chosen == nullptr && !result.GetCodes().empty() && result.GetFirstCode() == 85) {
        return;
    }
    if (chosen == nullptr) {
        // A typed id code with no address or name that matches nothing gives code 55 with the text
        // and the typed projector.
        if (typed->IsIPAddressEmpty() && typed->IsNameEmpty()) {
            result.AddWithText(55, text, typed);
            ReleaseField(field);
            UpdateProjectorSlots();
            UpdateProjectorListView();
            UpdateSlotResultTexts();
            return;
        }
        // A typed address or name that matches nothing becomes an entry of its own.
        chosen = typed;
    }
    // An entry for the same projector is reused, so no projector is held twice.
    auto same = std::find_if(m_entries.begin(), m_entries.end(), [&](const ProjectorEntry& e) {
        return Matches(*chosen, *e.projector);
    });
    if (same != m_entries.end()) {
        if (field->Projector() != same->projector.get()) {
            field->SetProjector(same->projector.get(), !m_advanced);
        }
    } else {
        IProjector* shown = field->Projector();
        IProjector* entry = nullptr;
        // When the field already shows an entry, that entry is passed with the choice; otherwise a
        // new entry is added.
        if (shown != nullptr && ContainsProjectorEntry(shown, m_entries)) {
            entry = FindOrAddProjectorEntry(shown, m_entries, chosen);
        } else {
            entry = AddProjectorEntry(m_entries, chosen);
        }
        field->SetProjector(entry, !m_advanced);
    }
    UpdateProjectorSlots();
    UpdateProjectorListView();
    UpdateSlotResultTexts();
}

IProjector* CMainView::SelectFromMultipleProjectors(const std::vector<IProjector*>& matches,
                                                    CResult& result) {
    // No match gives null and one match is returned; several open the select dialog.
    if (matches.empty()) {
        return nullptr;
    }
    if (matches.size() == 1) {
        return matches.front();
    }
    if (!m_dialogs) {
        return nullptr;
    }
    const bool hadConnection = m_dialogs->HasConnectionDialog();
    if (hadConnection) {
        // The connection dialog is hidden during the choice and shown again only when OK picks a
        // valid row.
        m_dialogs->ShowConnectionDialog(false);
    }
    ProjectorList offered(matches.begin(), matches.end());
    const SelectAnswer answer = m_dialogs->RunSelectProjectorDialog(offered);
    if (answer.kind == SelectAnswer::eOk && answer.index >= 0 &&
        answer.index < static_cast<int>(matches.size())) {
        if (hadConnection) {
            m_dialogs->ShowConnectionDialog(true);
        }
        return matches[static_cast<std::size_t>(answer.index)];
    }
    // Cancel adds code 85; any other answer returns null without a code.
    if (answer.kind == SelectAnswer::eCancel) {
        result.AddWithText(85, L"", nullptr);
    }
    return nullptr;
}

void CMainView::ReleaseField(CSlotEdit* field) {
    // Frees the entry the field shows and drops pointers to it.
    if (IProjector* shown = field->Projector()) {
        field->SetProjector(nullptr, true);
        RemoveProjectorEntry(shown, m_entries);
        PruneConnected();
    }
    // In the advanced layout a focused field is emptied with no hint and others are recentred; in
    // the simple layout the hint shows only while the field is unfocused.
    if (m_advanced) {
        if (field->hasFocus()) {
            field->clear();
            field->SetHintFlag(false);
        } else {
            field->CenterTextVertically();
        }
    } else {
        field->SetHintFlag(!field->hasFocus());
    }
}

void CMainView::OnEnSetFocusProjector(CSlotEdit* field) {
    // Entering a slot that shows a projector gives up that assignment so new text can be typed.
    if (field->Projector() != nullptr) {
        ReleaseField(field);
    }
    UpdateProjectorSlots();
}

void CMainView::UpdateProjectorSlots() {
    // First pass: every field is reset, editable only in the simple layout while not projecting.
    for (int i = 0; i < 4; ++i) {
        CSlotEdit* f = SlotField(i);
        f->SetProjector(nullptr, true);
        if (m_advanced) {
            if (f->hasFocus()) {
                f->clear();
                f->SetHintFlag(false);
            } else {
                f->SetHintFlag(true);
            }
        } else {
            f->SetHintFlag(!f->hasFocus());
        }
        f->SetEditable(!m_advanced && !m_projecting);
        f->SetHintText(m_advanced);
        // Recentres during a layout switch and whenever a hint is shown.
        if (m_layoutSwitching || (f->HintFlag() && (m_advanced || f->Text().empty()))) {
            f->CenterTextVertically();
        }
        f->setEnabled(true);
        f->setReadOnly(false);
        Badge(i)->SetToolTipText(L"");
    }
    // Second pass: PlanSlots decides each row's picture, visibility, read-only state and which
    // entry it shows.
    const SlotPlan plan =
        PlanSlots(m_advanced, m_infrastructure, static_cast<int>(m_entries.size()), m_projecting,
                  !m_connected.empty());
    for (int i = 0; i < 4; ++i) {
        const SlotRow& row = plan.rows[static_cast<std::size_t>(i)];
        CSlotEdit* f = SlotField(i);
        RowPicture(i)->ShowState(row.rowPicture);
        RowPicture(i)->setVisible(row.rowVisible);
        Badge(i)->setVisible(row.rowVisible);
        f->setVisible(row.fieldVisible);
        f->setReadOnly(plan.readOnly);
        // A negative or out-of-range entry index leaves the field without a projector.
        if (row.entry >= 0 && row.entry < static_cast<int>(m_entries.size())) {
            f->SetProjector(m_entries[static_cast<std::size_t>(row.entry)].projector.get(),
                            !m_advanced);
        }
        bool clear = row.clearVisible;
        // The first slot never shows a clear button in the simple layout; other slots show one
        // only when the plan allows it and the field is not empty.
        if (!m_advanced && i == 0) {
            clear = false;
        }
        SetVisible(kClearButtons[static_cast<std::size_t>(i)], clear && !f->IsEmpty());
        const int badge = BadgeState(f->Projector());
        Badge(i)->ShowState(badge);
        // Badge states 2 and 3 carry balloons with strings 82 and 83.
        if (badge == 2) {
            Badge(i)->SetBalloon(2, Text(82), true);
        } else if (badge == 3) {
            Badge(i)->SetBalloon(3, Text(83), true);
        }
    }
    // The input row gets the focus only in the advanced infrastructure layout while the window is
    // visible.
    if (plan.focusInput && m_advanced && m_infrastructure && isVisible()) {
        SlotField(plan.inputRow)->setFocus();
    }
    update();
}

void CMainView::FillProjectorList(const ProjectorList& found) {
    // The guard keeps item changes during the fill from reaching OnListItemChanged.
    m_listUpdateGuard = true;
    List()->Fill(found);
    for (int row = 0; row < List()->RowCount(); ++row) {
        // UserRole + 1 holds each row's last known check state, which OnListItemChanged compares
        // with.
        List()->topLevelItem(row)->setData(0, Qt::UserRole + 1, false);
    }
    m_listUpdateGuard = false;
}

void CMainView::UpdateProjectorListView() {
    // Rows are refilled where the found list changes; here only when the row count is off,
    // since this also runs inside a row's own change notice.
    const ProjectorList& found = CurrentFound();
    if (List()->RowCount() != static_cast<int>(found.size())) {
        FillProjectorList(found);
    }
    m_listUpdateGuard = true;
    int row = 0;
    for (const IProjector* p : found) {
        // The check mark and the stored state are set together, so these writes are not taken as
        // user changes.
        const bool checked = p != nullptr && ContainsProjectorEntry(p, m_entries);
        List()->SetChecked(row, checked);
        List()->topLevelItem(row)->setData(0, Qt::UserRole + 1, checked);
        ++row;
    }
    m_listUpdateGuard = false;
}

void CMainView::UpdateSlotResultTexts() {
    for (int i = 0; i < 4; ++i) {
        // State 5 balloons are cleared on all four badges before the entries' results are shown.
        Badge(i)->SetBalloon(5, L"", true);
    }
    // Only the first four entries have badges; entry i shows its first message on badge i.
    for (std::size_t i = 0; i < m_entries.size() && i < 4; ++i) {
        const CResult& r = *m_entries[i].result;
        if (!r.GetCodes().empty()) {
            Badge(static_cast<int>(i))->SetBalloon(5, r.GetFirstMessage(), false);
            Badge(static_cast<int>(i))->ShowState(5);
        }
    }
}

bool CMainView::AreAllSlotsEmpty() const {
    const std::wstring hint = Text(77);
    for (int i = 0; i < 4; ++i) {
        const CSlotEdit* f = SlotField(i);
        // Text equal to string 77 or to the field's hint counts as empty.
        if (!f->text().isEmpty() && f->Text() != hint && f->Text() != f->HintText()) {
            return false;
        }
    }
    return true;
}

bool CMainView::IsSlotLimitReached() const {
    std::array<bool, 4> empty{};
    for (int i = 0; i < 4; ++i) {
        const CSlotEdit* f = SlotField(i);
        // A slot is free only with no projector and no text.
        empty[static_cast<std::size_t>(i)] = f->Projector() == nullptr && f->IsEmpty();
    }
    return view::IsSlotLimitReached(m_advanced, m_infrastructure, empty);
}

bool CMainView::RefuseRowToggle(int row) const {
    const ProjectorList& found = m_infrastructure ? m_infraFound : m_adHocFound;
    // An invalid row or a connected projector is always refused; the slot limit refuses only
    // adding an unchecked row.
    if (row < 0 || row >= static_cast<int>(found.size())) {
        return true;
    }
    const IProjector* p = *std::next(found.begin(), row);
    if (CProjector::ContainsProjector(m_connected, p)) {
        return true;
    }
    return IsSlotLimitReached() && !List()->IsChecked(row);
}

void CMainView::OnListItemChanged(QTreeWidgetItem* item) {
    if (m_listUpdateGuard || item == nullptr) {
        return;
    }
    const bool checked = item->checkState(0) == Qt::Checked;
    // Comparing with the stored state ignores item changes that are not the check mark.
    const bool was = item->data(0, Qt::UserRole + 1).toBool();
    if (checked == was) {
        return;  // not a change of the check mark
    }
    const int index = List()->RowIndex(item);
    ProjectorList& found = CurrentFound();
    if (index < 0 || index >= static_cast<int>(found.size())) {
        return;
    }
    IProjector* p = *std::next(found.begin(), index);
    // A projector with an empty SSID is marked as infrastructure.
    p->SetInfrastructure(p->IsSSIDEmpty());
    // The undo runs under the guard, so it does not come back into this handler.
    auto revert = [&] {
        m_listUpdateGuard = true;
        item->setCheckState(0, was ? Qt::Checked : Qt::Unchecked);
        m_listUpdateGuard = false;
    };
    // A connected projector's check mark cannot be changed.
    if (CProjector::ContainsProjector(m_connected, p)) {
        revert();
        return;
    }
    if (!checked) {
        RemoveProjectorEntry(p, m_entries);
        PruneConnected();
    } else {
        // Adding is undone when all slots are taken.
        if (IsSlotLimitReached()) {
            revert();
            return;
        }
        AddProjectorEntry(m_entries, p);
    }
    UpdateProjectorSlots();
    UpdateProjectorListView();
    UpdateSlotResultTexts();
}

// ---------------------------------------------------------------------------------------
// Projection

void CMainView::OnBnClickedProjection() {
    // While projecting, the button stops: if the status allows it, status 1 is stored and every
    // connected projector is disconnected.
    if (m_projecting) {
        if (ProjectionButtonMayDisconnect(m_statusWord)) {
            HandleDisconnectionStatus(1);
            StartDisconnection(m_connected);
            m_connected.clear();
            UpdateProjectorSlots();
            UpdateProjectorListView();
            UpdateSlotResultTexts();
        }
        return;
    }
    // With nothing to project, code 54 is shown and the entries are cleared.
    if (m_advanced ? m_entries.empty() : AreAllSlotsEmpty()) {
        CResult result;
        result.AddWithText(54, L"", nullptr);
        ShowErrorMessages(result);
        ClearEntries();
        return;
    }
    setEnabled(false);
    if (m_dialogs) {
        m_dialogs->DeleteConnectionDialog();
        m_dialogs->CreateConnectionDialog();
    }
    // Status 10 goes through the same handler as the listener's statuses to set the connection
    // dialog's first state.
    HandleConnectionStatus(10);
    // Waits for running searches so the slots resolve against full found lists.
    WaitForSearches();
    CResult result;
    const bool resolved = ResolveSlots(result, true);
    bool cleanUp = !resolved;
    if (!resolved) {
        // A cancelled selection (code 85) shows nothing; other errors are shown unless the
        // connection dialog was cancelled.
        if (result.GetCodes().empty() || result.GetFirstCode() != 85) {
            if (m_dialogs) {
                m_dialogs->HideConnectionCancelButton();
            }
            if (!m_dialogs || !m_dialogs->IsConnectionCancelled()) {
                if (m_dialogs) {
                    m_dialogs->ShowConnectionDialog(false);
                }
                ShowErrorMessages(result);
            }
        }
    } else {
        bool sound = false;
        if (m_listener != nullptr) {
            m_listener->OnCheckSoundEnable(sound);
        }
        // With sound enabled, several entries and exactly one connected projector, code 82 is
        // shown between hiding and reshowing the connection dialog.
        if (sound && m_entries.size() >= 2 && m_connected.size() == 1) {
            if (m_dialogs) {
                m_dialogs->ShowConnectionDialog(false);
            }
            CResult warning;
            warning.AddWithText(82, L"", nullptr);
            ShowErrorMessages(warning);
            if (m_dialogs) {
                m_dialogs->ShowConnectionDialog(true);
            }
        }
        for (std::size_t i = 0; i < m_entries.size() && i < 4; ++i) {
            CGdipPicture* badge = Badge(static_cast<int>(i));
            // While connecting, each badge shows 2 for infrastructure or 3 for ad hoc.
            badge->ShowState(m_entries[i].projector->IsInfrastructure() ? 2 : 3);
            badge->SetBalloon(5, L"", true);
        }
        if (m_dialogs && m_dialogs->IsConnectionCancelled()) {
            m_dialogs->ShowConnectionDialog(false);
            cleanUp = true;
        } else {
            if (m_listener != nullptr) {
                // The window stays disabled; connection statuses coming back through
                // HandleConnectionStatus show the main window or tool view again.
                m_listener->OnConnect(GetEntryProjectors(m_entries));
            }
            return;
        }
    }
    // A failed or cancelled start deletes the connection dialog and enables and shows the window
    // again.
    if (cleanUp) {
        if (m_dialogs) {
            m_dialogs->DeleteConnectionDialog();
        }
        setEnabled(true);
        show();
    }
}

bool CMainView::ResolveSlots(CResult& result, bool searchAgain) {
    // The advanced layout's entries come from the list, so there is nothing to resolve.
    if (m_advanced) {
        return true;
    }
    std::array<std::wstring, 4> remembered;
    for (int i = 0; i < 4; ++i) {
        // Texts are kept because resolving may replace or clear them before a second try.
        remembered[static_cast<std::size_t>(i)] = SlotField(i)->Text();
    }
    bool secondTry = false;
    while (true) {
        // Cleared on each pass, so only the last pass's codes are returned.
        result.Clear();
        for (int i = 0; i < 4; ++i) {
            CSlotEdit* f = SlotField(i);
            // A field is resolved when it shows a projector or holds text other than its hint.
            if (!f->IsEmpty() || (!f->text().isEmpty() && f->Text() != f->HintText())) {
                AddOrAssignProjectorToSelected(f, result);
                if (!result.GetCodes().empty() && result.GetFirstCode() == 85) {
                    return false;
                }
            }
        }
        // With no entry, one fresh search of both kinds runs, the texts are restored and the loop
        // runs again.
        if (m_entries.empty() && searchAgain && !secondTry && m_listener != nullptr) {
            secondTry = true;
            m_infraSearchPending = true;
            m_listener->OnFindInfraDevice();
            if (m_adHocAvailable) {
                m_adHocSearchPending = true;
                m_listener->OnFindAdHocDevice();
            }
            WaitForSearches();
            for (int i = 0; i < 4; ++i) {
                const std::wstring& text = remembered[static_cast<std::size_t>(i)];
                CSlotEdit* f = SlotField(i);
                if (!text.empty() && text != f->HintText()) {
                    f->SetHintFlag(false);
                    f->SetText(text);
                }
            }
            continue;
        }
        // True when at least one entry exists, even if some slots failed.
        return !m_entries.empty();
    }
}

void CMainView::OnUpdatedConnectionStatus(int status) {
    RunOnUi([this, status] { HandleConnectionStatus(status); });
}

void CMainView::HandleConnectionStatus(int status) {
    SKV_LOG(tavex::common::kLogTrace, L"Updated Connection Dialog. STATUS=%d\n", status);
    // RuleForConnectionStatus maps the status to a reaction and, for status text, a string id.
    const ConnectionStatusRule rule = RuleForConnectionStatus(status);
    switch (rule.reaction) {
        case ConnectionReaction::eNothing:
            return;
        case ConnectionReaction::eStatusText:
            if (m_dialogs) {
                m_dialogs->SetConnectionStatusText(rule.stringId);
            }
            return;
        case ConnectionReaction::eHideCancel:
            if (m_dialogs) {
                m_dialogs->HideConnectionCancelButton();
            }
            return;
        case ConnectionReaction::eConnectFailedOrEnded:
            // On failure or end, the connected list is rebuilt and the main window comes back.
            RefreshConnectedList();
            if (m_dialogs) {
                m_dialogs->ShowConnectionDialog(false);
            }
            RefreshProjectionState(true);
            return;
        case ConnectionReaction::eProjecting:
            // Once projecting, the main window hides, the tool view shows, and each entry's old
            // result is cleared.
            RefreshConnectedList();
            if (m_dialogs) {
                m_dialogs->PlayMinimizeAnimation();
                m_dialogs->ShowConnectionDialog(false);
            }
            RefreshProjectionState(false);
            SetProjectingState(true);
            for (ProjectorEntry& e : m_entries) {
                e.result->Clear();
            }
            UpdateSlotResultTexts();
            return;
    }
}

void CMainView::RefreshConnectedList() {
    ProjectorList models;
    if (m_listener != nullptr) {
        m_listener->OnGetProjectorList(models);
    }
    m_connected.clear();
    for (const IProjector* p : models) {
        for (ProjectorEntry& e : m_entries) {
            // Only entries that equal a model reported by the listener are taken; the pointers are
            // the entries' own projectors, since the models are released below.
            if (p != nullptr && e.projector->Equals(p)) {
                m_connected.push_back(e.projector.get());
                break;
            }
        }
    }
    CProjector::ClearProjectorList(models);
    // History is stored only when at least one projector is connected.
    if (m_connected.empty() || m_listener == nullptr) {
        return;
    }
    CProjectionHistorySettings history;
    CProjector::CopyProjectorList(history.projectors, m_connected);
    // The advanced layout stores mode, discovery mode and range; the simple layout stores the
    // first slot's text.
    if (m_advanced) {
        history.mainViewMode = 1;
        history.discoveryMode = m_infrastructure ? 0 : 1;
        history.useIPRange = m_useIPRange;
        history.ipRangeStart = RangeField(0)->Text();
        history.ipRangeEnd = RangeField(1)->Text();
    } else {
        history.mainViewMode = 0;
        history.directInput = SlotField(0)->Text();
    }
    history.notLoaded = false;
    m_listener->OnStoreProjectionHistory(history);
}

void CMainView::RefreshProjectionState(bool showMain) {
    if (showMain) {
        // With the disconnection dialog up, the enable and disable around show() leave the count
        // as it was but move the disabling from the tool view to the main window.
        if (m_dialogs && m_dialogs->IsDisconnectionDialogVisible()) {
            EnableViewWindows(true);
            m_dialogs->ShowToolView(false);
            show();
            EnableViewWindows(false);
        } else {
            setEnabled(true);
            if (m_dialogs) {
                m_dialogs->ShowToolView(false);
            }
            show();
        }
        return;
    }
    // Projecting: the main window hides and the tool view shows, in projecting state when the
    // connect state is 5.
    hide();
    setEnabled(false);
    int state = 0;
    if (m_listener != nullptr) {
        m_listener->OnGetConnectState(state);
    }
    if (m_dialogs) {
        m_dialogs->SetToolProjectionState(state == 5);
        m_dialogs->ShowToolView(true);
    }
}

void CMainView::EnableViewWindows(bool enable) {
    // Acts on the main window when it is shown, else on a visible tool view; with neither visible
    // the count is left alone.
    const bool mainShown = m_initialised && isVisible();
    const bool toolShown = !mainShown && m_dialogs && m_dialogs->IsToolViewVisible();
    if (!mainShown && !toolShown) {
        return;
    }
    if (!enable) {
        ++m_disableCount;
    } else {
        --m_disableCount;
    }
    // Disables are counted: two disables and one enable leave count 1, still disabled; the count
    // never stays below 0.
    const bool on = m_disableCount <= 0;
    if (m_disableCount < 0) {
        m_disableCount = 0;
    }
    if (mainShown) {
        setEnabled(on);
    } else {
        m_dialogs->EnableToolView(on);
    }
}

void CMainView::SetProjectingState(bool projecting) {
    m_projecting = projecting;
    // Projecting shows the stop set on both projection buttons and disables and greys the controls
    // that would change the choice.
    for (int id : {kProjectionSimple, kProjectionAdvanced}) {
        auto* b = ControlAs<CGdipButton>(id);
        if (projecting) {
            b->ShowAlternateSet();
        } else {
            b->ShowStandardSet();
        }
    }
    for (int id : {kSettingsButton, kSettingsText, kAdvancedButton, kAdvancedText,
                   kInfrastructureButton, kAdHocButton, kSearch, kModeText, kListText, kRangeText,
                   kList, kRangeStart, kRangeEnd, kRangeCheck}) {
        SetEnabled(id, !projecting);
    }
    for (int id : {kSettingsButton, kAdvancedButton, kInfrastructureButton, kAdHocButton, kSearch,
                   kRangeCheck}) {
        ControlAs<CGdipButton>(id)->SetGreyLook(projecting);
    }
    if (projecting) {
        for (int id : kClearButtons) {
            SetVisible(id, false);
        }
        return;
    }
    // When projecting ends, advanced clear buttons come back for visible fields with a projector;
    // in the simple layout the first field becomes editable again.
    if (m_advanced) {
        for (int i = 0; i < 4; ++i) {
            SetVisible(kClearButtons[static_cast<std::size_t>(i)],
                       SlotField(i)->isVisible() && SlotField(i)->Projector() != nullptr);
        }
    } else {
        SlotField(0)->SetEditable(true);
        SlotField(0)->setReadOnly(false);
    }
}

void CMainView::StartDisconnection(const ProjectorList& projectors) {
    if (m_projecting) {
        // The first pending request opens the disconnection dialog and disables the windows; each
        // request is later matched by one status 8 or 9.
        if (m_pendingDisconnections == 0 && m_dialogs) {
            m_dialogs->CreateDisconnectionDialog();
            EnableViewWindows(false);
        }
        ++m_pendingDisconnections;
        if (m_listener != nullptr) {
            m_listener->OnDisconnect(projectors);
        }
        // A stored 9 is cleared so a later wait is not ended by an old status.
        if (m_statusWord == 9) {
            m_statusWord = 0;
        }
        return;
    }
    // With nothing projecting there is nothing to wait for, so a requested close is posted at
    // once.
    if (m_closingRequested) {
        PostCloseRequest();
    }
}

void CMainView::OnUpdatedDisconnectionStatus(int status) {
    RunOnUi([this, status] { HandleDisconnectionStatus(status); });
}

void CMainView::HandleDisconnectionStatus(int status) {
    SKV_LOG(tavex::common::kLogTrace, L"Updated Disconnection Dialog. STATUS=%d\n", status);
    // Every status is stored; only 8 and 9 complete a request.
    m_statusWord = status;
    if (status != 8 && status != 9) {
        return;
    }
    if (m_pendingDisconnections > 0) {
        --m_pendingDisconnections;
    }
    // Until the last pending request completes, the dialog stays up.
    if (m_pendingDisconnections > 0) {
        SKV_LOG(tavex::common::kLogTrace, L"\n");
        return;
    }
    if (m_dialogs) {
        m_dialogs->ShowDisconnectionDialog(false);
    }
    // Projecting ends only when no projector is still connected.
    if (m_connected.empty()) {
        SetProjectingState(false);
    }
    // Undoes the disable made when the first request opened the dialog.
    EnableViewWindows(true);
    if (m_closingRequested) {
        PostCloseRequest();
    }
    // 8 is cleared to 0 while 9 stays stored.
    if (m_statusWord == 8) {
        m_statusWord = 0;
    }
}

void CMainView::OnUpdatedPauseResumeStatus(int status) {
    RunOnUi([this, status] {
        if (m_dialogs) {
            m_dialogs->OnPauseResumeStatus(status);
        }
    });
}

void CMainView::OnBnClickedRemoveProjector(int slot) {
    IProjector* shown = SlotField(slot)->Projector();
    if (shown == nullptr) {
        return;
    }
    // Only this projector is disconnected; it leaves the connected list at once.
    ProjectorList one{shown};
    StartDisconnection(one);
    m_connected.remove(shown);
    // While projecting the entry is kept; otherwise the slot and its entry are freed now.
    if (!m_projecting) {
        SlotField(slot)->SetProjector(nullptr, true);
        RemoveProjectorEntry(shown, m_entries);
        PruneConnected();
    }
    UpdateProjectorSlots();
    UpdateProjectorListView();
    UpdateSlotResultTexts();
}

void CMainView::OnBnClickedToolView() {
    // The tool view replaces the main window only while something is connected.
    if (!m_connected.empty()) {
        hide();
        if (m_dialogs) {
            m_dialogs->ShowToolView(true);
        }
    }
}

void CMainView::OnBnClickedMinimize() {
    showMinimized();
}

void CMainView::ShowMainView() {
    RefreshProjectionState(true);
    UpdateProjectorSlots();
    UpdateSlotResultTexts();
}

void CMainView::Disconnect() {
    // While projecting, the close waits until HandleDisconnectionStatus sees the last
    // disconnection and posts it; otherwise it is posted at once.
    if (m_projecting) {
        m_closingRequested = true;
        StartDisconnection(m_connected);
        m_connected.clear();
    } else {
        PostCloseRequest();
    }
}

void CMainView::OnBnClickedClose() {
    // The exit confirmation is asked only while projecting; a no leaves the window as it was.
    if (m_projecting && m_dialogs) {
        setEnabled(false);
        if (!m_dialogs->RunExitConfirmation()) {
            setEnabled(true);
            return;
        }
    }
    Disconnect();
}

void CMainView::PostCloseRequest() {
    // Posted, so reject() runs after the current handler.
    platform::ui::PostToUiThread(m_token, [this] { OnCloseRequest(); });
}

void CMainView::OnCloseRequest() {
    // The flag lets the closeEvent that follows be accepted.
    m_closeRequestPosted = true;
    reject();
}

bool CMainView::OnQueryEndSession() {
    Disconnect();
    // With 9 already stored nothing is awaited; otherwise events are pumped until 0, 8 or 9, or
    // until m_endSessionLimit passes.
    if (m_statusWord != 9) {
        const auto deadline = std::chrono::steady_clock::now() + m_endSessionLimit;
        while (m_statusWord != 0 && m_statusWord != 8 && m_statusWord != 9) {
            if (std::chrono::steady_clock::now() >= deadline) {
                SKV_LOG(tavex::common::kLogWarning,
                        L"Gave up waiting for the disconnection at the session end. STATUS=%d\n",
                        m_statusWord);
                break;
            }
            PumpOnce();
        }
    }
    // Always lets the session end, even when the wait gave up.
    return true;
}

// ---------------------------------------------------------------------------------------
// Results

void CMainView::ShowResult(CResult result) {
    // A result with no codes is dropped.
    if (result.GetCodes().empty()) {
        return;
    }
    // Held by shared pointer so the task can be copied and still move the result into the queue
    // once.
    auto shared = std::make_shared<CResult>(std::move(result));
    RunOnUi([this, shared] {
        m_results.push_back(std::move(*shared));
        DrainResults();
    });
}

void CMainView::DrainResults() {
    // A result arriving while a dialog is up, through a nested event loop, waits in the queue; the
    // outer loop shows results in arrival order.
    if (m_showingResults) {
        return;  // the outer loop shows it after the dialog in front
    }
    m_showingResults = true;
    while (!m_results.empty()) {
        const CResult next = std::move(m_results.front());
        m_results.pop_front();
        ShowResultNow(next);
    }
    m_showingResults = false;
}

void CMainView::ShowResultNow(const CResult& result) {
    const ProjectorList snapshots = result.GetProjectors();
    // Each projector's part is shown on its own; the snapshots are released afterwards.
    for (const IProjector* snapshot : snapshots) {
        CResult part;
        result.ExtractByProjector(snapshot, part);
        ShowErrorMessages(part);
    }
    {
        ProjectorList owned = snapshots;
        CProjector::ClearProjectorList(owned);
    }
    if (ResultNeedsLogRestart(result)) {
        tavex::common::RestartAppLog();
        // After the log restart, while projecting and allowed, PlanAutoStop either stops
        // everything by a posted projection command or posts clear commands for single slots.
        if (m_projecting && ProjectionButtonMayDisconnect(m_statusWord)) {
            std::array<const IProjector*, 4> shown{};
            for (int i = 0; i < 4; ++i) {
                shown[static_cast<std::size_t>(i)] = SlotField(i)->Projector();
            }
            const AutoStop stop = PlanAutoStop(result, m_connected, shown);
            if (stop.all) {
                RefreshProjectionState(true);
                PostCommand(m_advanced ? kProjectionAdvanced : kProjectionSimple);
            } else {
                for (int slot : stop.clearSlots) {
                    PostCommand(kClearButtons[static_cast<std::size_t>(slot)]);
                }
            }
        }
    }
    switch (result.GetFirstCode()) {
        // Code 62 brings the main window back when it is not shown.
        case 62:
            if (!(m_initialised && isVisible())) {
                BringMainBack();
            }
            break;
        case 75:
            // Code 75 ends a running ad hoc search: its list is emptied, and in ad hoc mode the
            // entries and rows follow.
            if (m_adHocSearchPending) {
                m_adHocSearchPending = false;
                CProjector::ClearProjectorList(m_adHocFound);
                if (!m_infrastructure) {
                    RemoveVanishedProjectorEntries(CurrentFound(), m_entries);
                    PruneConnected();
                }
                // The rows of the emptied list go with it.
                if (!m_infrastructure) {
                    FillProjectorList(m_adHocFound);
                }
                UpdateProjectorListView();
                UpdateProjectorSlots();
            }
            // The discovery dialog closes only when no infrastructure search is running.
            if (m_dialogs && m_dialogs->HasDiscoveryDialog() && !m_infraSearchPending) {
                if (m_dialogs->IsDiscoveryDialogVisible()) {
                    m_dialogs->ShowDiscoveryDialog(false);
                    // Finish the search as the found-list handler does.
                    CResult applied;
                    ApplyFoundProjectors(applied);
                    setEnabled(true);
                } else if (!(m_initialised && isVisible())) {
                    RefreshProjectionState(true);
                }
            }
            break;
        default:
            break;
    }
}

void CMainView::BringMainBack() {
    // Same sequence as RefreshProjectionState with showMain true.
    if (m_dialogs && m_dialogs->IsDisconnectionDialogVisible()) {
        EnableViewWindows(true);
        m_dialogs->ShowToolView(false);
        show();
        EnableViewWindows(false);
    } else {
        setEnabled(true);
        if (m_dialogs) {
            m_dialogs->ShowToolView(false);
        }
        show();
    }
}

void CMainView::ShowErrorMessages(const CResult& result) {
    // PlanResultDialogs returns the severities to show and whether to give results to the entries;
    // nothing is done when both are empty.
    const ResultDialogs plan = PlanResultDialogs(result, m_advanced && !m_infrastructure);
    if (plan.severities.empty() && !plan.assignToEntries) {
        return;
    }
    if (m_dialogs) {
        // Progress dialogs are hidden and a minimised tool view or main window is restored before
        // any error dialog.
        if (m_dialogs->IsConnectionDialogVisible()) {
            m_dialogs->ShowConnectionDialog(false);
        }
        if (m_dialogs->IsDiscoveryDialogVisible()) {
            m_dialogs->ShowDiscoveryDialog(false);
        }
        if (m_dialogs->IsToolViewVisible() && m_dialogs->IsToolViewMinimized()) {
            m_dialogs->RestoreToolView();
        }
    }
    if (m_initialised && isVisible() && isMinimized()) {
        showNormal();
    }
    for (int severity : plan.severities) {
        // Each error dialog runs with the windows disabled through the counter.
        EnableViewWindows(false);
        if (m_dialogs) {
            m_dialogs->RunErrorDialog(severity, result);
        }
        EnableViewWindows(true);
    }
    if (plan.assignToEntries) {
        AssignResultsToEntries(result);
    }
}

void CMainView::AssignResultsToEntries(const CResult& result) {
    for (int i = 0; i < 4; ++i) {
        Badge(i)->SetBalloon(5, L"", true);
    }
    // With no entries, the first message goes on the first badge.
    if (m_entries.empty()) {
        Badge(0)->SetBalloon(5, result.GetFirstMessage(), false);
        Badge(0)->ShowState(5);
        return;
    }
    for (ProjectorEntry& e : m_entries) {
        // Empty projectors are skipped; each other entry keeps only its own part, and only when
        // that part is an error.
        if (e.projector->IsEmpty()) {
            continue;
        }
        CResult mine;
        result.ExtractByProjector(e.projector.get(), mine);
        if (mine.IsError()) {
            *e.result = mine;
        }
    }
    UpdateSlotResultTexts();
}

}  // namespace tavex::pathwick::view
