// A drawn dialog on a private X display: its window shape, its drop shadow with and without a
// compositor, and dragging by the body with xdotool. Screenshots go to VIEW_SCREENSHOT_DIR.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSystemTrayIcon>

#include "common/StringTable.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/DropShadow.h"
#include "tests/view/QtTestEnvironment.h"
#include "tests/view/XDisplayEnvironment.h"
#include "view/PngResource.h"
#include "view/UiFonts.h"
#include "view/ViewLook.h"
#include "view/controls/GdipButton.h"
#include "view/controls/PictureEx.h"

extern char** environ;

namespace tavex::pathwick::view {
namespace {

namespace fs = std::filesystem;
using skvtest::ProcessEventsFor;
using skvtest::ProcessEventsUntil;

using skvtest::RunCommand;

// How long a wait for the display may take on a busy machine.
constexpr int kPatience = 30000;

[[maybe_unused]] ::testing::Environment* const g_display = ::testing::AddGlobalTestEnvironment(
    new skvtest::XDisplayEnvironment("skyvane-screen-tests", VIEW_SCREENSHOT_DIR));

// A helper program on the display for the life of the object.
class Peer {
public:
    explicit Peer(std::vector<std::string> args) : m_args(std::move(args)) {
        std::vector<char*> argv;
        for (auto& arg : m_args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
    }
    ~Peer() { Stop(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool Started() const { return m_pid > 0; }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    std::vector<std::string> m_args;
    pid_t m_pid = -1;
};

// xcompmgr for the life of the object.
class Compositor : public Peer {
public:
    Compositor() : Peer({"xcompmgr"}) {}
    ~Compositor() {
        Stop();
        ProcessEventsUntil([] { return !platform::ui::IsCompositorRunning(); });
    }
};

// A white screen-filling window that the dialog is centred over.
class Backdrop : public QWidget {
public:
    Backdrop() : QWidget(nullptr, Qt::FramelessWindowHint) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        setGeometry(0, 0, 1366, 768);
        show();
    }
};

// A progress dialog as the windows on this layer look: heading, status, animation, Cancel.
class DemoDialog : public CDrawnDialog {
public:
    explicit DemoDialog(QWidget* owner) : CDrawnDialog(owner) {
        SetBackground(LoadBitmapResource(282));
        auto* title = new QLabel("SEARCHING", this);
        SetBoldControlFont(GetUIFontNames(), title);
        SetTextColour(title, platform::ui::kHeadingTextColour);
        PlaceControl(1103, title, {9, 3, 330, 18});
        auto* status = new QLabel("Searching for a projector.", this);
        SetTextColour(status, platform::ui::kBodyTextColour);
        PlaceControl(1104, status, {9, 55, 335, 31});
        animation = new CPictureEx(this);
        PlaceControl(1080, animation, {50, 98, 256, 20});
        animation->LoadGifResource();
        animation->StartPlayback();
        auto* cancel = new CGdipButton(this);
        cancel->LoadImage(ButtonImage::eStandard, 391);
        cancel->LoadImage(ButtonImage::eStandardHover, 389);
        cancel->LoadImage(ButtonImage::eStandardPressed, 388);
        cancel->SetCaption(L"Cancel", 1, GetUIFontNames().normal, 9, 0xFF000000, true);
        PlaceControl(1050, cancel, {240, 159, 105, 20});
        ScaleLayout();
    }
    CPictureEx* animation = nullptr;
};

QImage Screenshot(const std::string& name) {
    return skvtest::GrabScreen(fs::path(VIEW_SCREENSHOT_DIR) / name);
}

std::string WindowInfo(QWidget* window, const std::string& options) {
    return RunCommand("xwininfo " + options + " -id " + std::to_string(window->winId()) + " 2>&1");
}

int Darkness(const QImage& image, QPoint point) {
    return 255 - qGray(image.pixel(point));
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        backdrop = std::make_unique<Backdrop>();
        ASSERT_TRUE(ProcessEventsUntil([&] { return backdrop->isVisible(); }));
        ProcessEventsFor(200);
    }
    void Show(DemoDialog& dialog) {
        dialog.CenterDialogWithShadow(backdrop.get());
        ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.isVisible(); }));
        // Two animation frames drawn: the timer runs and the dialog has painted since it showed.
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return dialog.animation->FramesShown() >= 2; }, kPatience))
            << dialog.animation->FramesShown() << " frames";
    }
    std::unique_ptr<Backdrop> backdrop;
};

TEST_F(ScreenTest, WithoutCompositorTheShapeIsRoundedAndNoShadowWindowExists) {
    ASSERT_FALSE(platform::ui::IsCompositorRunning());
    DemoDialog dialog(backdrop.get());
    Show(dialog);
    EXPECT_EQ(dialog.size(), QSize(354, 186));
    EXPECT_EQ(dialog.pos(), QPoint((1366 - 354) / 2, (768 - 186) / 2));
    const std::string shape = WindowInfo(&dialog, "-shape");
    // A shaped window reports its shape's extents; an unshaped one has none defined.
    EXPECT_NE(shape.find("Window shape extents"), std::string::npos) << shape;
    EXPECT_EQ(shape.find("No window shape defined"), std::string::npos) << shape;
    EXPECT_EQ(dialog.Shadow().ShadowWindow(), nullptr);
    const std::string tree = RunCommand("xwininfo -root -tree 2>&1");
    EXPECT_EQ(tree.find("skyvane-shadow"), std::string::npos);
    const QImage screen = Screenshot("dialog-no-compositor.png");
    ASSERT_FALSE(screen.isNull());
    const QPoint corner = dialog.pos();
    // The cut corner shows the white backdrop; the frame is grey; outside stays white.
    EXPECT_EQ(Darkness(screen, corner), 0);
    EXPECT_EQ(qGray(screen.pixel(corner + QPoint(100, 100))) < 255, true);
    EXPECT_EQ(Darkness(screen, corner + QPoint(-3, 90)), 0);
    EXPECT_EQ(screen.pixelColor(corner + QPoint(0, 90)), QColor(0x5F, 0x5F, 0x5F));
    EXPECT_GE(dialog.animation->FramesShown(), 2u);
}

TEST_F(ScreenTest, WithCompositorTheShadowFollowsTheDialogDraggedByItsBody) {
    Compositor compositor;
    ASSERT_TRUE(compositor.Started());
    ASSERT_TRUE(ProcessEventsUntil([] { return platform::ui::IsCompositorRunning(); }));
    DemoDialog dialog(backdrop.get());
    Show(dialog);
    ASSERT_NE(dialog.Shadow().ShadowWindow(), nullptr);
    EXPECT_TRUE(dialog.Shadow().IsShown());
    const QPoint start = dialog.pos();
    EXPECT_EQ(dialog.Shadow().ShadowWindow()->geometry(),
              QRect(start - QPoint(5, 5), dialog.size() + QSize(10, 10)));
    const QImage screen = Screenshot("dialog-with-compositor.png");
    ASSERT_FALSE(screen.isNull());
    const int middle = start.y() + dialog.height() / 2;
    // Outside the dialog's left edge the shadow darkens the white backdrop, fading outwards.
    const int near = Darkness(screen, {start.x() - 1, middle});
    const int far = Darkness(screen, {start.x() - 5, middle});
    EXPECT_GT(near, 20) << near;
    EXPECT_GT(near, far);
    EXPECT_EQ(Darkness(screen, {start.x() - 8, middle}), 0);
    EXPECT_GT(Darkness(screen, {start.x() + 100, start.y() + dialog.height() + 2}), 10);

    // Drag by the body with the real mouse.
    const QPoint grip = start + QPoint(150, 40);
    RunCommand("xdotool mousemove " + std::to_string(grip.x()) + " " + std::to_string(grip.y()) +
               " mousedown 1 sleep 0.2 mousemove " + std::to_string(grip.x() + 60) + " " +
               std::to_string(grip.y() + 30) + " sleep 0.2 mouseup 1");
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.pos() == start + QPoint(60, 30); }))
        << dialog.pos().x() << "," << dialog.pos().y();
    ProcessEventsUntil(
        [&] { return dialog.Shadow().ShadowWindow()->pos() == dialog.pos() - QPoint(5, 5); });
    EXPECT_EQ(dialog.Shadow().ShadowWindow()->pos(), dialog.pos() - QPoint(5, 5));
    ProcessEventsFor(300);
    Screenshot("dialog-dragged-with-compositor.png");

    dialog.hide();
    ProcessEventsFor(100);
    EXPECT_FALSE(dialog.Shadow().IsShown());
}

TEST_F(ScreenTest, ShadowComesAndGoesWithTheCompositorAndHidesWhenMinimised) {
    DemoDialog dialog(backdrop.get());
    Show(dialog);
    EXPECT_EQ(dialog.Shadow().ShadowWindow(), nullptr);
    {
        Compositor compositor;
        ASSERT_TRUE(compositor.Started());
        ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.Shadow().IsShown(); }, 5000));
        dialog.showMinimized();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog.Shadow().IsShown(); }));
        dialog.showNormal();
        ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.Shadow().IsShown(); }));
    }
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return dialog.Shadow().ShadowWindow() == nullptr; }, 5000));
}

TEST_F(ScreenTest, BalloonTipShowsBesideAButtonAndTheTrayNoticeIsANoOpWithoutTray) {
    DemoDialog dialog(backdrop.get());
    Show(dialog);
    QWidget* cancel = dialog.Control(1050);
    ASSERT_NE(cancel, nullptr);
    ShowBalloonTip(L"Pause Projection", cancel, &dialog, 3);
    ProcessEventsFor(300);
    Screenshot("balloon-tip.png");
    HideBalloonTip();
    EXPECT_FALSE(ShowTrayNotice(L"Skyvane", L"Projecting", 1000));
}

// The widget of the given Qt class shown on the screen, if any.
QWidget* VisibleTopLevel(const char* className) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits(className)) {
            return widget;
        }
    }
    return nullptr;
}

// A panel owning the notification area at the top right of the screen.
class TrayHost : public Peer {
public:
    TrayHost()
        : Peer({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                "120", "--height", "32", "--transparent", "false", "--tint", "0x404040"}) {}
    ~TrayHost() {
        Stop();
        ProcessEventsUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); });
    }
};

TEST_F(ScreenTest, TrayNoticeShowsOnARealTrayAndHidesAfterItsTimeOrWhenTold) {
    TrayHost tray;
    ASSERT_TRUE(tray.Started());
    ASSERT_TRUE(ProcessEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    // The panel announces its tray again as it settles, and Qt remakes its icons then.
    ProcessEventsFor(1000);

    // Shown for its time, then gone by itself; the icon stays in the tray.
    ASSERT_TRUE(ShowTrayNotice(L"Skyvane", L"Projecting to the projector.", 1500));
    ASSERT_TRUE(ProcessEventsUntil([] { return VisibleTopLevel("QBalloonTip") != nullptr; }));
    ProcessEventsFor(300);
    // Looked up after the wait: the icon's window is remade when the tray changes.
    QWidget* icon = VisibleTopLevel("QSystemTrayIconSys");
    ASSERT_NE(icon, nullptr);
    const QImage screen = Screenshot("tray-notice.png");
    ASSERT_FALSE(screen.isNull());
    const QRect iconArea(icon->mapToGlobal(QPoint(0, 0)), icon->size());
    EXPECT_TRUE(QRect(1366 - 120, 0, 120, 32).contains(iconArea))
        << iconArea.x() << "," << iconArea.y() << " " << iconArea.width() << "x"
        << iconArea.height();
    QWidget* balloon = VisibleTopLevel("QBalloonTip");
    ASSERT_NE(balloon, nullptr);
    // The balloon points at the icon from below, inside the screen.
    EXPECT_TRUE(QRect(0, 0, 1366, 768).contains(balloon->frameGeometry()));
    EXPECT_GE(balloon->y(), iconArea.top());
    EXPECT_GT(balloon->frameGeometry().bottom(), iconArea.bottom());
    ASSERT_TRUE(ProcessEventsUntil([] { return VisibleTopLevel("QBalloonTip") == nullptr; }));
    EXPECT_NE(VisibleTopLevel("QSystemTrayIconSys"), nullptr);

    // A long notice is taken down when told, icon and all.
    ASSERT_TRUE(ShowTrayNotice(L"Skyvane", L"Projection paused.", 60000));
    ASSERT_TRUE(ProcessEventsUntil([] { return VisibleTopLevel("QBalloonTip") != nullptr; }));
    HideTrayNotice();
    ASSERT_TRUE(ProcessEventsUntil([] {
        return VisibleTopLevel("QBalloonTip") == nullptr &&
               VisibleTopLevel("QSystemTrayIconSys") == nullptr;
    }));
    Screenshot("tray-notice-hidden.png");
}

}  // namespace
}  // namespace tavex::pathwick::view
