// Runs the copy flow with the Qt dialogs on a virtual X display, saves a screenshot of the
// folder prompt and of the question in German and Japanese, and answers them.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <set>

#include "platform/shell/WideText.h"
#include "platform/ui/QtDialogs.h"
#include "tests/support/XvfbServer.h"
#include "tests/vandock/Medium.h"
#include "vandock/CopyFlow.h"
#include "vandock/StringTable.h"

namespace tavex::vandock {
namespace {

namespace fs = std::filesystem;
using platform::shell::Utf8FromWide;

// Number of different colours inside a rectangle of the image.
size_t ColoursIn(const QImage& image, const QRect& area) {
    std::set<QRgb> colours;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size();
}

// Watches for the flow's modal dialogs: once one has been up for a while, saves a
// screenshot of the whole screen under the dialog's name and answers it.
class DialogDriver {
public:
    DialogDriver(std::string language, fs::path target, bool createShortcut)
        : m_language(std::move(language)),
          m_target(std::move(target)),
          m_createShortcut(createShortcut) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(50);
    }

    std::vector<std::string> shots;   // files saved, in order
    std::vector<std::wstring> texts;  // prompt, then question, as the dialogs show them

private:
    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        if (modal != m_current) {
            m_current = modal;
            m_ticks = 0;
            return;
        }
        // Give it time to be drawn; a busy machine gets more ticks until it shows.
        ++m_ticks;
        if (m_ticks < kFirstShotTick) {
            return;
        }
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const bool drawn = ColoursIn(screen, modal->frameGeometry()) > 8;
        if (!drawn && m_ticks < kLastShotTick) {
            return;
        }
        EXPECT_TRUE(drawn) << "the dialog never showed on the screen";
        m_current = nullptr;
        if (auto* chooser = dynamic_cast<platform::ui::CFolderChooserDialog*>(modal)) {
            texts.push_back(chooser->ControlAs<QLabel>(chooser->kPrompt)->text().toStdWString());
            Save(screen, "prompt");
            auto* files = chooser->ControlAs<QFileDialog>(chooser->kChooser);
            // As a user does: go into the folder, then Choose.
            files->setDirectory(QString::fromStdString(m_target.native()));
            static_cast<QDialog*>(files)->accept();
        } else if (auto* box = dynamic_cast<QMessageBox*>(modal)) {
            texts.push_back(box->text().toStdWString());
            Save(screen, "question");
            box->button(m_createShortcut ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        } else {
            ADD_FAILURE() << "unexpected dialog";
            modal->close();
        }
    }

    void Save(const QImage& screen, const std::string& what) {
        const fs::path file =
            fs::path(VANDOCK_SCREENSHOT_DIR) / ("vandock_" + m_language + "_" + what + ".png");
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(screen.save(QString::fromStdString(file.native()), "PNG")) << file;
        shots.push_back(file.filename().native());
    }

    static constexpr int kFirstShotTick = 15;  // 50 ms each
    static constexpr int kLastShotTick = 600;

    std::string m_language;
    fs::path m_target;
    bool m_createShortcut;
    QTimer m_timer;
    QWidget* m_current = nullptr;
    int m_ticks = 0;
};

TEST(VandockScreens, PromptAndQuestionInGermanAndJapanese) {
    const skvtest::XvfbServer xvfb;
    test::ScopedEnv display("DISPLAY", xvfb.Display());
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", skvtest::kNoSessionBus);
    test::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");

    test::Medium medium;
    const auto env = medium.Environment();
    platform::ui::CQtDialogs dialogs(Utf8FromWide(LoadVandockString(kIdTitle, 100)));
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
        << "no Japanese font installed";
    platform::shell::CLinuxShell shell;

    struct Case {
        std::string language;
        std::wstring program;
        bool createShortcut;
        fs::path made;  // what the copy makes in the target
        fs::path shortcut;
    };
    const Case cases[] = {
        {"DE", L"/SK", true, "Skyvane", "Skyvane.desktop"},
        {"JP", L"/SL", false, "TAVEX Slidepress Kelda", "Slidepress.desktop"},
    };
    for (const auto& c : cases) {
        ProgramState state;
        ASSERT_TRUE(ParseSwitches(
            {L"vandock", c.program, L"/" + std::wstring(c.language.begin(), c.language.end())},
            state));
        const fs::path target = medium.root() / ("target " + c.language);
        fs::create_directories(target);
        DialogDriver driver(c.language, target, c.createShortcut);

        RunCopyFlow(state, platform::shell::WideFromPath(medium.tools()), dialogs, shell);

        EXPECT_EQ(driver.shots,
                  (std::vector<std::string>{"vandock_" + c.language + "_prompt.png",
                                            "vandock_" + c.language + "_question.png"}));
        EXPECT_EQ(driver.texts, (std::vector<std::wstring>{LoadVandockString(state.promptId),
                                                           LoadVandockString(state.questionId)}));
        EXPECT_TRUE(fs::exists(target / c.made)) << c.language;
        EXPECT_EQ(fs::exists(medium.desktop() / c.shortcut), c.createShortcut) << c.language;
    }
}

}  // namespace
}  // namespace tavex::vandock
