/*
 * Tests the UI platform layer and two picture controls against real Qt widgets and events:
 * closures posted to the UI thread under a liveness token, DPI scaling of drawn-dialog layouts,
 * shadow pixels and rounded window shapes, drawn-dialog keys, centring, drag and modal answers,
 * balloon tips, picture buttons, state pictures and bold heading fonts. Tests wait on the event
 * loop through ProcessEventsFor and ProcessEventsUntil rather than fixed sleeps. Three fixtures
 * undo global state in TearDown: the DPI override, queued modal answers and any shown balloon tip.
 * Without that, one test's setting would leak into the next.
 */
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "platform/ui/BalloonTip.h"
#include "platform/ui/DrawnDialog.h"
#include "platform/ui/ModalAnswers.h"
#include "platform/ui/ShadowPixels.h"
#include "platform/ui/UiThread.h"
#include "tests/view/QtTestEnvironment.h"
#include "view/PngResource.h"
#include "view/UiFonts.h"
#include "view/controls/GdipButton.h"
#include "view/controls/GdipPicture.h"

namespace tavex::platform::ui {
namespace {

using skvtest::ProcessEventsFor;
using skvtest::ProcessEventsUntil;

// ---- posts to the UI thread ----

TEST(UiThreadTest, PostsFromFourThreadsAllRunOnTheUiThreadInEachThreadsOrder) {
    // Four threads of 2500 posts each give 10000 closures, the total the wait below counts to.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2500;
    // One token covers every post and stays alive through the wait, so each of the 10000 closures
    // must run.
    CLivenessToken token;
    std::vector<std::vector<int>> seen(kThreads);
    // Atomic because a closure running off the UI thread could race with others; `seen` and `ran`
    // are plain and rely on every closure running on one thread.
    std::atomic<int> offThread{0};
    int ran = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // `t` and `i` are captured by value, so each closure records the index it had when
                // posted.
                PostToUiThread(token, [&, t, i] {
                    if (!IsUiThread()) {
                        ++offThread;
                    }
                    seen[static_cast<size_t>(t)].push_back(i);
                    ++ran;
                });
            }
        });
    }
    // This thread is blocked in join while posting goes on, so no closure runs here until the wait
    // below pumps events.
    for (auto& thread : threads) {
        thread.join();
    }
    // An explicit, longer wait limit is passed because ten thousand closures must drain.
    ASSERT_TRUE(ProcessEventsUntil([&] { return ran == kThreads * kPerThread; }, 20000));
    EXPECT_EQ(offThread.load(), 0);
    for (const auto& numbers : seen) {
        ASSERT_EQ(numbers.size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            // Position i holding i shows each thread's posts ran in the order that thread made
            // them; order across threads is not checked.
            ASSERT_EQ(numbers[static_cast<size_t>(i)], i);
        }
    }
}

TEST(UiThreadTest, NothingRunsAfterItsWindowIsGone) {
    // Stands in for a window: the token's lifetime is the window's lifetime.
    struct Window {
        CLivenessToken token;
    };
    auto window = std::make_unique<Window>();
    int ran = 0;
    // The post is queued from another thread while the token is alive; join makes sure it is
    // queued before the reset.
    std::thread([&] { PostToUiThread(window->token, [&] { ++ran; }); }).join();
    window.reset();  // the window goes before the UI thread gets to the post
    // The marker post goes in after the first one, so once it has run the test counts on the
    // earlier post having been reached and dropped.
    CLivenessToken alive;
    bool marker = false;
    PostToUiThread(alive, [&] { marker = true; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return marker; }));
    EXPECT_EQ(ran, 0);
}

// ---- DPI scaling ----

class DpiTest : public ::testing::Test {
protected:
    // Resets the DPI override with 0 so a DPI set here does not carry into later tests.
    void TearDown() override { SetScreenDpiForTesting(0); }

    // A 354 x 186 dialog with one label at {9, 3, 330, 18}.
    static QLabel* PlaceLabel(CDrawnDialog& dialog) {
        // The background's size becomes the dialog's size: 354 x 186 unscaled.
        QPixmap background(354, 186);
        background.fill(Qt::white);
        dialog.SetBackground(background);
        auto* label = new QLabel("x", &dialog);
        // The label is registered under an ID; ControlRect reads a control's scaled rectangle back
        // by the same kind of ID, as with 1050 below.
        dialog.PlaceControl(1079, label, {9, 3, 330, 18});
        return label;
    }
};

TEST_F(DpiTest, RectanglesScaleByTruncationAndAgainWhenScaledTwice) {
    struct Case {
        int dpi;
        LayoutRect once;
        LayoutRect twice;
    };
    // Factors truncate: at 144 (x1.5) 11 becomes 16.5, then 16, and 330 becomes 495; scaled again,
    // 495 becomes 742.5, then 742. At 120 (x1.25) 11 becomes 13.75, then 13, and 13 becomes 16.25,
    // then 16. At 96 nothing moves.
    const Case cases[] = {
        {144, {16, 4, 495, 27}, {24, 6, 742, 40}},
        {120, {13, 3, 412, 22}, {16, 3, 515, 27}},
        {96, {11, 3, 330, 18}, {11, 3, 330, 18}},
    };
    for (const Case& c : cases) {
        SetScreenDpiForTesting(c.dpi);
        EXPECT_EQ(GetScreenDpi(), c.dpi);
        // The rectangle is scaled in place, so the second call scales the already scaled values.
        LayoutRect rect{11, 3, 330, 18};
        QWidget child;
        ScaleAndMoveWindow(rect, &child, GetDpiScaleFactor());
        EXPECT_EQ(rect, c.once) << c.dpi;
        EXPECT_EQ(child.geometry(), QRect(c.once.x, c.once.y, c.once.w, c.once.h));
        ScaleAndMoveWindow(rect, &child, GetDpiScaleFactor());
        EXPECT_EQ(rect, c.twice) << c.dpi;
    }
}

// A screen whose DPI cannot be read must not scale the dialogs to nothing: it counts as 96
// until a reading succeeds, and that reading is then kept.
TEST_F(DpiTest, AnUnreadableScreenCountsAs96UntilItCanBeRead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative, NaN and an absurdly large reading all count as unreadable.
    for (const double unreadable : {0.0, -1.0, nan, 1e9}) {
        double reading = unreadable;
        // The reader captures `reading` by reference, so later assignments change what the next
        // read returns.
        SetScreenDpiReaderForTesting([&reading] { return reading; });
        CDrawnDialog dialog;
        QLabel* label = PlaceLabel(dialog);
        dialog.ScaleLayout();
        // At the fallback of 96 the factor is 1.0, so the dialog and label keep their unscaled
        // geometry.
        EXPECT_EQ(dialog.size(), QSize(354, 186)) << unreadable;
        EXPECT_EQ(label->geometry(), QRect(9, 3, 330, 18)) << unreadable;
        EXPECT_EQ(GetScreenDpi(), 96) << unreadable;
        EXPECT_EQ(GetDpiScaleFactor(), 1.0) << unreadable;
        reading = 144.0;
        EXPECT_EQ(GetScreenDpi(), 144) << unreadable;
        reading = 0.0;
        // Each loop pass installs a new reader and again expects 96, so installing a reader must
        // drop the kept 144.
        EXPECT_EQ(GetScreenDpi(), 144) << unreadable;  // measured once, then kept
    }
}

TEST_F(DpiTest, ScaleLayoutTouchesNothingAt96AndEverythingOnceAbove) {
    for (const int dpi : {96, 144}) {
        SetScreenDpiForTesting(dpi);
        CDrawnDialog dialog;
        QLabel* label = PlaceLabel(dialog);
        auto* button = new CGdipButton(&dialog);
        QImage face(105, 20, QImage::Format_ARGB32);
        face.fill(Qt::gray);
        button->SetImage(ButtonImage::eStandard, face);
        dialog.PlaceControl(1050, button, {240, 159, 105, 20});
        dialog.ScaleLayout();
        if (dpi == 96) {
            EXPECT_EQ(dialog.size(), QSize(354, 186));
            EXPECT_EQ(label->geometry(), QRect(9, 3, 330, 18));
            EXPECT_EQ(button->Looks().standardNormal.size(), QSize(105, 20));
        } else {
            // At 144: 354 x 186 becomes 531 x 279; the button's {240, 159, 105, 20} becomes {360,
            // 238.5, 157.5, 30}, truncated to {360, 238, 157, 30}. Its face image is rescaled to
            // the same 157 x 30.
            EXPECT_EQ(dialog.size(), QSize(531, 279));
            EXPECT_EQ(dialog.Background().size(), QSize(531, 279));
            EXPECT_EQ(label->geometry(), QRect(13, 4, 495, 27));
            EXPECT_EQ((*dialog.ControlRect(1050)), (LayoutRect{360, 238, 157, 30}));
            EXPECT_EQ(button->Looks().standardNormal.size(), QSize(157, 30));
        }
    }
}

// ---- the shadow's pixels ----

int AlphaAt(const ShadowPixels& shadow, int x, int y) {
    // The alpha is the top byte of the 32-bit ARGB pixel.
    return static_cast<int>(shadow.At(x, y) >> 24);
}

TEST(ShadowPixelsTest, DialogShadowFadesOverFivePixelsAndLeavesTheDialogClear) {
    const int w = 100;
    const int h = 60;
    const ShadowPixels shadow =
        MakeShadow(OutlineOf(QRegion(), w, h), w, h, DialogShadowParameters());
    // The shadow adds a 5-pixel band on every side: 100 + 10 by 60 + 10.
    ASSERT_EQ(shadow.width, 110);
    ASSERT_EQ(shadow.height, 70);
    // Distances 10 to 6 from the nearest stamp on the eroded outline, i.e. 5 to 1 pixels
    // outside the dialog: kernel alphas 13, 27, 40, 54, 68.
    const std::vector<int> series = {13, 27, 40, 54, 68};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(AlphaAt(shadow, i, 35), series[static_cast<size_t>(i)]) << "left " << i;
        EXPECT_EQ(AlphaAt(shadow, 109 - i, 35), series[static_cast<size_t>(i)]) << "right " << i;
        EXPECT_EQ(AlphaAt(shadow, 55, i), series[static_cast<size_t>(i)]) << "top " << i;
        EXPECT_EQ(AlphaAt(shadow, 55, 69 - i), series[static_cast<size_t>(i)]) << "bottom " << i;
    }
    // The inner 100 x 60 area, offset by the 5-pixel band, must be fully transparent.
    for (int y = 5; y < 65; ++y) {
        for (int x = 5; x < 105; ++x) {
            // ASSERT stops at the first uncleared pixel rather than reporting thousands.
            ASSERT_EQ(shadow.At(x, y), 0u) << x << "," << y;
        }
    }
    // Corner: nearest stamp (10, 10) at distance sqrt(72).
    EXPECT_EQ(AlphaAt(shadow, 4, 4), 34);
    // Black stays black: the colour bytes of a premultiplied black pixel are 0.
    EXPECT_EQ(shadow.At(0, 35) & 0xFFFFFFu, 0u);
}

TEST(ShadowPixelsTest, PixelsArePremultipliedByTheirAlpha) {
    ShadowParameters p;
    p.red = 255;
    p.green = 128;
    // Alpha 150 scales each channel by 150/255: red 255 gives 150 (0x96), green 128 gives 75.3,
    // then 75 (0x4B), blue 0; packed as alpha, red, green, blue.
    EXPECT_EQ(PremultipliedPixel(150, p), 0x96964B00u);
    EXPECT_EQ(PremultipliedPixel(0, p), 0u);
    EXPECT_EQ(PremultipliedPixel(255, p), 0xFFFF8000u);
}

TEST(WindowShapeTest, RoundedRegionCutsTheCornersAndTheFrameFollowsIt) {
    const QRegion region = RoundedWindowRegion(100, 60);
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_FALSE(region.contains(QPoint(99, 59)));
    // Corner cut: row 0 starts at x = 3, which the outline reports as start 3 and end 97.
    EXPECT_FALSE(region.contains(QPoint(2, 0)));
    EXPECT_TRUE(region.contains(QPoint(3, 0)));
    EXPECT_TRUE(region.contains(QPoint(0, 5)));
    EXPECT_TRUE(region.contains(QPoint(50, 30)));
    const auto outline = OutlineOf(region, 100, 60);
    EXPECT_EQ(outline[0].start, 3);
    EXPECT_EQ(outline[0].end, 97);
    EXPECT_EQ(outline[30].start, 0);
    // The frame is a one-pixel border: (50, 0) is on it, (50, 1) is not.
    const QRegion frame = RegionFrame(region);
    EXPECT_TRUE(frame.contains(QPoint(50, 0)));
    EXPECT_TRUE(frame.contains(QPoint(0, 30)));
    EXPECT_TRUE(frame.contains(QPoint(99, 30)));
    EXPECT_FALSE(frame.contains(QPoint(50, 1)));
    // The shadow's hole follows the shape: a cut corner is shadowed, not clear.
    const ShadowPixels shadow = MakeShadow(outline, 100, 60, DialogShadowParameters());
    // In shadow space the dialog sits 5 pixels in, so (5, 5) is the dialog's cut corner (0, 0) and
    // gets shadow, while (8, 5) is dialog pixel (3, 0) inside the shape and stays clear.
    EXPECT_GT(AlphaAt(shadow, 5, 5), 0);
    EXPECT_EQ(AlphaAt(shadow, 8, 5), 0);
}

// ---- drawn dialogs: keys, drag, modal answers ----

void SendKey(QWidget* target, int key, const QString& text = {}) {
    // Press and release go straight to the target, bypassing focus, and are handled before
    // sendEvent returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

class DialogTest : public ::testing::Test {
protected:
    // Answers and actions are global; clearing them keeps one a test left unused from answering
    // the next test's dialog.
    void TearDown() override { CModalAnswers::Clear(); }
};

TEST_F(DialogTest, EscapeClosesNothingAndEnterFollowsTheDialogsRule) {
    struct Case {
        CDrawnDialog::EnterRule rule;
        int expected;
    };
    // Under eDefault, Return clicks the default OK, which accepts and hides the dialog, so
    // done(42) is skipped. Under eSwallow, Return does nothing and the action ends the run with
    // 42, so 42 proves Enter was swallowed.
    for (const Case c : {Case{CDrawnDialog::EnterRule::eDefault, QDialog::Accepted},
                         Case{CDrawnDialog::EnterRule::eSwallow, 42}}) {
        CDrawnDialog dialog;
        dialog.SetEnterRule(c.rule);
        auto* ok = new QPushButton("OK", &dialog);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        // The action runs against the dialog once RunModal has shown it.
        CModalAnswers::SetNextAction([](QDialog& shown) {
            SendKey(&shown, Qt::Key_Escape);
            EXPECT_TRUE(shown.isVisible());
            SendKey(&shown, Qt::Key_Return);
            if (shown.isVisible()) {
                shown.done(42);
            }
        });
        EXPECT_EQ(dialog.RunModal(), c.expected);
    }
}

TEST_F(DialogTest, CentresOverAShownOwnerAndOverTheScreenWhileTheOwnerIsHidden) {
    QWidget owner;
    owner.setGeometry(10, 20, 400, 300);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Hidden first, so the dialog centres on the screen's available area; then over the owner's
    // frame.
    for (const bool ownerShown : {false, true}) {
        SCOPED_TRACE(ownerShown ? "owner shown" : "owner hidden");
        owner.setVisible(ownerShown);
        CDrawnDialog dialog(&owner);
        dialog.resize(100, 60);
        dialog.CenterDialogWithShadow(&owner);
        // CenterDialogWithShadow shows the dialog; the wait lets the window system place it before
        // the geometry is read.
        ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.isVisible(); }));
        const QRect area = ownerShown ? owner.frameGeometry() : screen;
        EXPECT_EQ(dialog.frameGeometry().center(), area.center());
        dialog.hide();
    }
}

TEST_F(DialogTest, AnswersGivenBeforehandEndModalRunsAndMessageBoxes) {
    CDrawnDialog dialog;
    // A preset answer ends RunModal with it, without any input.
    CModalAnswers::SetNextAnswer(QDialog::Accepted);
    EXPECT_EQ(dialog.RunModal(), QDialog::Accepted);
    CModalAnswers::SetNextAnswer(QMessageBox::No);
    EXPECT_EQ(CMessageBox::Show(nullptr, L"Go on?", L"Skyvane", QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::Question),
              QMessageBox::No);
    // Answered message boxes record their text; HasNext false shows each answer is taken once.
    EXPECT_EQ(CModalAnswers::AnsweredTexts(), std::vector<std::wstring>{L"Go on?"});
    EXPECT_FALSE(CModalAnswers::HasNext());
}

TEST_F(DialogTest, DragMovesTheDialogAndSnapsBackWhenAnotherWindowTakesOver) {
    CDrawnDialog dialog;
    QPixmap background(200, 100);
    background.fill(Qt::white);
    dialog.SetBackground(background);
    dialog.move(100, 100);
    dialog.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.isVisible(); }));
    const QPoint start = dialog.pos();
    // Builds events in global coordinates and converts them to the dialog's local ones, as a real
    // press would carry both.
    const auto mouse = [&](QEvent::Type type, QPoint global, Qt::MouseButton button,
                           Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(dialog.mapFromGlobal(global)), QPointF(global), button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &event);
    };
    const QPoint grip = start + QPoint(20, 20);
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(dialog.IsDragging());
    mouse(QEvent::MouseMove, grip + QPoint(30, 15), Qt::NoButton, Qt::LeftButton);
    // The dialog moves by the mouse's delta: the grip moved by (30, 15), so the dialog does too.
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 15));
    mouse(QEvent::MouseButtonRelease, grip + QPoint(30, 15), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(dialog.IsDragging());
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 15));

    // A second drag cut off by another window puts the dialog back where it began.
    const QPoint second = dialog.pos();
    mouse(QEvent::MouseButtonPress, second + QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, second + QPoint(60, 40), Qt::NoButton, Qt::LeftButton);
    // Press at +10,+10 and move to +60,+40 is a delta of (50, 30).
    EXPECT_EQ(dialog.pos(), second + QPoint(50, 30));
    QWidget other;
    other.show();
    // Activating another window mid-drag ends the drag and returns the dialog to where this drag
    // began, not to the first start.
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog.IsDragging(); }));
    EXPECT_EQ(dialog.pos(), second);
}

// ---- balloon tip ----

class KeyRecorder : public QWidget {
public:
    // Records each key that reaches the anchor, showing whether the tip let it through.
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

class BalloonTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner.resize(200, 100);
        owner.show();
        anchor = new KeyRecorder;
        anchor->setParent(&owner);
        anchor->setGeometry(10, 10, 50, 20);
        anchor->show();
    }
    // The tip is shown and hidden through free functions, so its state outlives a test unless
    // hidden here.
    void TearDown() override { HideBalloonTip(); }
    QWidget owner;
    KeyRecorder* anchor = nullptr;
};

TEST_F(BalloonTipTest, KeysThatCloseItAreSwallowedOthersPassFirst) {
    struct Case {
        int key;
        QString text;
        bool reachesWindow;
        bool closes;
    };
    // Escape, Tab, Return, arrows and function keys close the tip and are swallowed; a printable
    // key closes it yet still reaches the window; Shift alone passes and leaves it open.
    const Case cases[] = {
        {Qt::Key_Escape, {}, false, true}, {Qt::Key_Tab, {}, false, true},
        {Qt::Key_Return, {}, false, true}, {Qt::Key_Left, {}, false, true},
        {Qt::Key_F5, {}, false, true},     {Qt::Key_A, "a", true, true},
        {Qt::Key_Shift, {}, true, false},
    };
    for (const Case& c : cases) {
        anchor->keys.clear();
        ShowBalloonTip(L"Pause Projection", anchor, &owner, 0);
        ASSERT_TRUE(IsBalloonTipShown());
        ASSERT_NE(BalloonTipWindow(), nullptr);
        EXPECT_TRUE(BalloonTipWindow()->isVisible());
        SendKey(anchor, c.key, c.text);
        // A short pump lets a queued close take effect before the checks.
        ProcessEventsFor(20);
        EXPECT_EQ(!anchor->keys.empty(), c.reachesWindow) << c.key;
        EXPECT_EQ(IsBalloonTipShown(), !c.closes) << c.key;
        HideBalloonTip();
    }
}

TEST_F(BalloonTipTest, ClosesOnAMousePressOrAfterItsTimeOut) {
    ShowBalloonTip(L"Resume Projection", anchor, &owner, 0);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                      QPointF(anchor->mapToGlobal(QPoint(5, 5))), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(anchor, &press);
    ProcessEventsFor(20);
    EXPECT_FALSE(IsBalloonTipShown());

    // With 1 as the last argument, the tip is still up after a short pump, then closes by itself
    // within the longer wait.
    ShowBalloonTip(L"Resume Projection", anchor, &owner, 1);
    ProcessEventsFor(300);
    EXPECT_TRUE(IsBalloonTipShown());
    EXPECT_TRUE(ProcessEventsUntil([] { return !IsBalloonTipShown(); }, 3000));
}

TEST_F(BalloonTipTest, NothingWithoutTextOrWindows) {
    // Empty text, a null anchor or a null owner each show nothing.
    ShowBalloonTip(L"", anchor, &owner, 0);
    EXPECT_FALSE(IsBalloonTipShown());
    ShowBalloonTip(L"x", nullptr, &owner, 0);
    EXPECT_FALSE(IsBalloonTipShown());
    ShowBalloonTip(L"x", anchor, nullptr, 0);
    EXPECT_FALSE(IsBalloonTipShown());
}

}  // namespace
}  // namespace tavex::platform::ui

namespace tavex::pathwick::view {
namespace {

// ---- picture buttons and pictures ----

QImage Solid(QSize size, QColor colour) {
    // ARGB32 keeps an alpha channel, which the pressed-look checks read.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Colour channels allow 1 for rounding in the derived looks; alpha must match exactly.
void ExpectNear(QRgb actual, QColor expected, const char* what) {
    EXPECT_NEAR(qRed(actual), expected.red(), 1) << what;
    EXPECT_NEAR(qGreen(actual), expected.green(), 1) << what;
    EXPECT_NEAR(qBlue(actual), expected.blue(), 1) << what;
    EXPECT_EQ(qAlpha(actual), expected.alpha()) << what;
}

TEST(GdipButtonTest, LooksWithoutHoverOrPressedImagesAreMadeFromTheStandardOne) {
    CGdipButton button;
    button.SetImage(ButtonImage::eStandard, Solid({20, 10}, QColor(100, 150, 200)));
    const ButtonLooks& looks = button.Looks();
    ExpectNear(looks.standardNormal.pixel(5, 5), QColor(100, 150, 200), "normal");
    // Hover: each colour 1.05 x value + 0.05.
    ExpectNear(looks.standardHover.pixel(5, 5), QColor(118, 170, 223), "hover");
    // Grey: 0.3 R + 0.59 G + 0.11 B.
    ExpectNear(looks.grey.pixel(5, 5), QColor(141, 141, 141), "grey");
    // Pressed: the image one pixel down and right.
    EXPECT_EQ(qAlpha(looks.standardPressed.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(looks.standardPressed.pixel(0, 5)), 0);
    EXPECT_EQ(qAlpha(looks.standardPressed.pixel(5, 0)), 0);
    ExpectNear(looks.standardPressed.pixel(1, 1), QColor(100, 150, 200), "pressed");
    // No alternate image was given, so no alternate look is built.
    EXPECT_TRUE(looks.alternateNormal.isNull());
}

TEST(GdipButtonTest, PressedFallsBackToTheHoverImageShifted) {
    CGdipButton withHover;
    withHover.SetImage(ButtonImage::eStandard, Solid({20, 10}, Qt::red));
    withHover.SetImage(ButtonImage::eStandardHover, Solid({20, 10}, Qt::green));
    ExpectNear(withHover.Looks().standardHover.pixel(0, 0), Qt::green, "hover image");
    // With a hover image but no pressed one, pressed is the hover image shifted by one pixel,
    // leaving row and column 0 transparent.
    ExpectNear(withHover.Looks().standardPressed.pixel(1, 1), Qt::green, "pressed from hover");
    EXPECT_EQ(qAlpha(withHover.Looks().standardPressed.pixel(0, 0)), 0);

    CGdipButton withPressed;
    withPressed.SetImage(ButtonImage::eStandard, Solid({20, 10}, Qt::red));
    withPressed.SetImage(ButtonImage::eStandardHover, Solid({20, 10}, Qt::green));
    withPressed.SetImage(ButtonImage::eStandardPressed, Solid({20, 10}, Qt::blue));
    // A pressed image given outright is used unshifted, so (0, 0) already shows blue.
    ExpectNear(withPressed.Looks().standardPressed.pixel(0, 0), Qt::blue, "pressed image");
}

TEST(GdipButtonTest, TheStateChoosesThePicture) {
    CGdipButton button;
    button.SetImage(ButtonImage::eStandard, Solid({20, 10}, Qt::red));
    button.SetImage(ButtonImage::eThird, Solid({20, 10}, Qt::yellow));
    const ButtonLooks& looks = button.Looks();
    EXPECT_EQ(&button.CurrentPicture(), &looks.standardNormal);
    button.ShowAlternateSet();  // no alternate image: ignored
    // ImageSet stays 0 because the alternate set has no image.
    EXPECT_EQ(button.ImageSet(), 0);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // The enter event alone switches to the hover look.
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(&button.CurrentPicture(), &looks.standardHover);
    button.setDown(true);
    EXPECT_EQ(&button.CurrentPicture(), &looks.standardPressed);
    button.EnableHoverPressLooks(false);
    // With hover and press looks off, even a down button shows the normal look.
    EXPECT_EQ(&button.CurrentPicture(), &looks.standardNormal);
    button.SetGreyLook(true);
    EXPECT_EQ(&button.CurrentPicture(), &looks.grey);
    button.SetGreyLook(false);
    button.ShowThirdSet();
    EXPECT_EQ(&button.CurrentPicture(), &looks.third);
    // Images changed after the looks are made change nothing.
    button.SetImage(ButtonImage::eStandard, Solid({20, 10}, Qt::blue));
    // Looks are built once, so a later SetImage leaves red in place.
    ExpectNear(button.Looks().standardNormal.pixel(3, 3), Qt::red, "prepared once");
}

TEST(GdipButtonTest, DoubleClickIsASecondClick) {
    CGdipButton button;
    button.SetImage(ButtonImage::eStandard, Solid({20, 10}, Qt::red));
    button.resize(20, 10);
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // The double-click event counts as a press, so press/release twice yields two clicks.
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(clicks, 2);
}

TEST(GdipButtonTest, CaptionIsDrawnInItsSetsColour) {
    CGdipButton button;
    button.SetImage(ButtonImage::eStandard, Solid({105, 20}, Qt::white));
    button.SetImage(ButtonImage::eAlternate, Solid({105, 20}, Qt::white));
    // The last argument picks the set: black for the standard look, red for the alternate one.
    button.SetCaption(L"Cancel", 1, L"Arial", 9, 0xFF000000, true);
    button.SetCaption(L"Cancel", 1, L"Arial", 9, 0xFFFF0000, false);
    const auto count = [](const QImage& image, auto predicate) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += predicate(image.pixel(x, y)) ? 1 : 0;
            }
        }
        return n;
    };
    const ButtonLooks& looks = button.Looks();
    // More than 10 dark pixels on white show the caption was drawn into the standard look itself.
    EXPECT_GT(count(looks.standardNormal, [](QRgb c) { return qGray(c) < 100; }), 10);
    EXPECT_GT(count(looks.alternateNormal, [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 100; }),
              10);
}

TEST(GdipPictureTest, AStateWithoutAnImageChangesNothing) {
    CGdipPicture picture;
    picture.SetStateImage(0, Solid({16, 16}, Qt::red));
    picture.SetStateImage(1, Solid({16, 16}, Qt::blue));
    // State 3 has no image, so the picture stays in state 0.
    picture.ShowState(3);
    EXPECT_EQ(picture.State(), 0);
    picture.ShowState(1);
    EXPECT_EQ(picture.State(), 1);
    EXPECT_EQ(picture.CurrentImage().pixelColor(0, 0), QColor(Qt::blue));
    picture.ShowState(0);
    EXPECT_EQ(picture.State(), 0);
}

TEST(UiFontTest, BoldHeadingUsesAnInstalledFaceForTheAskedName) {
    QLabel label("SETTINGS");
    // Given a name and a bold face name, the label gets a bold font whose first family is the
    // plain name.
    SetBoldControlFont({L"Arial", L"Arial Bold"}, &label);
    EXPECT_TRUE(label.font().bold());
    EXPECT_EQ(label.font().families().front(), "Arial");
    // QFontInfo checks the font actually resolved, not just the one asked for.
    const QFontInfo info(label.font());
    EXPECT_TRUE(info.bold());
    EXPECT_FALSE(info.family().isEmpty());
}

}  // namespace
}  // namespace tavex::pathwick::view
