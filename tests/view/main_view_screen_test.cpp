// The main view on a private X display in each layout and connect mode, in English, German
// and Japanese, and its hints and labels in every language; the screenshots go to
// VIEW_SCREENSHOT_DIR.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QStyle>

#include "common/StringTable.h"
#include "platform/ui/UiFont.h"
#include "tests/view/MainViewFakes.h"
#include "tests/view/QtTestEnvironment.h"
#include "tests/view/XDisplayEnvironment.h"
#include "view/controls/GdipButton.h"
#include "view/main/MainView.h"

namespace tavex::pathwick::view {
namespace {

namespace fs = std::filesystem;
using skvtest::FakeDialogs;
using skvtest::FakeListener;
using skvtest::MakeProjector;
using skvtest::ProcessEventsFor;
using skvtest::ProcessEventsUntil;

using skvtest::RunCommand;

// How long a wait for the display may take on a busy machine.
constexpr int kPatience = 30000;

[[maybe_unused]] ::testing::Environment* const g_display = ::testing::AddGlobalTestEnvironment(
    new skvtest::XDisplayEnvironment("skyvane-main-view", VIEW_SCREENSHOT_DIR));

// The whole screen through ImageMagick's import, cut to the window.
QImage GrabWindow(const QWidget& window, const std::string& name) {
    const fs::path file = fs::path(VIEW_SCREENSHOT_DIR) / name;
    QImage screen = skvtest::GrabScreen(file);
    if (screen.isNull()) {
        return screen;
    }
    const QRect area = window.frameGeometry();
    QImage cut = screen.copy(area);
    cut.save(QString::fromStdString(file.string()));
    return cut;
}

// Binds the view to the listener and shows it at a fixed place; true once its start-up ran.
bool ShowMainView(CMainView& view, FakeListener& listener) {
    view.SetViewEventListener(&listener);
    view.InitializeDialog();
    view.move(200, 120);
    view.show();
    return ProcessEventsUntil([&] { return listener.Count("ExtractHelpFiles") == 1; });
}

// Typed on the keyboard: the address goes into slot 1 wherever the focus is, Enter projects.
TEST(MainViewOnScreen, TypedAddressAndEnterProject) {
    FakeListener listener;
    FakeDialogs::Log log;
    listener.adHocAvailable = false;
    CMainView view(nullptr, std::make_unique<FakeDialogs>(log), 1033);
    ASSERT_TRUE(ShowMainView(view, listener));
    common::CScopedProjectorList none;
    view.OnUpdatedInfraProjectorList(none.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.isEnabled(); }));
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.isActiveWindow(); }, kPatience));
    ProcessEventsFor(300);
    RunCommand("xdotool type --delay 30 10.0.0.007");
    // The whole text shows only once the last key has arrived.
    ProcessEventsUntil([&] { return view.SlotField(0)->Text() == L"10.0.0.007"; }, kPatience);
    EXPECT_EQ(view.SlotField(0)->Text(), L"10.0.0.007");
    GrabWindow(view, "main-view-typed-en.png");
    RunCommand("xdotool key Return");
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.Count("Connect") == 1; }));
    EXPECT_EQ(listener.connects[0].front()->GetIPAddress(), L"10.0.0.7");
    EXPECT_EQ(log.Count("CreateConnection"), 1);
}

// Tab from slot 1 (pressed on the keyboard) marks the Projection button with a dotted
// rectangle just inside its edge; the mark goes with the focus.
TEST(MainViewOnScreen, TabMarksTheFocusedButton) {
    FakeListener listener;
    FakeDialogs::Log log;
    listener.adHocAvailable = false;
    CMainView view(nullptr, std::make_unique<FakeDialogs>(log), 1033);
    ASSERT_TRUE(ShowMainView(view, listener));
    common::CScopedProjectorList none;
    view.OnUpdatedInfraProjectorList(none.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.isEnabled(); }));
    view.activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.isActiveWindow(); }));
    // The window comes up with the focus in slot 1.
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.SlotField(0)->hasFocus(); }));
    ProcessEventsFor(300);
    const QImage plain = GrabWindow(view, "main-view-no-focus-mark-en.png");

    QWidget* projection = view.Control(CMainView::kProjectionSimple);
    RunCommand("xdotool key Tab");
    ASSERT_TRUE(ProcessEventsUntil([&] { return projection->hasFocus(); }));
    ProcessEventsFor(300);
    const QImage marked = GrabWindow(view, "main-view-focus-mark-en.png");
    ASSERT_FALSE(plain.isNull());
    ASSERT_EQ(plain.size(), marked.size());

    // The ring one pixel inside the button's edge: before, the button's own picture; now,
    // dots of black and white along it.
    const QRect ring = projection->geometry().adjusted(1, 1, -1, -1);
    int changed = 0, dark = 0, light = 0, total = 0;
    const auto look = [&](int x, int y) {
        ++total;
        const QRgb now = marked.pixel(x, y);
        changed += now != plain.pixel(x, y) ? 1 : 0;
        dark += qGray(now) < 40 ? 1 : 0;
        light += qGray(now) > 230 ? 1 : 0;
    };
    for (int x = ring.left(); x <= ring.right(); ++x) {
        look(x, ring.top());
        look(x, ring.bottom());
    }
    for (int y = ring.top() + 1; y < ring.bottom(); ++y) {
        look(ring.left(), y);
        look(ring.right(), y);
    }
    EXPECT_GT(changed, total / 4) << changed << " of " << total;
    EXPECT_GT(dark, total / 4) << dark << " of " << total;
    EXPECT_GT(light, total / 4) << light << " of " << total;

    // Back in slot 1 the mark is gone.
    RunCommand("xdotool key shift+Tab");
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.SlotField(0)->hasFocus(); }));
    ProcessEventsFor(300);
    const QImage after = GrabWindow(view, "main-view-focus-mark-gone-en.png");
    ASSERT_EQ(after.size(), plain.size());
    int still = 0;
    for (int x = ring.left(); x <= ring.right(); ++x) {
        still += after.pixel(x, ring.top()) != plain.pixel(x, ring.top()) ? 1 : 0;
    }
    EXPECT_EQ(still, 0);
}

struct Shot {
    std::uint16_t language;
    const char* name;
    int mode;       // history main view mode
    int discovery;  // history discovery mode
    bool advanced;
    bool adHoc;
};

class MainViewScreenTest : public ::testing::TestWithParam<Shot> {};

TEST_P(MainViewScreenTest, LayoutOnScreen) {
    const Shot& shot = GetParam();
    FakeListener listener;
    FakeDialogs::Log log;
    listener.history.notLoaded = false;
    listener.history.mainViewMode = shot.mode;
    listener.history.discoveryMode = shot.discovery;
    CMainView view(nullptr, std::make_unique<FakeDialogs>(log), shot.language);
    ASSERT_TRUE(ShowMainView(view, listener));
    common::CScopedProjectorList infra;
    infra.get().push_back(MakeProjector(L"1234", L"hall-a", L"10.0.0.21"));
    infra.get().push_back(MakeProjector(L"5678", L"room-214", L"10.0.0.37"));
    infra.get().push_back(MakeProjector(L"", L"lab", L"10.0.0.52"));
    common::CScopedProjectorList adHoc;
    adHoc.get().push_back(MakeProjector(L"4321", L"", L"169.254.10.2", L"PJ-4321"));
    view.OnUpdatedInfraProjectorList(infra.get());
    view.OnUpdatedAdHocProjectorList(adHoc.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.isEnabled(); }));
    if (shot.advanced) {
        view.List()->SetChecked(0, true);
        if (!shot.adHoc) {
            view.List()->SetChecked(1, true);
        }
    }
    ProcessEventsFor(400);
    EXPECT_EQ(view.IsAdvancedLayout(), shot.advanced);
    EXPECT_EQ(view.IsInfrastructureMode(), !shot.adHoc);
    const QImage image = GrabWindow(view, std::string("main-view-") + shot.name + ".png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), shot.advanced ? QSize(720, 392) : QSize(400, 248));
    // the heading band is dark, the body light
    EXPECT_LT(qGray(image.pixel(image.width() / 2, 20)), 140);
    EXPECT_GT(qGray(image.pixel(6, image.height() / 2)), 180);
    if (!shot.advanced) {
        // Nothing typed or restored: slot 1 shows its hint unless it has the focus.
        const CPinOrIPEditControl* slot = view.SlotField(0);
        EXPECT_TRUE(slot->hasFocus() || slot->Rules().ShowsHint()) << slot->text().toStdString();
    }
    const QString settings = view.ControlAs<QLabel>(CMainView::kSettingsText)->text();
    EXPECT_EQ(settings.toStdWString(), common::LoadResourceString(79, shot.language));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MainViewScreenTest,
    ::testing::Values(Shot{1033, "simple-en", 0, 0, false, false},
                      Shot{1033, "advanced-infrastructure-en", 1, 0, true, false},
                      Shot{1033, "advanced-adhoc-en", 1, 1, true, true},
                      Shot{1031, "simple-de", 0, 0, false, false},
                      Shot{1031, "advanced-infrastructure-de", 1, 0, true, false},
                      Shot{1031, "advanced-adhoc-de", 1, 1, true, true},
                      Shot{1041, "simple-ja", 0, 0, false, false},
                      Shot{1041, "advanced-infrastructure-ja", 1, 0, true, false}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (c == '-') {
                c = '_';
            }
        }
        return name;
    });

// Every text of the main view in one language and layout, whole inside its control: the
// slot hints as the fields draw them, the labels, the column headings and the captions.
struct TextsCase {
    std::uint16_t language;
    bool advanced;
};

class MainViewTextsOnScreen : public ::testing::TestWithParam<TextsCase> {};

TEST_P(MainViewTextsOnScreen, EveryHintAndLabelFits) {
    const TextsCase& c = GetParam();
    FakeListener listener;
    FakeDialogs::Log log;
    listener.history.notLoaded = false;
    listener.history.mainViewMode = c.advanced ? 1 : 0;
    listener.adHocAvailable = false;
    CMainView view(nullptr, std::make_unique<FakeDialogs>(log), c.language);
    ASSERT_TRUE(ShowMainView(view, listener));
    common::CScopedProjectorList none;
    view.OnUpdatedInfraProjectorList(none.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.isEnabled(); }));
    view.activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.isActiveWindow(); }));
    view.setFocus();  // slot 1 shows its hint
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.hasFocus(); }));
    ProcessEventsFor(300);
    const std::string where = std::to_string(c.language) + (c.advanced ? " advanced" : " simple");
    EXPECT_FALSE(GrabWindow(view, "main-view-texts-" + std::to_string(c.language) +
                                      (c.advanced ? "-advanced.png" : "-simple.png"))
                     .isNull());

    const unsigned hint = c.advanced ? 161 : 77;
    for (int i = 0; i < 4; ++i) {
        const CPinOrIPEditControl* field = view.SlotField(i);
        if (!field->isVisible()) {
            continue;
        }
        EXPECT_EQ(field->HintText(), common::LoadResourceString(hint, c.language));
        const HintLayout shown = field->ShownHint();
        EXPECT_TRUE(shown.complete)
            << where << " slot " << i + 1 << ": " << shown.lines.join('|').toStdString();
    }
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) {
            continue;
        }
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width())
            << where << ": " << label->text().toStdString();
        EXPECT_LE(metrics.height(), label->height())
            << where << ": " << label->text().toStdString();
    }
    const QString face = QString::fromStdWString(UIFontNamesFor(c.language).normal);
    for (int id : {CMainView::kProjectionSimple, CMainView::kProjectionAdvanced,
                   CMainView::kInfrastructureButton, CMainView::kAdHocButton}) {
        const auto* button = view.ControlAs<CGdipButton>(id);
        if (!button->isVisible()) {
            continue;
        }
        const int points =
            id == CMainView::kInfrastructureButton || id == CMainView::kAdHocButton ? 9 : 12;
        const QFontMetrics metrics(platform::ui::MakeFont(face, points));
        EXPECT_LE(metrics.horizontalAdvance(button->text()), button->width())
            << where << ": " << button->text().toStdString();
    }
    if (c.advanced) {
        const QHeaderView* header = view.List()->header();
        const QFontMetrics metrics(header->font());
        const int margins =
            2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int column = 0; column < 3; ++column) {
            // A heading wider than its column is cut at its end, never at its start, and
            // shows whole as its tooltip.
            const QString whole = view.List()->Headings()[column];
            const QString shown = view.List()->headerItem()->text(column);
            EXPECT_EQ(whole.toStdWString(),
                      common::LoadResourceString(86 + static_cast<unsigned>(column), c.language));
            EXPECT_LE(metrics.horizontalAdvance(shown) + margins, header->sectionSize(column))
                << where << ": " << shown.toStdString();
            if (shown != whole) {
                EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1)))
                    << where << ": " << shown.toStdString();
            }
            EXPECT_EQ(view.List()->headerItem()->toolTip(column), whole);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, MainViewTextsOnScreen, ::testing::ValuesIn([] {
        std::vector<TextsCase> cases;
        for (std::uint16_t language : {1031, 1033, 1036, 1040, 1041, 1043, 2052, 3082}) {
            cases.push_back({language, false});
            cases.push_back({language, true});
        }
        return cases;
    }()),
    [](const auto& info) {
        return std::to_string(info.param.language) +
               (info.param.advanced ? "_advanced" : "_simple");
    });

}  // namespace
}  // namespace tavex::pathwick::view
