/*
 * Builds and arranges the main window. CreateControls makes every control at its 96-dpi place.
 * InitializeDialog, which needs those controls, runs once: it loads their images and texts, scales
 * the backgrounds and list columns by the screen factor, and has the dialogs object make the tool
 * window. It then picks the first layout and connect mode from the listener's history and ad hoc
 * answer. Switching layout hides or shows the right-hand controls, resizes to the layout's
 * background, keeps the window on screen and re-places the title and bottom buttons, which depend
 * on the new size.
 */
#include "view/main/MainView.h"

#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTreeWidgetItem>

#include "common/Projector.h"
#include "platform/ui/Dpi.h"
#include "view/PngResource.h"
#include "view/controls/ClickableLabel.h"
#include "view/controls/GdipButton.h"
#include "view/controls/GdipPicture.h"
#include "view/main/MainViewRules.h"

namespace tavex::pathwick::view {

using platform::ui::LayoutRect;

namespace {

constexpr QRgb kBodyText = 0xFF4A4B4C;
// Title-bar button size and gap in 96-dpi pixels; PlaceTitleButtons scales them by m_factor.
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
// Slot row i starts at 62 + 48·i, so the four rows start at 62, 110, 158 and 206 and, being 44
// high, leave 4 pixels between them.
constexpr int kSlotTop = 62;
constexpr int kSlotPitch = 48;

LayoutRect SlotRowRect(int i) {
    return {20, kSlotTop + i * kSlotPitch, 360, 44};
}
// The offsets centre each control in its 44-pixel row: the badge by (44 − 24) / 2 = 10, the field
// by (44 − 30) / 2 = 7 and the clear button by (44 − 16) / 2 = 14.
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

// ---------------------------------------------------------------------------------------
// Window and controls

// The controls are made in the layout's order, which is the Tab order: the slot rows and
// Projection on the left, the connect mode, list and range on the right, the bottom row.
void CMainView::CreateControls() {
    // Labels are made translucent so the window background shows through behind their text.
    auto label = [this](int id, LayoutRect rect) {
        auto* l = new QLabel(this);
        l->setAttribute(Qt::WA_TranslucentBackground);
        PlaceControl(id, l, rect);
        SetTextColour(l, kBodyText);
        return l;
    };
    // Each button passes its own id to OnCommand when clicked, so a click is routed by the id it
    // was placed with.
    auto button = [this](int id, LayoutRect rect) {
        auto* b = new CGdipButton(this);
        b->SetTabStop();
        PlaceControl(id, b, rect);
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        return b;
    };
    auto picture = [this](int id, LayoutRect rect) {
        auto* p = new CGdipPicture(this);
        PlaceControl(id, p, rect);
        return p;
    };

    auto* title = new QLabel(this);
    PlaceControl(kTitle, title, {10, 4, 220, 18});
    SetTextColour(title, 0xFFFFFFFF);

    // Each slot's field is followed by its clear button, so Tab goes from a field to its clear
    // button and then to the next slot's field.
    for (int i = 0; i < 4; ++i) {
        picture(kRowPictures[static_cast<std::size_t>(i)], SlotRowRect(i));
        picture(kBadges[static_cast<std::size_t>(i)], BadgeRect(i));
        auto* field = new CPinOrIPEditControl(m_fonts, this, m_language);
        PlaceControl(kSlotFields[static_cast<std::size_t>(i)], field, FieldRect(i));
        // The main view filters the field's events and is told when the field takes focus.
        field->onFocus = [this, field] { OnEnSetFocusProjector(field); };
        field->installEventFilter(this);
        button(kClearButtons[static_cast<std::size_t>(i)], ClearRect(i));
    }
    // kSectionPictures[3] belongs to the slots; pictures 0 to 2 belong to the right-hand sections
    // made below.
    picture(kSectionPictures[3], {20, 38, 16, 16});

    // There is one projection button per layout, at different heights; the layout switches show
    // one and hide the other.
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
    // A double click toggles the row's check box unless RefuseRowToggle refuses it. SetChecked
    // leaves signals on, so the change also reaches OnListItemChanged.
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

    // Only the text of these two answers a click; beside it the press drags the window.
    const auto clickableText = [this](int id, LayoutRect rect, Qt::Alignment alignment) {
        auto* text = new CClickableLabel(this);
        text->setAlignment(alignment | Qt::AlignVCenter);
        text->SetOnClick([this, id] { OnCommand(id); });
        PlaceControl(id, text, rect);
        SetTextColour(text, kBodyText);
    };
    // These four start at y 0; PlaceBottomButtons later moves them to the bottom of the current
    // layout.
    button(kSettingsButton, {14, 0, 18, 18});
    clickableText(kSettingsText, {36, 0, 120, 16}, Qt::AlignLeft);
    button(kAdvancedButton, {290, 0, 18, 18});
    clickableText(kAdvancedText, {210, 0, 78, 16}, Qt::AlignRight);
    // The title bar's buttons come last in the Tab order, so that the window still opens
    // with the focus in slot 1.
    button(kMenu, {0, 5, kTitleButtonSize, kTitleButtonSize});
    // Like the menu button, these start at x 0 and get their x from PlaceTitleButtons.
    button(kMinimize, {0, 5, kTitleButtonSize, kTitleButtonSize});
    button(kToolView, {0, 5, kTitleButtonSize, kTitleButtonSize});
    button(kClose, {0, 5, kTitleButtonSize, kTitleButtonSize});
}

void CMainView::LoadImages() {
    // Each listed image id is loaded into one image slot of the button with that control id.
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
    // The standard set holds the projection images and the alternate set the stop images, so
    // showing either set switches the button's look.
    for (int id : {kProjectionSimple, kProjectionAdvanced}) {
        images(id, {{B::eStandard, image::kProjection},
                    {B::eStandardHover, image::kProjectionHover},
                    {B::eStandardPressed, image::kProjectionPressed},
                    {B::eAlternate, image::kProjectionStop},
                    {B::eAlternateHover, image::kProjectionStopHover},
                    {B::eAlternatePressed, image::kProjectionStopPressed}});
        auto* b = ControlAs<CGdipButton>(id);
        // The same caption is set twice, differing only in colour and in the last flag.
        b->SetCaption(Text(78), 1, m_fonts.normal, 12, kBodyText, true);
        b->SetCaption(Text(78), 1, m_fonts.normal, 12, 0xFFFFFFFF, false);
    }
    // Only the alternate set has hover and pressed images. ApplyConnectMode shows the selected
    // mode's button in its standard set with hover and press looks off.
    for (int id : {kInfrastructureButton, kAdHocButton}) {
        images(id, {{B::eStandard, image::kModeSelected},
                    {B::eAlternate, image::kModeOther},
                    {B::eAlternateHover, image::kModeOtherHover},
                    {B::eAlternatePressed, image::kModeOtherPressed}});
        auto* b = ControlAs<CGdipButton>(id);
        const unsigned text = id == kInfrastructureButton ? 82 : 83;
        b->SetCaption(Text(text), 2, m_fonts.normal, 9, 0xFF000000, true);
        b->SetCaption(Text(text), 2, m_fonts.normal, 9, 0xFF000000, false);
    }
    images(kSearch, {{B::eStandard, image::kSearch},
                     {B::eStandardHover, image::kSearchHover},
                     {B::eStandardPressed, image::kSearchPressed}});
    // Standard is the unchecked look and alternate the checked one; OnBnClickedIPRange switches
    // between them.
    images(kRangeCheck, {{B::eStandard, image::kCheckOff}, {B::eAlternate, image::kCheckOn}});
    for (int id : kClearButtons) {
        images(id, {{B::eStandard, image::kClear},
                    {B::eStandardHover, image::kClearHover},
                    {B::eStandardPressed, image::kClearPressed}});
    }
    const std::array<int, 4> sections = {image::kSectionMode, image::kSectionList,
                                         image::kSectionRange, image::kSectionSlots};
    for (std::size_t i = 0; i < 4; ++i) {
        ControlAs<CGdipPicture>(kSectionPictures[i])->LoadStateImage(0, sections[i]);
    }
    // Row pictures get three states. Each badge gets one image per state, counted up from
    // kBadgeFirst, so state 2 uses kBadgeFirst + 2.
    for (std::size_t i = 0; i < 4; ++i) {
        auto* row = ControlAs<CGdipPicture>(kRowPictures[i]);
        row->LoadStateImage(0, image::kRowInactive);
        row->LoadStateImage(1, image::kRowFilled);
        row->LoadStateImage(2, image::kRowInput);
        auto* badge = ControlAs<CGdipPicture>(kBadges[i]);
        for (int s = 0; s < CGdipPicture::kStates; ++s) {
            badge->LoadStateImage(s, image::kBadgeFirst + s);
        }
    }
    ControlAs<CGdipButton>(kToolView)->SetGreyLook(true);
}

void CMainView::ApplyTexts() {
    ControlAs<QLabel>(kTitle)->setText(QStringLiteral("Skyvane"));
    SetBoldControlFont(m_fonts, Control(kTitle));
    const std::pair<int, unsigned> texts[] = {{kSettingsText, 79},
                                              {kAdvancedText, 80},
                                              {kModeText, 81},
                                              {kListText, 84},
                                              {kRangeText, 89}};
    for (const auto& [id, text] : texts) {
        ControlAs<QLabel>(id)->setText(QString::fromStdWString(Text(text)));
    }
    ControlAs<QLabel>(kRangeDash)->setText(QStringLiteral("-"));
    // The list keeps these headings and cuts each to its column width, which InitializeDialog has
    // already scaled by this point.
    List()->SetColumnTexts(Text(86), Text(87), Text(88));
}

void CMainView::InitializeDialog() {
    // Later calls do nothing, so the first layout and mode are chosen only once.
    if (m_initialised) {
        return;
    }
    setWindowTitle(QStringLiteral("Skyvane"));
    setWindowIcon(QIcon(LoadApplicationIcon()));
    m_simpleBackground = LoadBitmapResource(image::kSimpleBackground);
    m_advancedBackground = LoadBitmapResource(image::kAdvancedBackground);
    QFont font(QString::fromStdWString(m_fonts.normal));
    font.setPointSize(9);
    setFont(font);
    LoadImages();
    for (int i = 0; i < 4; ++i) {
        SlotField(i)->CenterTextVertically();
    }
    SetBackground(m_simpleBackground);
    ScaleLayout();
    // The factor is read only after the unscaled background is set and ScaleLayout has run; it
    // falls back to 1.0 when the screen reports no dpi.
    m_factor = platform::ui::GetScreenDpi() > 0 ? platform::ui::GetDpiScaleFactor() : 1.0;
    if (m_factor != 1.0) {
        // Scaling the pixmaps also changes LayoutSize, which takes its size from a loaded
        // background.
        m_simpleBackground = platform::ui::ScaleBitmap(m_factor, m_simpleBackground);
        m_advancedBackground = platform::ui::ScaleBitmap(m_factor, m_advancedBackground);
        List()->ScaleColumns(m_factor);
    }
    // The mode buttons get their looks, and the list its infrastructure contents, before the first
    // layout is chosen.
    SetInfrastructureMode();
    ApplyTexts();
    if (m_dialogs) {
        // The owner is set before the tool window is made, so the tool window belongs to this
        // window and sends its requests here.
        m_dialogs->SetOwner(this);
        m_dialogs->CreateToolView();
    }
    // Set before the first layout switch, because SwitchToAdvancedLayout opens the discovery
    // dialog only once this is true.
    m_initialised = true;

    // Without a listener, ad hoc stays unavailable and m_history keeps what it held.
    bool available = false;
    if (m_listener != nullptr) {
        m_listener->OnCheckAdHocAvailable(available);
        m_listener->OnLoadProjectionHistory(m_history);
    }
    m_adHocAvailable = available;
    const FirstLayout first = ChooseFirstLayout(m_history, m_adHocAvailable);
    m_restoreFromHistory = first.restoreFromHistory;
    // ChooseFirstLayout also decides whether the history cannot be restored; in that case a
    // one-entry result is shown before the layout is set.
    if (first.warnCannotRestore) {
        CResult result;
        result.AddWithText(81, L"", nullptr);
        ShowResult(result);
    }
    // The layout is set before the mode. SetAdHocMode asks the listener for a wireless adapter
    // unless restoring from history.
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

// A loaded background decides the size, already scaled; without one, the 96-dpi constants are
// scaled by m_factor.
QSize CMainView::LayoutSize(bool advanced) const {
    const QPixmap& p = advanced ? m_advancedBackground : m_simpleBackground;
    if (!p.isNull()) {
        return p.size();
    }
    const int w = advanced ? kAdvancedWidth : kSimpleWidth;
    const int h = advanced ? kAdvancedHeight : kSimpleHeight;
    return {platform::ui::ScaleLength(w, m_factor), platform::ui::ScaleLength(h, m_factor)};
}

// An id with no control is skipped.
void CMainView::SetVisible(int id, bool visible) {
    if (QWidget* w = Control(id)) {
        w->setVisible(visible);
    }
}

void CMainView::SetEnabled(int id, bool enabled) {
    if (QWidget* w = Control(id)) {
        w->setEnabled(enabled);
    }
}

// While a connection is being prepared, the window stays disabled even when asked to enable.
void CMainView::EnableMainWindow(bool enable) {
    setEnabled(enable && !m_preparingConnection);
}

// Buttons go right to left from 10 scaled pixels inside the right edge. At factor 1 on width W,
// Close is at W − 25, the tool button at W − 44, Minimize at W − 63 and Menu at W − 82. This reads
// width(), so it must follow the resize.
void CMainView::PlaceTitleButtons() {
    const int size = platform::ui::ScaleLength(kTitleButtonSize, m_factor);
    const int gap = platform::ui::ScaleLength(kTitleButtonGap, m_factor);
    int x = width() - platform::ui::ScaleLength(10, m_factor) - size;
    for (int id : {kClose, kToolView, kMinimize, kMenu}) {
        QWidget* w = Control(id);
        w->move(x, w->y());
        x -= size + gap;
    }
}

void CMainView::SetSlotFieldsTabStops(bool tabStops) {
    // In the advanced layout the rows are filled from the list, and a focused row gives up
    // its projector: Tab passes over them there (their clear buttons remove a projector).
    for (int i = 0; i < 4; ++i) {
        SlotField(i)->setFocusPolicy(tabStops ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// Without a screen the window stays where it is; it is moved only when KeepInsideArea returns
// another place.
void CMainView::KeepInsideScreen() {
    const QScreen* where = screen();
    if (where == nullptr) {
        return;
    }
    const QRect area = where->availableGeometry();
    const WindowBox place = KeepInsideArea({x(), y(), width(), height()},
                                           {area.x(), area.y(), area.width(), area.height()});
    if (place.x != x() || place.y != y()) {
        move(place.x, place.y);
    }
}

void CMainView::PlaceBottomButtons() {
    // The target layout's height is used, with one gap for the texts and another for the buttons.
    const int height = LayoutSize(m_advanced).height();
    const std::pair<int, int> gaps[] = {
        {kSettingsText, 14}, {kAdvancedText, 14}, {kSettingsButton, 10}, {kAdvancedButton, 10}};
    for (const auto& [id, gap] : gaps) {
        QWidget* w = Control(id);
        w->move(w->x(), BottomControlTop(height, w->height(), gap, m_factor));
    }
}

// m_advanced changes before the entries are cleared and the slots are refreshed.
void CMainView::SwitchToSimpleLayout() {
    ControlAs<CGdipButton>(kAdvancedButton)->ShowStandardSet();
    m_advanced = false;
    ClearEntries();
    // Every right-hand control is hidden, the slots' section picture included.
    for (int id : {kRangeCheck, kSectionPictures[0], kSectionPictures[1], kSectionPictures[2],
                   kSectionPictures[3], kModeText, kInfrastructureButton, kAdHocButton, kListText,
                   kList, kSearch, kRangeText, kRangeStart, kRangeEnd, kRangeDash}) {
        SetVisible(id, false);
    }
    SetBackground(m_simpleBackground);
    // Resizing comes first because KeepInsideScreen and the button placing all depend on the new
    // size.
    resize(LayoutSize(false));
    KeepInsideScreen();
    SetSlotFieldsTabStops(true);
    PlaceBottomButtons();
    PlaceTitleButtons();
    SetVisible(kProjectionSimple, true);
    SetVisible(kProjectionAdvanced, false);
    UpdateProjectorSlots();
}

void CMainView::SwitchToAdvancedLayout() {
    ControlAs<CGdipButton>(kAdvancedButton)->ShowAlternateSet();
    m_advanced = true;
    ClearEntries();
    // The list shows the found projectors of the current mode.
    FillProjectorList(CurrentFound());
    SetBackground(m_advancedBackground);
    resize(LayoutSize(true));
    KeepInsideScreen();
    SetSlotFieldsTabStops(false);
    PlaceBottomButtons();
    PlaceTitleButtons();
    SetVisible(kProjectionSimple, false);
    SetVisible(kProjectionAdvanced, true);
    for (int id : {kModeText, kInfrastructureButton, kAdHocButton, kListText, kList, kSearch}) {
        SetVisible(id, true);
    }
    // The range controls appear only in infrastructure mode.
    const bool range = m_infrastructure;
    for (int id :
         {kRangeCheck, kSectionPictures[2], kRangeText, kRangeStart, kRangeEnd, kRangeDash}) {
        SetVisible(id, range);
    }
    SetVisible(kSectionPictures[0], true);
    SetVisible(kSectionPictures[1], true);
    SetVisible(kSectionPictures[3], true);
    UpdateProjectorSlots();
    // A pending search opens the discovery dialog and disables the main window, except when
    // restoring from history or before InitializeDialog has finished; nothing here enables it
    // again.
    if (!m_restoreFromHistory && (m_infraSearchPending || m_adHocSearchPending) && m_dialogs &&
        m_initialised) {
        m_dialogs->CreateDiscoveryDialog();
        setEnabled(false);
    }
}

void CMainView::OnBnClickedAdvanced() {
    // m_layoutSwitching is true only for the length of the switch.
    m_layoutSwitching = true;
    if (m_advanced) {
        SwitchToSimpleLayout();
    } else {
        SwitchToAdvancedLayout();
    }
    m_layoutSwitching = false;
}

void CMainView::ApplyConnectMode(bool infrastructure) {
    m_infrastructure = infrastructure;
    auto* selected = ControlAs<CGdipButton>(infrastructure ? kInfrastructureButton : kAdHocButton);
    auto* other = ControlAs<CGdipButton>(infrastructure ? kAdHocButton : kInfrastructureButton);
    // The selected mode's button shows its standard set with no hover or press looks; the other
    // shows its alternate set.
    selected->ShowStandardSet();
    selected->EnableHoverPressLooks(false);
    other->ShowAlternateSet();
    // The ad hoc button answers the pointer only where ad hoc connection is available.
    other->EnableHoverPressLooks(infrastructure ? m_adHocAvailable : true);
    // Changing mode clears the entries and refills the list from that mode's found projectors.
    ClearEntries();
    FillProjectorList(infrastructure ? m_infraFound : m_adHocFound);
    // In the simple layout the range controls stay hidden whatever the mode.
    if (m_advanced) {
        for (int id :
             {kRangeText, kRangeStart, kRangeEnd, kRangeDash, kRangeCheck, kSectionPictures[2]}) {
            SetVisible(id, infrastructure);
        }
    }
    UpdateProjectorListView();
    UpdateProjectorSlots();
}

void CMainView::SetInfrastructureMode() {
    ApplyConnectMode(true);
}

void CMainView::SetAdHocMode() {
    ApplyConnectMode(false);
    if (!m_restoreFromHistory && m_listener != nullptr) {
        bool answer = true;
        m_listener->OnSelectWirelessAdapter(answer);
    }
}

void CMainView::OnBnClickedInfrastructureMode() {
    // Connected projectors are disconnected on any click, even on the mode already selected or on
    // ad hoc when it is unavailable. The mode changes only when it differs and, for ad hoc, when
    // ad hoc is available.
    if (!m_connected.empty()) {
        StartDisconnection(m_connected);
        m_connected.clear();
    }
    if (!m_infrastructure) {
        SetInfrastructureMode();
    }
}

void CMainView::OnBnClickedAdHocMode() {
    if (!m_connected.empty()) {
        StartDisconnection(m_connected);
        m_connected.clear();
    }
    if (m_infrastructure && m_adHocAvailable) {
        SetAdHocMode();
    }
}

void CMainView::OnBnClickedIPRange() {
    // Each click flips the flag and the check box's look together.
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
    // The slot entries are resolved first and the result is ignored. The main window is disabled
    // while the settings view runs and enabled again afterwards. The found list passed is always
    // the infrastructure one.
    ResolveSlots(ignored, false);
    setEnabled(false);
    if (m_dialogs) {
        m_dialogs->RunSettingsView(GetEntryProjectors(m_entries), m_infraFound);
    }
    setEnabled(true);
}

std::array<std::wstring, 3> CMainView::MenuTexts() const {
    std::array<std::wstring, 3> texts;
    // The array holds three texts, so kMenuItems must not have more than three items.
    for (std::size_t i = 0; i < kMenuItems.size(); ++i) {
        texts[i] = Text(kMenuItems[i].stringId);
    }
    return texts;
}

void CMainView::OnBnClickedMenu() {
    // A test choice of 0 or more replaces the popup. When the popup is dismissed, the choice is 0
    // and nothing runs. The menu opens just below the menu button.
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
        chosen = picked != nullptr ? picked->data().toInt() : 0;
    }
    if (chosen > 0) {
        OnMenuCommand(chosen);
    }
}

void CMainView::OnMenuCommand(int command) {
    // Without a dialogs object no command runs.
    if (!m_dialogs) {
        return;
    }
    CResult result;
    switch (command) {
        case 32774:
            result = m_dialogs->OpenHelpIndex();
            break;
        case 32775:
            result = m_dialogs->OpenTroubleshooting();
            break;
        // The about dialog runs with the main window disabled and reports nothing back. The help
        // pages return a result whose errors are shown, and unknown commands are ignored.
        case 32776:
            setEnabled(false);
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

}  // namespace tavex::pathwick::view
