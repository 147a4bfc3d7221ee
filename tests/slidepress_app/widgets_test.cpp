// The program's widgets and dialogs offscreen, driven with Qt's test events: the filtering
// edits, the progress dialog, the main dialog's runs over fakes and the destination dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/office/FakeOffice.h"
#include "platform/process/FakeProcessRunner.h"
#include "platform/transfer/CurlFtp.h"
#include "platform/transfer/FakeTransfer.h"
#include "platform/ui/QtTranslations.h"
#include "slidepress/TextConvert.h"
#include "slidepress/app/ConnectProfileDlg.h"
#include "slidepress/app/DestinationModels.h"
#include "slidepress/app/FilteredEdit.h"
#include "slidepress/app/Language.h"
#include "slidepress/app/ProcessingDlg.h"
#include "slidepress/app/SlidepressDlg.h"
#include "slidepress/app/Strings.h"
#include "tests/slidepress/SilentFtpPeer.h"
#include "tests/slidepress/TestSupport.h"
#include "tests/slidepress_app/QtTestEnvironment.h"

namespace slidepress::app {
namespace {

namespace fs = std::filesystem;
using slidepress::test::TempDir;
using slidepress::test::WriteAll;

[[maybe_unused]] auto* const g_qt = ::testing::AddGlobalTestEnvironment(new test::QtEnvironment);

// Counts beeps while it lives.
class BeepCounter {
public:
    BeepCounter() {
        CFilteredEdit::SetBeeper([this] { ++beeps; });
    }
    ~BeepCounter() { CFilteredEdit::SetBeeper(nullptr); }
    int beeps = 0;
};

struct ShownMessage {
    std::wstring text;
    MessageIcon icon;
    std::wstring caption;
    bool operator==(const ShownMessage&) const = default;
};

void PrintTo(const ShownMessage& m, std::ostream* out) {
    *out << (m.icon == MessageIcon::eError ? "error " : "information ") << ToNarrow(m.text) << " | "
         << ToNarrow(m.caption);
}

// Types the text character by character, as key presses carrying it.
void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

class RecordingMessages : public IMessageBoxes {
public:
    void Show(QWidget*, const std::wstring& text, MessageIcon icon,
              const std::wstring& caption) override {
        shown.push_back({text, icon, caption});
    }
    std::vector<ShownMessage> shown;
};

class ScriptedChoosers : public IFileChoosers {
public:
    std::optional<std::wstring> ChooseSourceFile(QWidget*, const std::wstring&) override {
        ++sourceCalls;
        return source;
    }
    std::optional<std::wstring> ChooseFolder(QWidget*, const std::wstring&) override {
        return folder;
    }
    std::optional<std::wstring> source;
    std::optional<std::wstring> folder;
    int sourceCalls = 0;
};

// Runs action on the next modal dialog that opens (checked every 20 ms).
void OnNextModal(std::function<void(QWidget*)> action, QWidget* notThis = nullptr) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action, notThis] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != notThis && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start(20);
}

TEST(ByteLimitEdit, TypingAndPastingStayWithin259Bytes) {
    BeepCounter counter;
    CByteLimitEdit edit;
    edit.SetLimit(259);
    edit.show();
    QTest::keyClicks(&edit, QString(259, u'a'));
    QTest::keyClick(&edit, Qt::Key_B);
    EXPECT_EQ(edit.text().size(), 259);
    EXPECT_EQ(counter.beeps, 0) << "the 260th character is refused without a beep";

    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    Type(&edit, QStringLiteral("\u00e9"));
    EXPECT_EQ(edit.text().size(), 258) << "two bytes fit in two";
    Type(&edit, QStringLiteral("\u00fc"));
    EXPECT_EQ(edit.text().size(), 258);
    EXPECT_EQ(counter.beeps, 1) << "two bytes do not fit in one";

    edit.clear();
    QApplication::clipboard()->setText(QString(300, u'x'));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QString());
    EXPECT_EQ(counter.beeps, 2) << "300 bytes pasted into an empty field";
    QApplication::clipboard()->setText(QString(259, u'y'));
    edit.FilteredPaste();
    EXPECT_EQ(edit.text(), QString(259, u'y'));
    EXPECT_EQ(counter.beeps, 2);
}

TEST(InputControlEdit, PasswordFieldTakesPrintableAsciiAndSpaces) {
    BeepCounter counter;
    CInputControlEdit edit;
    edit.SetSpacesAllowed(true);
    edit.show();
    Type(&edit, QStringLiteral("p\u00e9a s~"));
    EXPECT_EQ(edit.text(), QStringLiteral("pa s~"));
    QApplication::clipboard()->setText(QStringLiteral("x\u30d1y"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("pa s~")) << "refused whole";
    QApplication::clipboard()->setText(QStringLiteral(" ok!"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("pa s~ ok!"));
    EXPECT_EQ(counter.beeps, 0);
}

// Exposes the tick for the test.
class TickingProcessingDlg : public CProcessingDlg {
public:
    using CProcessingDlg::CProcessingDlg;
    void Tick() { OnTimer(kTimerId); }
};

TEST(ProcessingDialog, ClosesWhenTheWorkerEndedBeforeItWasShown) {
    std::atomic<bool> finished{true};
    CProcessingDlg dialog(finished);
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(QDialog::Rejected); });
    EXPECT_EQ(dialog.RunModal(), QDialog::Accepted);
}

TEST(ProcessingDialog, BarCyclesAndCancelWaitsForTheWorker) {
    std::atomic<bool> finished{false};
    TickingProcessingDlg dialog(finished);
    for (int i = 0; i < 99; ++i) {
        dialog.Tick();
    }
    EXPECT_EQ(dialog.Counter(), 99);
    dialog.Tick();
    EXPECT_EQ(dialog.Counter(), 0) << "after 99 it starts again";
    auto* cancel = dialog.ControlAs<QPushButton>(CProcessingDlg::kCancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("&Cancel"));
    int cancels = 0;
    dialog.SetOnCancel([&cancels] { ++cancels; });
    bool stillShownAfterCancel = false;
    OnNextModal([&](QWidget*) {
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QApplication::processEvents();
        stillShownAfterCancel = dialog.isVisible() && !cancel->isEnabled();
        // The worker ends a little later; its notice closes the dialog.
        QTimer::singleShot(100, &dialog, [&] {
            finished = true;
            dialog.NotifyFinished();
        });
    });
    QTimer::singleShot(10000, &dialog, [&dialog] { dialog.done(QDialog::Accepted); });  // guard
    EXPECT_EQ(dialog.RunModal(), QDialog::Rejected);
    EXPECT_TRUE(stillShownAfterCancel) << "open until the worker's notice";
    EXPECT_EQ(cancels, 1) << "Cancel and Escape ask once";
}

// Sets the locale variables for its life and puts them back.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* lang) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LANG", lang, 1);
    }
    ~ScopedLocale() {
        for (const auto& [name, value] : m_saved) {
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
    }

private:
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST(QtTranslations, QtsOwnFileDialogFollowsTheUiLanguage) {
    const struct {
        const char* lang;
        bool translated;
    } cases[] = {{"ja_JP.UTF-8", true},
                 {"de_DE.UTF-8", true},
                 {"en_US.UTF-8", false},
                 {"ko_KR.UTF-8", false}};
    for (const auto& c : cases) {
        ScopedLocale locale(c.lang);
        const tavex::platform::ui::CQtTranslations qtTexts(
            static_cast<std::uint16_t>(ChooseUiLanguage()));
        EXPECT_EQ(qtTexts.Installed(), c.translated) << c.lang;
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QAbstractButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        ASSERT_NE(cancel, nullptr);
        const QString text = QString(cancel->text()).remove(u'&');
        if (c.translated) {
            EXPECT_NE(text, QStringLiteral("Cancel")) << c.lang;
        } else {
            EXPECT_EQ(text, QStringLiteral("Cancel")) << c.lang;
        }
    }
}

class MainDialogTest : public ::testing::Test {
protected:
    explicit MainDialogTest(fs::path programFolder = SLIDEPRESS_OUTPUT_DIR) {
        fs::create_directories(m_dir / "tmp");
        m_dialog = std::make_unique<CSlidepressDlg>(
            SlidepressServices{m_platform, m_profiles, m_messages, m_choosers,
                               CHelpOpener(
                                   [this](const std::vector<std::string>& argv) {
                                       m_launched.push_back(argv);
                                       return true;
                                   },
                                   std::move(programFolder))});
    }
    template <class T>
    T* Get(int id) {
        return m_dialog->ControlAs<T>(id);
    }
    bool Enabled(int id) { return m_dialog->Control(id)->isEnabled(); }
    void SetSource(const fs::path& path) {
        Get<QLineEdit>(CSlidepressDlg::kSource)->setText(QString::fromStdString(path.string()));
    }
    void SetFolder(const fs::path& path) {
        m_choosers.folder = ToWide(path.string());
        m_dialog->OnBrowseFolder();
    }
    std::vector<std::wstring> Texts() const {
        std::vector<std::wstring> texts;
        for (const auto& m : m_messages.shown) {
            texts.push_back(m.text);
        }
        return texts;
    }

    TempDir m_dir;
    platform::office::FakeOffice m_office;
    platform::process::FakeProcessRunner m_processes;
    platform::transfer::FakeFtpServer m_server;
    platform::transfer::FakeFtpClient m_ftp{m_server};
    platform::transfer::FakeSmbClient m_smb;
    std::vector<std::string> m_opened;
    SlidepressPlatform m_platform{m_office,
                                  m_processes,
                                  m_ftp,
                                  m_smb,
                                  [this](const std::string& target) {
                                      m_opened.push_back(target);
                                      return true;
                                  },
                                  m_dir / "tmp"};
    ConnProfController m_profiles{
        ConnectProfile(m_dir / "Slidepress Server List.dat", ScrambleKey{})};
    RecordingMessages m_messages;
    ScriptedChoosers m_choosers;
    std::vector<std::vector<std::string>> m_launched;
    std::unique_ptr<CSlidepressDlg> m_dialog;
};

TEST_F(MainDialogTest, StartsInLocalModeWithWxgaAndAspectAndButtonsFollowTheFields) {
    EXPECT_TRUE(Get<QRadioButton>(CSlidepressDlg::kLocalPc)->isChecked());
    EXPECT_EQ(Get<QComboBox>(CSlidepressDlg::kResolution)->currentIndex(), 1);
    EXPECT_TRUE(Get<QCheckBox>(CSlidepressDlg::kKeepAspect)->isChecked());
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Slidepress"));
    EXPECT_FALSE(Enabled(CSlidepressDlg::kConvertSave));
    EXPECT_FALSE(Enabled(CSlidepressDlg::kDisplayFolder));
    EXPECT_FALSE(Enabled(CSlidepressDlg::kServerList));

    SetFolder(m_dir.path());
    EXPECT_TRUE(Enabled(CSlidepressDlg::kDisplayFolder));
    EXPECT_FALSE(Enabled(CSlidepressDlg::kConvertSave));
    m_choosers.source = L"/srv/deck.pptx";
    m_dialog->OnBrowseSource();
    EXPECT_TRUE(Enabled(CSlidepressDlg::kConvertSave));

    Get<QRadioButton>(CSlidepressDlg::kServer)->setChecked(true);
    EXPECT_FALSE(Enabled(CSlidepressDlg::kConvertSave)) << "no saved destinations";
    EXPECT_FALSE(Enabled(CSlidepressDlg::kLocalBrowse));
    EXPECT_TRUE(Enabled(CSlidepressDlg::kSettings));
}

TEST_F(MainDialogTest, OnePathLimitForTypingBrowseAndDropAndAMessageWhenOver) {
    BeepCounter counter;
    auto* source = Get<QLineEdit>(CSlidepressDlg::kSource);
    const int limit = static_cast<int>(CSlidepressDlg::kSourceByteLimit);
    ASSERT_GE(limit, 4095) << "the platform's path limit";
    const QString fits = QStringLiteral("/") + QString(limit - 1, u'p');
    const QString over = fits + QStringLiteral("p");
    // About 1300 Japanese characters fit (three bytes each).
    const QString japanese = QStringLiteral("/") + QString((limit - 1) / 3, u'\u30d1');
    const QString japaneseOver = japanese + QStringLiteral("\u30d1\u30d1");

    EXPECT_TRUE(m_dialog->DropSource(japanese));
    EXPECT_EQ(source->text(), japanese);
    EXPECT_TRUE(m_dialog->DropSource(fits));
    EXPECT_EQ(source->text(), fits);
    m_choosers.source = japanese.toStdWString();
    m_dialog->OnBrowseSource();
    EXPECT_EQ(source->text(), japanese);
    EXPECT_TRUE(m_messages.shown.empty());

    EXPECT_FALSE(m_dialog->DropSource(over));
    EXPECT_FALSE(m_dialog->DropSource(japaneseOver));
    m_choosers.source = over.toStdWString();
    m_dialog->OnBrowseSource();
    EXPECT_EQ(source->text(), japanese) << "left as it was, never cut";
    // Typing one more character, and pasting a path over the limit.
    source->setText(fits);
    source->setFocus();
    QTest::keyClick(source, Qt::Key_X);
    QApplication::processEvents();
    EXPECT_EQ(source->text(), fits);
    source->clear();
    QApplication::clipboard()->setText(over);
    QTest::keyClick(source, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(source->text(), QString());
    EXPECT_EQ(Texts(), std::vector<std::wstring>(5, L"Unable to open the file."));
    EXPECT_EQ(counter.beeps, 0);
}

TEST_F(MainDialogTest, ChecksBeforeTheRunShowTheirMessages) {
    WriteAll(m_dir / "deck.pps", "x");
    WriteAll(m_dir / "file", "x");
    SetFolder(m_dir.path());
    SetSource(m_dir / "deck.pps");
    m_dialog->OnConvertSave();
    SetSource(m_dir / "missing.PPTX");
    m_dialog->OnConvertSave();
    WriteAll(m_dir / "empty.pptx", "");
    SetSource(m_dir / "empty.pptx");
    m_dialog->OnConvertSave();
    WriteAll(m_dir / "deck.ppt", "x");
    SetSource(m_dir / "deck.ppt");
    SetFolder(m_dir / "file");
    m_dialog->OnConvertSave();
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                           L"A file with an unsupported format is specified.",
                           L"Unable to open the file.",
                           L"Unable to open the file.",
                           L"Unable to create a folder on the specified path.",
                       }));
    for (const auto& m : m_messages.shown) {
        EXPECT_EQ(m.icon, MessageIcon::eError);
        EXPECT_EQ(m.caption, L"Slidepress");
    }
    EXPECT_EQ(m_office.Record().created, 0) << "nothing started";
}

TEST_F(MainDialogTest, RunCopiesTheSlidesAndReportsSuccess) {
    WriteAll(m_dir / "Quarterly.pptx", "x");
    fs::create_directories(m_dir / "out");
    SetFolder(m_dir / "out");
    SetSource(m_dir / "Quarterly.pptx");
    Get<QComboBox>(CSlidepressDlg::kResolution)->setCurrentIndex(0);
    m_dialog->OnConvertSave();
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0], (ShownMessage{L"Succeeded to convert and save the file.",
                                                 MessageIcon::eInformation, L"Slidepress"}));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(slidepress::test::ReadAll(m_dir / "out" / "Quarterly" /
                                            ("slide" + std::to_string(i) + ".jpg")),
                  "slide " + std::to_string(i) + " 1024x768");
    }
}

TEST_F(MainDialogTest, CancelEndsTheRunWithoutAMessage) {
    WriteAll(m_dir / "deck.pptx", "x");
    fs::create_directories(m_dir / "out");
    SetFolder(m_dir / "out");
    SetSource(m_dir / "deck.pptx");
    std::atomic<bool> cancelled{false};
    m_office.beforeExport = [&cancelled](int) {
        for (int i = 0; i < 200 && !cancelled; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    OnNextModal(
        [&cancelled](QWidget* modal) {
            static_cast<CProcessingDlg*>(modal)
                ->ControlAs<QPushButton>(CProcessingDlg::kCancel)
                ->click();
            cancelled = true;
        },
        m_dialog.get());
    m_dialog->OnConvertSave();
    EXPECT_TRUE(m_messages.shown.empty());
    EXPECT_FALSE(fs::exists(m_dir / "out" / "deck"));
    EXPECT_LE(m_office.Record().exports.size(), 1u) << "stopped before the next slide";
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp")) << "temporary folder removed";
}

TEST_F(MainDialogTest, WaitAfterCancelKeepsTheUiThreadServingAndDropsClicks) {
    WriteAll(m_dir / "deck.pptx", "x");
    fs::create_directories(m_dir / "out");
    SetFolder(m_dir / "out");
    SetSource(m_dir / "deck.pptx");
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    // The program is slow to stop: after the cancel it still needs a moment.
    m_office.beforeExport = [this](int) {
        const std::atomic<bool>* cancel = m_office.CancelFlag();
        for (int i = 0; i < 1000 && !(cancel != nullptr && cancel->load()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    int ticksAtCancel = -1;
    m_choosers.source.reset();
    OnNextModal(
        [&](QWidget* modal) {
            QTest::mouseClick(static_cast<CProcessingDlg*>(modal)->Control(CProcessingDlg::kCancel),
                              Qt::LeftButton);
            ticker.start(10);
            ticksAtCancel = ticks;
            // A click on the main window meanwhile, through the window system, goes nowhere.
            QWidget* browse = m_dialog->Control(CSlidepressDlg::kSourceBrowse);
            QTest::mouseClick(m_dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              browse->mapTo(m_dialog.get(), browse->rect().center()));
        },
        m_dialog.get());
    const int browsesBefore = m_choosers.sourceCalls;
    m_dialog->OnConvertSave();
    const int ticksAfter = ticks;
    ticker.stop();
    QApplication::processEvents();
    EXPECT_GE(ticksAtCancel, 0);
    EXPECT_GT(ticksAfter, ticksAtCancel) << "the UI thread served its timer during the wait";
    EXPECT_TRUE(m_messages.shown.empty());
    EXPECT_EQ(m_choosers.sourceCalls, browsesBefore) << "no click replayed after the run";
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp"));
    QWidget* browse = m_dialog->Control(CSlidepressDlg::kSourceBrowse);
    QTest::mouseClick(m_dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      browse->mapTo(m_dialog.get(), browse->rect().center()));
    EXPECT_EQ(m_choosers.sourceCalls, browsesBefore + 1) << "the same click, once idle, works";
}

TEST_F(MainDialogTest, ServerRunSendsToTheSavedDestinationAndOpensIt) {
    ASSERT_TRUE(m_profiles.AddConnectProfile(
        {L"Lab", L"ftp://127.0.0.1/dir/", true, L"alice", L"s3 cret"}));
    // The list is read when the settings dialog closes.
    OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); }, m_dialog.get());
    m_dialog->OnSettings();
    Get<QRadioButton>(CSlidepressDlg::kServer)->setChecked(true);
    EXPECT_EQ(m_dialog->CurrentProfile().dispName, L"Lab");
    EXPECT_FALSE(Enabled(CSlidepressDlg::kConvertSave));
    EXPECT_TRUE(Enabled(CSlidepressDlg::kDisplayFolder));
    WriteAll(m_dir / "deck.pptx", "x");
    SetSource(m_dir / "deck.pptx");
    ASSERT_TRUE(Enabled(CSlidepressDlg::kConvertSave));
    m_server.folders.insert("/dir");
    m_dialog->OnConvertSave();
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Succeeded to convert and save the file."});
    EXPECT_EQ(m_server.files.count("/dir/deck/slide1.jpg"), 1u);
    m_dialog->OnDisplayFolder();
    EXPECT_EQ(m_opened, std::vector<std::string>{"ftp://alice@127.0.0.1/dir/"});
}

TEST_F(MainDialogTest, CancelDuringTheUploadToASilentServerEndsTheRunAtOnce) {
    using slidepress::test::SilentFtpPeer;
    using Clock = std::chrono::steady_clock;
    SilentFtpPeer peer(SilentFtpPeer::Silence::eFromTheStart);
    ASSERT_GT(peer.Port(), 0);
    ASSERT_TRUE(
        m_profiles.AddConnectProfile({L"Quiet", ToWide(peer.Url("/up/")), false, L"", L""}));
    // The real client with its 60 s time limits.
    platform::transfer::CurlFtpClient ftp;
    SlidepressPlatform platform{m_office, m_processes, ftp, m_smb, {}, m_dir / "tmp"};
    CSlidepressDlg dialog(SlidepressServices{
        platform, m_profiles, m_messages, m_choosers,
        CHelpOpener([](const std::vector<std::string>&) { return true; }, SLIDEPRESS_OUTPUT_DIR)});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* server = dialog.Control(CSlidepressDlg::kServer);
    QTest::mouseClick(server, Qt::LeftButton, {}, QPoint(6, server->height() / 2));  // its dot
    ASSERT_TRUE(dialog.ControlAs<QRadioButton>(CSlidepressDlg::kServer)->isChecked());
    ASSERT_EQ(dialog.CurrentProfile().dispName, L"Quiet");
    WriteAll(m_dir / "deck.pptx", "x");
    dialog.ControlAs<QLineEdit>(CSlidepressDlg::kSource)
        ->setText(QString::fromStdString((m_dir / "deck.pptx").string()));
    ASSERT_TRUE(dialog.Control(CSlidepressDlg::kConvertSave)->isEnabled());

    bool cancelEnabled = false;
    std::optional<Clock::time_point> clickedAt;
    OnNextModal(
        [&](QWidget* modal) {
            // Cancel is pressed once the upload has waited a moment on the server.
            auto* waiting = new QTimer(modal);
            QObject::connect(waiting, &QTimer::timeout, [&, modal, waiting] {
                if (peer.Accepted() == 0) {
                    return;
                }
                waiting->stop();
                QTimer::singleShot(300, modal, [&, modal] {
                    QWidget* cancel =
                        static_cast<CProcessingDlg*>(modal)->Control(CProcessingDlg::kCancel);
                    cancelEnabled = cancel->isEnabled();
                    clickedAt = Clock::now();
                    QTest::mouseClick(cancel, Qt::LeftButton);
                });
            });
            waiting->start(10);
        },
        &dialog);
    QTest::mouseClick(dialog.Control(CSlidepressDlg::kConvertSave), Qt::LeftButton);
    ASSERT_TRUE(clickedAt.has_value()) << "the run ended before the upload waited";
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *clickedAt);
    RecordProperty("cancel_to_idle_ms", static_cast<int>(took.count()));
    EXPECT_TRUE(cancelEnabled) << "Cancel can be pressed while the upload waits";
    EXPECT_LT(took, std::chrono::seconds(5)) << "a liveness bound far below the 60 s limits";
    EXPECT_TRUE(m_messages.shown.empty()) << "a cancelled run shows no message";
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp")) << "temporary folder removed";
}

TEST_F(MainDialogTest, HelpMenuOpensThePageOfTheUiLanguageBesideTheProgram) {
    ASSERT_FALSE(fs::exists("help")) << "the test runs in a folder without help pages";
    SetUiLanguage(1041);
    m_dialog->OnHelp();
    SetUiLanguage(kEnglish);
    ASSERT_EQ(m_launched.size(), 1u);
    EXPECT_EQ(m_launched[0],
              (std::vector<std::string>{"xdg-open",
                                        (fs::path(SLIDEPRESS_OUTPUT_DIR) / "help/slp_help_jpn.html")
                                            .lexically_normal()
                                            .string()}));
    EXPECT_TRUE(m_messages.shown.empty());
}

// A program folder without help pages.
class MainDialogWithoutHelpTest : public MainDialogTest {
protected:
    MainDialogWithoutHelpTest() : MainDialogTest(fs::path("/nonexistent-program-folder")) {}
};

TEST_F(MainDialogWithoutHelpTest, PageFoundNowhereShowsTheFailure) {
    m_dialog->OnHelp();
    EXPECT_TRUE(m_launched.empty()) << "nothing opened";
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0],
              (ShownMessage{L"Unable to open the file.", MessageIcon::eError, L"Slidepress"}));
}

class DestinationDialogTest : public ::testing::Test {
protected:
    TempDir m_dir;
    ConnProfController m_profiles{
        ConnectProfile(m_dir / "Slidepress Server List.dat", ScrambleKey{})};
    RecordingMessages m_messages;
    CConnectProfileDlg m_dialog{m_profiles, m_messages};
};

TEST_F(DestinationDialogTest, NewAtTheLimitShowsTheMessage) {
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(m_profiles.AddConnectProfile(
            {L"n" + std::to_wstring(i), L"ftp://h/", false, L"", L""}));
    }
    OnNextModal([this](QWidget*) {
        m_dialog.OnNew();
        m_dialog.accept();
    });
    EXPECT_EQ(m_dialog.Run(-1), -1);
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0].text,
              L"Unable to add any more destinations because the registration limit has been "
              L"reached.");
    EXPECT_EQ(m_messages.shown[0].icon, MessageIcon::eError);
}

TEST_F(DestinationDialogTest, NewEntryIsStoredAndSelectedOkFollowsCompleteness) {
    auto& edit = m_dialog.EditDialog();
    OnNextModal([this, &edit](QWidget*) {
        OnNextModal(
            [&edit](QWidget*) {
                auto* ok = edit.ControlAs<QPushButton>(CConProfEditDlg::kOk);
                EXPECT_FALSE(ok->isEnabled());
                edit.ControlAs<QLineEdit>(CConProfEditDlg::kDisplayName)->setText("Lab");
                edit.ControlAs<QLineEdit>(CConProfEditDlg::kSaveLocation)
                    ->setText("ftp://10.0.0.2/in/");
                EXPECT_TRUE(ok->isEnabled());
                EXPECT_FALSE(edit.Control(CConProfEditDlg::kUserName)->isEnabled());
                edit.ControlAs<QCheckBox>(CConProfEditDlg::kAuthentication)->setChecked(true);
                EXPECT_FALSE(ok->isEnabled()) << "a user name is needed";
                EXPECT_TRUE(edit.Control(CConProfEditDlg::kUserName)->isEnabled());
                QTest::keyClicks(edit.Control(CConProfEditDlg::kUserName), "bob");
                Type(edit.Control(CConProfEditDlg::kPassword), QStringLiteral("a b\u00e9c"));
                EXPECT_TRUE(ok->isEnabled());
                ok->click();
            },
            &m_dialog);
        m_dialog.OnNew();
        m_dialog.accept();
    });
    EXPECT_EQ(m_dialog.Run(-1), 0) << "the new entry is selected";
    ConnectProfileData stored;
    ASSERT_TRUE(m_profiles.GetConnectProfile(0, stored));
    EXPECT_EQ(stored, (ConnectProfileData{L"Lab", L"ftp://10.0.0.2/in/", true, L"bob", L"a bc"}));
    EXPECT_TRUE(m_messages.shown.empty());
}

TEST_F(DestinationDialogTest, PastesStopAtTheLineBreakAndTheSavedFieldsComeBackWhole) {
    BeepCounter counter;
    auto& edit = m_dialog.EditDialog();
    const struct {
        int control;
        QString pasted;
    } pastes[] = {
        {CConProfEditDlg::kDisplayName, QStringLiteral("Pasted name\nLIST:[0]")},
        {CConProfEditDlg::kSaveLocation, QStringLiteral("ftp://127.0.0.1/in/\r\n[ID]x")},
        {CConProfEditDlg::kUserName, QStringLiteral("al\tice\r")},
        {CConProfEditDlg::kPassword, QStringLiteral("pa ss\n")},
    };
    OnNextModal([&](QWidget*) {
        OnNextModal(
            [&](QWidget*) {
                edit.ControlAs<QCheckBox>(CConProfEditDlg::kAuthentication)->setChecked(true);
                for (const auto& paste : pastes) {
                    QApplication::clipboard()->setText(paste.pasted);
                    QWidget* field = edit.Control(paste.control);
                    field->setFocus();
                    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
                }
                auto* ok = edit.ControlAs<QPushButton>(CConProfEditDlg::kOk);
                EXPECT_TRUE(ok->isEnabled());
                QTest::mouseClick(ok, Qt::LeftButton);
            },
            &m_dialog);
        m_dialog.OnNew();
        m_dialog.accept();
    });
    EXPECT_EQ(m_dialog.Run(-1), 0);
    EXPECT_EQ(counter.beeps, 0);
    const ConnectProfileData expected{L"Pasted name", L"ftp://127.0.0.1/in/", true, L"alice",
                                      L"pa ss"};
    ConnProfController reread{ConnectProfile(m_dir / "Slidepress Server List.dat", ScrambleKey{})};
    ASSERT_TRUE(reread.Init());
    ASSERT_EQ(reread.GetProfileCount(), 1);
    ConnectProfileData stored;
    ASSERT_TRUE(reread.GetConnectProfile(0, stored));
    EXPECT_EQ(stored, expected);
}

TEST(DestinationRules, ControlCharactersMakeTheInputIncomplete) {
    const ConnectProfileData good{L"Lab", L"ftp://h/", true, L"bob", L""};
    EXPECT_TRUE(IsProfileInputComplete(good));
    for (std::wstring ConnectProfileData::*field :
         {&ConnectProfileData::dispName, &ConnectProfileData::destination,
          &ConnectProfileData::userName, &ConnectProfileData::password}) {
        ConnectProfileData bad = good;
        bad.*field += L"\n";
        EXPECT_FALSE(IsProfileInputComplete(bad));
    }
    EXPECT_EQ(SingleLinePaste(L"a\tb\r\nc"), L"ab");
    EXPECT_EQ(SingleLinePaste(L"\nrest"), L"");
}

TEST_F(DestinationDialogTest, CancelledEditChangesNothingAndDeleteClearsTheSelection) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_profiles.AddConnectProfile(
            {L"n" + std::to_wstring(i), L"ftp://h/", false, L"", L""}));
    }
    const std::string before = slidepress::test::ReadAll(m_dir / "Slidepress Server List.dat");
    auto& edit = m_dialog.EditDialog();
    OnNextModal([this, &edit](QWidget*) {
        auto* list = m_dialog.ControlAs<QListWidget>(CConnectProfileDlg::kList);
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_TRUE(m_dialog.Control(CConnectProfileDlg::kEdit)->isEnabled());
        OnNextModal(
            [&edit](QWidget*) {
                edit.ControlAs<QLineEdit>(CConProfEditDlg::kDisplayName)->setText("changed");
                edit.reject();
            },
            &m_dialog);
        m_dialog.OnEdit();
        EXPECT_EQ(list->item(1)->text(), QStringLiteral("n1"));
        m_dialog.OnDelete();
        EXPECT_EQ(list->count(), 2);
        EXPECT_FALSE(m_dialog.Control(CConnectProfileDlg::kEdit)->isEnabled());
        EXPECT_FALSE(m_dialog.Control(CConnectProfileDlg::kDelete)->isEnabled());
        m_dialog.accept();
    });
    EXPECT_EQ(m_dialog.Run(1), -1);
    EXPECT_EQ(m_profiles.GetProfileCount(), 2);
    EXPECT_NE(slidepress::test::ReadAll(m_dir / "Slidepress Server List.dat"), before);
    EXPECT_TRUE(m_messages.shown.empty());
}

}  // namespace
}  // namespace slidepress::app
