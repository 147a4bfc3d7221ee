// The program's widgets and dialogs offscreen, driven with Qt's test events: the filtering
// edits, the progress dialog, the main dialog's runs over fakes and the destination dialogs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "platform/office/FakeOffice.h"
#include "platform/process/FakeProcessRunner.h"
#include "platform/transfer/CurlFtp.h"
#include "platform/transfer/FakeTransfer.h"
#include "platform/ui/QtTranslations.h"
#include "slidepress/TextConvert.h"
#include "slidepress/VellCrypt.h"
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

namespace slidepress {

// Lets GoogleTest print a whole destination record when an expectation on it fails. Lookup by
// argument type finds this overload because it sits in the record's own namespace. It prints every
// field as text, the password included, so a failure message shows the full record in hand.
void PrintTo(const ConnectProfileData& p, std::ostream* out) {
    *out << "{" << ToNarrow(p.dispName) << ", " << ToNarrow(p.destination) << ", "
         << (p.authentication ? "on" : "off") << ", " << ToNarrow(p.userName) << ", "
         << ToNarrow(p.password) << "}";
}

}  // namespace slidepress

namespace slidepress::app {
namespace {

namespace fs = std::filesystem;
using skvtest::TempDir;
using skvtest::WriteAll;

// Registers the Qt environment with GoogleTest during static initialisation, so that it is set up
// before the first test runs. GoogleTest takes ownership of the object. The pointer is kept only
// so that the call has somewhere to go.
[[maybe_unused]] auto* const g_qt = ::testing::AddGlobalTestEnvironment(new test::QtEnvironment);

// Counts beeps while it lives.
class BeepCounter {
public:
    // Installs a beeper that captures this object. Every beep from a filtered edit while the
    // counter lives therefore lands in its count.
    BeepCounter() {
        CFilteredEdit::SetBeeper([this] { ++beeps; });
    }
    // Resets the beeper to none, for every edit at once. A second counter alive at the same time
    // would be cut off by the first one's destruction, so each test keeps only one.
    ~BeepCounter() { CFilteredEdit::SetBeeper(nullptr); }
    // The number of beeps heard since construction. Tests compare it before and after an input to
    // tell a silent refusal from one with a beep.
    int beeps = 0;
};

// One message box as the program asked for it. The defaulted comparison checks text, icon and
// caption together, so whole lists of messages can be compared in one expectation.
struct ShownMessage {
    std::wstring text;
    MessageIcon icon;
    std::wstring caption;
    bool operator==(const ShownMessage&) const = default;
};

// Failure output for a message. Any icon other than eError is printed as "information", which is
// enough to tell the two kinds the tests use apart.
void PrintTo(const ShownMessage& m, std::ostream* out) {
    *out << (m.icon == MessageIcon::eError ? "error " : "information ") << ToNarrow(m.text) << " | "
         << ToNarrow(m.caption);
}

// Types the text character by character, as key presses carrying it.
void Type(QWidget* widget, const QString& text) {
    // Each character travels as the event's text under a fixed key code. Characters with no key of
    // their own, such as non-ASCII letters, therefore reach the widget's key handling as typed
    // text. Press and release are both sent, as for a real key.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Stands in for the message boxes: nothing modal opens, so a test never blocks on a message. Each
// request is appended in order for the test to compare afterwards.
class RecordingMessages : public IMessageBoxes {
public:
    void Show(QWidget*, const std::wstring& text, MessageIcon icon,
              const std::wstring& caption) override {
        shown.push_back({text, icon, caption});
    }
    std::vector<ShownMessage> shown;
};

// Stands in for the file choosers by returning preset answers. An empty optional is passed on
// unchanged. Only source choices are counted, which lets a test see whether a click on the source
// browse button reached the dialog.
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
    // The timer is created on the heap and polls until a visible modal widget appears that is not
    // notThis. It is stopped and queued for deletion before the action runs. An action that opens
    // a modal loop of its own would otherwise see this timer fire again inside that loop.
    auto* timer = new QTimer;
    // notThis skips a dialog that is already modal when the poll starts, so the action goes to the
    // window that opens next rather than to the one that was waiting.
    QObject::connect(timer, &QTimer::timeout, [timer, action, notThis] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != notThis && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    // Polls every 20 ms. Tests that expect a modal dialog register this before making the call
    // that opens it, because that call only returns once the dialog has closed.
    timer->start(20);
}

// Runs its steps one after the other, each once its dialog is the active modal window, while
// the test waits in a modal loop of the program. A step that opens another modal loop returns
// only when that loop ends; the next steps run inside it meanwhile.
class ModalScript {
public:
    // Steps run strictly in the order added. Each one waits until the active modal widget is the
    // very dialog given here, compared by address.
    void Add(QWidget* dialog, std::function<void()> action) {
        m_steps.emplace_back(dialog, std::move(action));
    }
    void Start() { Schedule(); }
    // True only when every step has run and no step gave up waiting. A test checks it after its
    // modal call returns to make sure the whole script was played.
    bool Finished() const { return m_steps.empty() && !m_stuck; }

private:
    // m_context is the receiver, so a poll still pending when the script is destroyed is dropped
    // rather than run on a dead object.
    void Schedule() {
        QTimer::singleShot(20, &m_context, [this] { Poll(); });
    }
    // Each poll either runs the front step, waits another 20 ms, or, once stuck, closes whatever
    // modal dialog is still open.
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // After a failure, one open dialog is rejected per poll until none is left. Each rejection
        // lets one nested modal loop return, and no poll is scheduled once nothing modal remains.
        if (m_stuck) {
            // Close what is still open so that the test ends.
            if (modal != nullptr) {
                static_cast<QDialog*>(modal)->done(QDialog::Rejected);
                Schedule();
            }
            return;
        }
        if (m_steps.empty()) {
            return;
        }
        // A step runs only when its own dialog is the active modal widget and visible. A dialog
        // that is modal but still being shown has to wait one more poll.
        if (modal != nullptr && modal == m_steps.front().first && modal->isVisible()) {
            auto action = std::move(m_steps.front().second);
            m_steps.pop_front();
            // The wait count restarts for each step, so the limit below applies to the wait for a
            // single dialog, not to the whole script.
            m_waits = 0;
            Schedule();  // before the action, which may open a modal loop of its own
            action();
            return;
        }
        // 500 polls of 20 ms give up after about 10 s without the expected dialog. The failure
        // names how many steps were left, and the script switches to closing dialogs so that the
        // test does not hang.
        if (++m_waits > 500) {
            ADD_FAILURE() << m_steps.size() << " steps left; the dialog they need never came";
            m_stuck = true;
        }
        Schedule();
    }

    QObject m_context;  // ends the pending polls with the script
    std::deque<std::pair<QWidget*, std::function<void()>>> m_steps;
    int m_waits = 0;
    bool m_stuck = false;
};

// A click on the entry of a list widget, where it is drawn.
void ClickRow(QListWidget* list, int row) {
    // The row is scrolled into view before its rectangle is taken. The click is sent to the
    // viewport, where a list widget receives its mouse input. A missing row fails the test and
    // returns at once.
    QListWidgetItem* item = list->item(row);
    ASSERT_NE(item, nullptr) << row;
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(item).center());
}

// Replaces a field's text as the user does: select all, then type.
void Retype(QWidget* field, const std::wstring& text) {
    // Ctrl+A selects the field's whole text, so the typed characters replace it. An empty
    // replacement needs Delete, because typing nothing would leave the selection in place.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.empty()) {
        QTest::keyClick(field, Qt::Key_Delete);
    } else {
        Type(field, QString::fromStdWString(text));
    }
}

// The descrambled text of a profile file.
std::string PlainProfiles(const fs::path& file) {
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions only work in functions
    // returning void. When descrambling fails, whatever text it left is returned and the
    // comparison that follows shows it.
    std::string plain;
    EXPECT_TRUE(VellCryptWrapper().descramble(skvtest::ReadAll(file), plain));
    return plain;
}

// Builds the plain text the file should hold by serialising each record with its position as
// index. Comparing it with PlainProfiles checks both the order and every field. An empty list
// gives an empty string.
std::string ProfileRecords(const std::vector<ConnectProfileData>& records) {
    std::wstring text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        text += ConnectProfile::SetProfileToStr(records[i], static_cast<int>(i));
    }
    return ToNarrow(text);
}

// Opens the field's own context menu with a right click's event and clicks its Paste entry.
void PasteFromContextMenu(QLineEdit* field) {
    // The field needs focus so that the paste goes into it. The event is sent directly and carries
    // both local and global positions. The menu is then looked up as the active popup once the
    // event has been handled.
    field->setFocus();
    const QPoint at = field->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
    QApplication::sendEvent(field, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no context menu";
    QAction* paste = nullptr;
    // Mnemonic ampersands are removed before matching, so the English "Paste" is found however the
    // shortcut letter is marked. If several entries match, the last one wins.
    for (QAction* action : menu->actions()) {
        if (action->text().remove(u'&').startsWith(QStringLiteral("Paste"))) {
            paste = action;
        }
    }
    ASSERT_NE(paste, nullptr) << "no Paste entry";
    ASSERT_TRUE(paste->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(paste).center());
    // Lets the triggered paste and the menu's closing finish before the caller reads the field.
    QApplication::processEvents();
}

// Covers both refusals. A plain key over the limit is refused without a beep, while a multi-byte
// character that no longer fits beeps once. Two backspaces bring 259 characters down to 257, the
// first two-byte character makes 258, and the second is refused. A 300-byte paste is refused
// whole, leaving the field empty, while a paste of exactly 259 fits.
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

// With spaces allowed, the typed non-ASCII character is dropped silently while the ASCII around
// it, the space and the tilde, are kept. A paste with one non-ASCII character is refused whole. An
// all-ASCII paste is appended at the cursor. None of this beeps.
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

// The worker has already finished before the dialog runs, so RunModal must return Accepted by
// itself. The 5 s single shot rejects the dialog as a guard, which turns a hang into a failed
// expectation.
TEST(ProcessingDialog, ClosesWhenTheWorkerEndedBeforeItWasShown) {
    std::atomic<bool> finished{true};
    CProcessingDlg dialog(finished);
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(QDialog::Rejected); });
    EXPECT_EQ(dialog.RunModal(), QDialog::Accepted);
}

// 99 ticks leave the counter at 99 and the hundredth wraps it to 0. Cancel and then Escape are
// both pressed while the worker still runs. The dialog must stay open with Cancel disabled until
// the worker's notice arrives 100 ms later, and the cancel callback must run only once. The 10 s
// guard accepts, which would fail the Rejected check.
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
    // Every variable is saved and then unset, LANG included, so that only the LANG set here
    // decides the language. Values are copied into strings because the pointer from getenv may not
    // survive later setenv calls.
    explicit ScopedLocale(const char* lang) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LANG", lang, 1);
    }
    // Restores each variable as it was, unsetting those that had no value before.
    ~ScopedLocale() {
        for (const auto& [name, value] : m_saved) {
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
    }

private:
    // The variables that can decide the language, all saved and cleared so that none left over
    // from the environment can override LANG.
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// For each LANG, the language the program picks decides whether Qt's own texts are installed. That
// is checked through the Cancel button of Qt's non-native file dialog. Translated cases only
// require a text other than "Cancel", not a particular one. The translations object is destroyed
// at the end of each pass.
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
        // Forces the widget-based file dialog, which builds a button box that findChild can reach.
        // A native dialog has no such child.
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

// Members are built in declaration order: the temporary folder, the fakes, the platform that
// refers to them, then profiles, messages and choosers. The dialog is created last, in the
// constructor body, once everything it is handed exists. The help opener records each command line
// in m_launched instead of running it.
class MainDialogTest : public ::testing::Test {
protected:
    explicit MainDialogTest(fs::path programFolder = SLIDEPRESS_OUTPUT_DIR) {
        // The temporary folder must exist because the platform below uses it. Several tests check
        // that it is empty again after a run.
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
    // Writes the path straight into the field, bypassing the byte filter and the browse dialog, so
    // tests that need a source skip the input rules.
    void SetSource(const fs::path& path) {
        Get<QLineEdit>(CSlidepressDlg::kSource)->setText(QString::fromStdString(path.string()));
    }
    // Goes through the browse handler with a preset answer, as a user's choice would. The
    // destination therefore takes whatever path checks that handler applies.
    void SetFolder(const fs::path& path) {
        m_choosers.folder = ToWide(path.string());
        m_dialog->OnBrowseFolder();
    }
    // Only the texts of the recorded messages, for tests that don't care about icon or caption.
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
    // Uploads from the fake client land in m_server, which a test inspects and seeds with folders.
    platform::transfer::FakeFtpClient m_ftp{m_server};
    platform::transfer::FakeSmbClient m_smb;
    std::vector<std::string> m_opened;
    // The opener lambda records every folder the program asks to display and reports success. The
    // last argument is the folder used for temporary files.
    SlidepressPlatform m_platform{m_office,
                                  m_processes,
                                  m_ftp,
                                  m_smb,
                                  [this](const std::string& target) {
                                      m_opened.push_back(target);
                                      return true;
                                  },
                                  m_dir / "tmp"};
    // The destination list lives in the test's temporary folder, so every test starts without
    // saved destinations.
    ConnProfController m_profiles{
        ConnectProfile(m_dir / "Slidepress Server List.dat", ScrambleKey{})};
    RecordingMessages m_messages;
    ScriptedChoosers m_choosers;
    std::vector<std::vector<std::string>> m_launched;
    // Declared last, so it is destroyed before every member it was built from.
    std::unique_ptr<CSlidepressDlg> m_dialog;
};

// The dialog starts in local mode with the second resolution entry and Keep Aspect on. The folder
// enables only its display button; Convert and Save needs the source as well. Switching to server
// mode with nothing saved disables Convert and Save and the local browse button, while Settings
// stays usable.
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
    // The test relies on the field holding at least a whole path of the platform's size.
    ASSERT_GE(limit, 4095) << "the platform's path limit";
    // fits is one slash plus limit - 1 letters, exactly limit bytes; over is one byte more.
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

    // Two refused drops and one refused browse leave the field as it was, never cut short. The
    // typed key and the paste over the limit below add two more, making the five identical
    // messages expected at the end. None of them beeps, because going over the limit is reported
    // with a message here.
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

// Each call fails a different check and stops there with its own message. The order is an
// unsupported extension, a missing file, an empty file, and then a destination that is a plain
// file. The folder is set to that file only last, so the earlier calls fail on the source alone.
// No office instance is created by any of them.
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

// Resolution entry 0 yields the 1024x768 slides the fake office writes. The slides go into a
// folder named after the source file without its extension, one JPEG per slide, and one
// information message reports success.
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
        EXPECT_EQ(
            skvtest::ReadAll(m_dir / "out" / "Quarterly" / ("slide" + std::to_string(i) + ".jpg")),
            "slide " + std::to_string(i) + " 1024x768");
    }
}

TEST_F(MainDialogTest, CancelEndsTheRunWithoutAMessage) {
    WriteAll(m_dir / "deck.pptx", "x");
    fs::create_directories(m_dir / "out");
    SetFolder(m_dir / "out");
    SetSource(m_dir / "deck.pptx");
    std::atomic<bool> cancelled{false};
    // Holds the worker before each export for up to 200 × 10 ms, 2 s, or until the test has
    // pressed Cancel, so that the cancel lands during the run.
    m_office.beforeExport = [&cancelled](int) {
        for (int i = 0; i < 200 && !cancelled; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    // The main dialog is excluded, so the click goes to the progress dialog that opens during
    // OnConvertSave. Cancel is clicked first and the worker released after it, so the worker sees
    // the cancel before it goes on.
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
    // At most the one export that was already under way may have run.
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
    // A 10 ms ticker started at the cancel shows whether the UI thread kept running its event loop
    // during that wait.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    int ticksAtCancel = -1;
    // With no preset source, a browse that gets through only counts the call and changes nothing.
    m_choosers.source.reset();
    OnNextModal(
        [&](QWidget* modal) {
            QTest::mouseClick(static_cast<CProcessingDlg*>(modal)->Control(CProcessingDlg::kCancel),
                              Qt::LeftButton);
            ticker.start(10);
            ticksAtCancel = ticks;
            // A click on the main window meanwhile, through the window system, goes nowhere.
            QWidget* browse = m_dialog->Control(CSlidepressDlg::kSourceBrowse);
            // The click is sent to the window handle, so it goes through the window system's
            // delivery and its modality blocking. A click sent straight to the button would skip
            // that.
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
    // The blocked click must be dropped, not queued and replayed once the run ends. The same click
    // sent later, with the program idle, must reach the browse handler exactly once.
    EXPECT_EQ(m_choosers.sourceCalls, browsesBefore) << "no click replayed after the run";
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp"));
    QWidget* browse = m_dialog->Control(CSlidepressDlg::kSourceBrowse);
    QTest::mouseClick(m_dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      browse->mapTo(m_dialog.get(), browse->rect().center()));
    EXPECT_EQ(m_choosers.sourceCalls, browsesBefore + 1) << "the same click, once idle, works";
}

TEST_F(MainDialogTest, ServerRunSendsToTheSavedDestinationAndOpensIt) {
    // The saved destination has authentication and a password containing a space.
    ASSERT_TRUE(m_profiles.AddConnectProfile(
        {L"Lab", L"ftp://127.0.0.1/dir/", true, L"alice", L"s3 cret"}));
    // The list is read when the settings dialog closes.
    OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); }, m_dialog.get());
    // The settings dialog is accepted at once; only its closing makes the main dialog read the
    // saved list.
    m_dialog->OnSettings();
    Get<QRadioButton>(CSlidepressDlg::kServer)->setChecked(true);
    EXPECT_EQ(m_dialog->CurrentProfile().dispName, L"Lab");
    EXPECT_FALSE(Enabled(CSlidepressDlg::kConvertSave));
    EXPECT_TRUE(Enabled(CSlidepressDlg::kDisplayFolder));
    WriteAll(m_dir / "deck.pptx", "x");
    SetSource(m_dir / "deck.pptx");
    ASSERT_TRUE(Enabled(CSlidepressDlg::kConvertSave));
    // The fake server needs the target folder to exist. The run then creates a folder named after
    // the deck inside it and uploads the slides there.
    m_server.folders.insert("/dir");
    m_dialog->OnConvertSave();
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Succeeded to convert and save the file."});
    EXPECT_EQ(m_server.files.count("/dir/deck/slide1.jpg"), 1u);
    m_dialog->OnDisplayFolder();
    // The folder is opened with the user name in the address and without the password.
    EXPECT_EQ(m_opened, std::vector<std::string>{"ftp://alice@127.0.0.1/dir/"});
}

TEST_F(MainDialogTest, CancelDuringTheUploadToASilentServerEndsTheRunAtOnce) {
    using skvtest::SilentFtpPeer;
    using Clock = std::chrono::steady_clock;
    // The peer accepts connections and counts them. The test uses that count to learn when the
    // upload has reached it.
    SilentFtpPeer peer(SilentFtpPeer::Silence::eFromTheStart);
    ASSERT_GT(peer.Port(), 0);
    ASSERT_TRUE(
        m_profiles.AddConnectProfile({L"Quiet", ToWide(peer.Url("/up/")), false, L"", L""}));
    // The real client with its 60 s time limits.
    platform::transfer::CurlFtpClient ftp;
    // A platform of its own that uses the real transfer client with the fakes for everything else.
    // The main fixture's dialog is left unused.
    SlidepressPlatform platform{m_office, m_processes, ftp, m_smb, {}, m_dir / "tmp"};
    CSlidepressDlg dialog(SlidepressServices{
        platform, m_profiles, m_messages, m_choosers,
        CHelpOpener([](const std::vector<std::string>&) { return true; }, SLIDEPRESS_OUTPUT_DIR)});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* server = dialog.Control(CSlidepressDlg::kServer);
    // Clicks the radio button at its indicator, as a user would, so the mode changes through the
    // button's own mouse handling.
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
    // The click returns only when the whole run, its modal progress dialog included, has ended.
    // The time from the Cancel click to that return is what gets measured.
    QTest::mouseClick(dialog.Control(CSlidepressDlg::kConvertSave), Qt::LeftButton);
    ASSERT_TRUE(clickedAt.has_value()) << "the run ended before the upload waited";
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *clickedAt);
    // Stores the measured time in GoogleTest's report output, next to the test's result.
    RecordProperty("cancel_to_idle_ms", static_cast<int>(took.count()));
    EXPECT_TRUE(cancelEnabled) << "Cancel can be pressed while the upload waits";
    EXPECT_LT(took, std::chrono::seconds(5)) << "a liveness bound far below the 60 s limits";
    EXPECT_TRUE(m_messages.shown.empty()) << "a cancelled run shows no message";
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp")) << "temporary folder removed";
}

TEST_F(MainDialogTest, HelpMenuOpensThePageOfTheUiLanguageBesideTheProgram) {
    // A help folder in the current directory could be found instead of the one beside the program,
    // so its absence is a precondition.
    ASSERT_FALSE(fs::exists("help")) << "the test runs in a folder without help pages";
    // The language is switched only around the call and restored before any assertion can return
    // early and leave it set for later tests.
    SetUiLanguage(1041);
    m_dialog->OnHelp();
    SetUiLanguage(kEnglish);
    ASSERT_EQ(m_launched.size(), 1u);
    // The expected command opens the language's page under the program folder, with the path
    // normalised lexically.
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
    // A program folder that does not exist, so no help page can be found anywhere.
    MainDialogWithoutHelpTest() : MainDialogTest(fs::path("/nonexistent-program-folder")) {}
};

// With no page found nothing is launched, and one error message is shown instead.
TEST_F(MainDialogWithoutHelpTest, PageFoundNowhereShowsTheFailure) {
    m_dialog->OnHelp();
    EXPECT_TRUE(m_launched.empty()) << "nothing opened";
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0],
              (ShownMessage{L"Unable to open the file.", MessageIcon::eError, L"Slidepress"}));
}

TEST_F(MainDialogTest, DestinationEditShowsAndStoresExactlyTheRecordInHand) {
    // Four stored or typed records, a2 as A with a new name and user, and junk, which is typed
    // only to be cancelled. Each sequence checks that the edit dialog shows the record it was
    // opened for, never one left over from an earlier opening.
    const ConnectProfileData a{L"Hall A", L"ftp://127.0.0.1:2122/", true, L"alice", L"pw a"};
    const ConnectProfileData b{L"Room B", L"ftp://127.0.0.1:2124/b/", false, L"", L""};
    const ConnectProfileData c{L"Lab C", L"ftp://127.0.0.1:2123/", true, L"carol", L"pw c"};
    const ConnectProfileData d{L"Desk D", L"\\\\srv\\share", false, L"", L""};
    ConnectProfileData a2 = a;
    a2.dispName = L"Hall A2";
    a2.userName = L"al";
    const ConnectProfileData junk{L"junk", L"ftp://junk/", true, L"j", L"j"};
    // One opening of the edit dialog: from the list entry (-1: New), what it must show, what
    // is typed over it (nothing: left as shown), OK or Cancel, and the file afterwards.
    struct Round {
        int row;
        ConnectProfileData shown;
        std::optional<ConnectProfileData> typed;
        bool ok;
        std::vector<ConnectProfileData> file;
    };
    const struct {
        const char* name;
        std::vector<Round> rounds;
    } sequences[] = {
        {"New, OK, New", {{-1, {}, c, true, {a, b, c}}, {-1, {}, d, true, {a, b, c, d}}}},
        {"New, OK, Edit B", {{-1, {}, c, true, {a, b, c}}, {1, b, std::nullopt, true, {a, b, c}}}},
        {"Edit A, OK, Edit B", {{0, a, a2, true, {a2, b}}, {1, b, std::nullopt, true, {a2, b}}}},
        {"Edit A, Cancel, Edit B",
         {{0, a, junk, false, {a, b}}, {1, b, std::nullopt, true, {a, b}}}},
        {"Edit A, OK unchanged, Edit A",
         {{0, a, std::nullopt, true, {a, b}}, {0, a, std::nullopt, true, {a, b}}}},
    };

    const fs::path file = m_dir / "Slidepress Server List.dat";
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    auto* server = Get<QRadioButton>(CSlidepressDlg::kServer);
    server->setFocus();
    // Server mode is chosen by key so that the Settings button below opens the destination list.
    QTest::keyClick(server, Qt::Key_Space);
    ASSERT_TRUE(server->isChecked());
    // The program's own dialogs, alive for the whole run as in the program.
    CConnectProfileDlg& list = m_dialog->SettingsDialog();
    CConProfEditDlg& edit = list.EditDialog();
    auto* entries = list.ControlAs<QListWidget>(CConnectProfileDlg::kList);
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // Resets the file to A and B for each sequence.
        ASSERT_TRUE(ConnectProfile(file, ScrambleKey{}).SaveConnectProfiles({a, b}));
        ModalScript script;
        for (const Round& round : sequence.rounds) {
            // A row below zero stands for New. Otherwise the row is clicked where it is drawn
            // before Edit is pressed.
            script.Add(&list, [&list, entries, row = round.row] {
                if (row < 0) {
                    QTest::mouseClick(list.Control(CConnectProfileDlg::kNew), Qt::LeftButton);
                } else {
                    ClickRow(entries, row);
                    QTest::mouseClick(list.Control(CConnectProfileDlg::kEdit), Qt::LeftButton);
                }
            });
            // The record being edited is read back from the controls and compared with what the
            // round expects. The new values are retyped field by field. User name and password are
            // retyped only when the typed record has authentication on.
            script.Add(&edit, [&edit, &round, &file] {
                const auto text = [&edit](int id) {
                    return edit.ControlAs<QLineEdit>(id)->text().toStdWString();
                };
                auto* authentication = edit.ControlAs<QCheckBox>(CConProfEditDlg::kAuthentication);
                const ConnectProfileData shown{
                    text(CConProfEditDlg::kDisplayName), text(CConProfEditDlg::kSaveLocation),
                    authentication->isChecked(), text(CConProfEditDlg::kUserName),
                    text(CConProfEditDlg::kPassword)};
                EXPECT_EQ(shown, round.shown) << "row " << round.row;
                if (round.typed) {
                    // The checkbox is toggled only when its state differs, since pressing Space
                    // always flips it.
                    if (authentication->isChecked() != round.typed->authentication) {
                        authentication->setFocus();
                        QTest::keyClick(authentication, Qt::Key_Space);
                    }
                    Retype(edit.Control(CConProfEditDlg::kDisplayName), round.typed->dispName);
                    Retype(edit.Control(CConProfEditDlg::kSaveLocation), round.typed->destination);
                    if (round.typed->authentication) {
                        Retype(edit.Control(CConProfEditDlg::kUserName), round.typed->userName);
                        Retype(edit.Control(CConProfEditDlg::kPassword), round.typed->password);
                    }
                }
                QWidget* button =
                    edit.Control(round.ok ? CConProfEditDlg::kOk : CConProfEditDlg::kCancel);
                EXPECT_TRUE(button->isEnabled());
                QTest::mouseClick(button, Qt::LeftButton);
                // OK and Cancel both close the edit dialog. The file is read straight after the
                // click, so storing has to happen before the click returns.
                EXPECT_FALSE(edit.isVisible());
                EXPECT_EQ(PlainProfiles(file), ProfileRecords(round.file));
            });
        }
        // The last step checks that the list's entries match the names in the final file, in
        // order, and closes the list. That ends the modal loop started by the Settings click.
        script.Add(&list, [&list, entries, &sequence] {
            std::vector<std::wstring> names;
            for (int i = 0; i < entries->count(); ++i) {
                names.push_back(entries->item(i)->text().toStdWString());
            }
            std::vector<std::wstring> saved;
            for (const auto& record : sequence.rounds.back().file) {
                saved.push_back(record.dispName);
            }
            EXPECT_EQ(names, saved) << "the list shows the file";
            QTest::mouseClick(list.Control(CConnectProfileDlg::kClose), Qt::LeftButton);
        });
        script.Start();
        // Blocks in the list dialog's modal loop while the script's steps run inside it.
        QTest::mouseClick(m_dialog->Control(CSlidepressDlg::kSettings), Qt::LeftButton);
        EXPECT_TRUE(script.Finished());
    }
    EXPECT_TRUE(m_messages.shown.empty());
}

TEST_F(MainDialogTest, SaveLocationIsSavedWithoutTheSpacesAroundIt) {
    CConProfEditDlg& edit = m_dialog->SettingsDialog().EditDialog();
    const fs::path file = m_dir / "Slidepress Server List.dat";
    const struct {
        std::wstring typed;
        std::wstring saved;
    } cases[] = {
        {L"  ftp://127.0.0.1:2121/in/ ", L"ftp://127.0.0.1:2121/in/"},
        {L"\u3000\\\\srv\\share\u3000", L"\\\\srv\\share"},
        {L"ftp://127.0.0.1/a b/", L"ftp://127.0.0.1/a b/"},
    };
    std::vector<ConnectProfileData> saved;
    for (const auto& c : cases) {
        // Each case adds one more record, so the file holds one, then two, then three records in
        // typed order. Leading and trailing characters around the location are trimmed, while the
        // space inside the third one stays.
        edit.PrepareNew();
        ModalScript script;
        script.Add(&edit, [&edit, &c] {
            Retype(edit.Control(CConProfEditDlg::kDisplayName), L"Lab");
            Retype(edit.Control(CConProfEditDlg::kSaveLocation), c.typed);
            QTest::mouseClick(edit.Control(CConProfEditDlg::kOk), Qt::LeftButton);
        });
        script.Start();
        EXPECT_EQ(edit.RunModal(), QDialog::Accepted);
        EXPECT_TRUE(script.Finished());
        saved.push_back({L"Lab", c.saved, false, L"", L""});
        EXPECT_EQ(PlainProfiles(file), ProfileRecords(saved));
    }
    // Nothing but spaces is no location: OK stays off.
    edit.PrepareNew();
    edit.show();
    Retype(edit.Control(CConProfEditDlg::kDisplayName), L"Lab");
    Retype(edit.Control(CConProfEditDlg::kSaveLocation), L"   ");
    EXPECT_FALSE(edit.Control(CConProfEditDlg::kOk)->isEnabled());
    edit.hide();
}

// A location the transfer cannot use is refused with the reason, and the dialog stays open
// for the user to correct it; folder names are kept as typed.
TEST_F(MainDialogTest, UnusableSaveLocationIsRefusedWithTheReason) {
    // The message is built from the program's own string ids, so the expectation follows whatever
    // text those ids carry.
    CConProfEditDlg& edit = m_dialog->SettingsDialog().EditDialog();
    const fs::path file = m_dir / "Slidepress Server List.dat";
    const ShownMessage reason{LoadSpString(kIdLocationUnusable), MessageIcon::eError,
                              LoadSpString(kIdTitle)};
    const std::wstring usable = L"ftp://127.0.0.1/my dir/100% #1/\u00e4?x/";
    const wchar_t* refused[] = {
        L"/home/me/slides", L"//srv/share", L"ftp://",
        L"ftp:///dir/",     L"ftp://h:0/",  L"ftp://host name/in",
        L"ftp://h#x/in/",   L"\\\\srv",     L"\\\\srv\\share\\..\\x",
    };
    for (const wchar_t* typed : refused) {
        SCOPED_TRACE(ToNarrow(typed));
        m_messages.shown.clear();
        edit.PrepareNew();
        ModalScript script;
        // Each refusal must show exactly one message, keep the dialog open and leave the refused
        // text selected, so that retyping replaces it. The usable location then goes through with
        // its spaces, percent signs, hash and non-ASCII kept as typed.
        script.Add(&edit, [this, &edit, typed, &reason, &usable] {
            auto* location = edit.ControlAs<QLineEdit>(CConProfEditDlg::kSaveLocation);
            Retype(edit.Control(CConProfEditDlg::kDisplayName), L"Lab");
            Retype(location, typed);
            QTest::mouseClick(edit.Control(CConProfEditDlg::kOk), Qt::LeftButton);
            EXPECT_EQ(m_messages.shown, std::vector<ShownMessage>{reason});
            EXPECT_TRUE(edit.isVisible());
            EXPECT_EQ(location->selectedText().toStdWString(), typed);
            Retype(location, usable);
            QTest::mouseClick(edit.Control(CConProfEditDlg::kOk), Qt::LeftButton);
        });
        script.Start();
        EXPECT_EQ(edit.RunModal(), QDialog::Accepted);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(m_messages.shown.size(), 1u);
        EXPECT_EQ(PlainProfiles(file), ProfileRecords({{L"Lab", usable, false, L"", L""}}));
        // Empties the file and has the controller read it again, so that the next case starts from
        // no records.
        ASSERT_TRUE(ConnectProfile(file, ScrambleKey{}).SaveConnectProfiles({}));
        ASSERT_TRUE(m_profiles.Init());
    }
}

// A location whose "%20" stands for a space shows the folder it names, as typed and as
// saved; one that reads as the folder is named shows nothing more.
TEST_F(MainDialogTest, SaveLocationShowsTheFolderWhereItReadsOtherwise) {
    CConProfEditDlg& edit = m_dialog->SettingsDialog().EditDialog();
    // An existing record whose location holds an escape opens with the folder label already
    // showing the decoded folder.
    ASSERT_TRUE(m_profiles.AddConnectProfile({L"Old", L"ftp://127.0.0.1/a%20b/", false, L"", L""}));
    ASSERT_TRUE(edit.PrepareEdit(0));
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    auto* folder = edit.ControlAs<QLabel>(CConProfEditDlg::kServerFolder);
    ASSERT_NE(folder, nullptr);
    const std::wstring prefix = LoadSpString(kIdServerFolder) + L" ";
    EXPECT_TRUE(folder->isVisible());
    EXPECT_EQ(folder->text().toStdWString(), prefix + L"/a b/");
    // The first case is decoded once, so the escape inside a %25 stays visible as typed. Locations
    // that read the same decoded, have no path, use a share path or have escapes that are not
    // shown all hide the label.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"ftp://h/%C3%A4%2520x/100%/", L"/\u00e4%20x/100%/"},
        {L"ftp://127.0.0.1/100% #1/50% off/", nullptr},
        {L"ftp://127.0.0.1", nullptr},
        {L"\\\\srv\\share\\a%20b", nullptr},
        {L"ftp://h/%0d%0a", nullptr},
    };
    for (const auto& [typed, shown] : cases) {
        SCOPED_TRACE(ToNarrow(typed));
        Retype(edit.Control(CConProfEditDlg::kSaveLocation), typed);
        EXPECT_EQ(folder->isVisible(), shown != nullptr);
        if (shown != nullptr) {
            EXPECT_EQ(folder->text().toStdWString(), prefix + shown);
        }
    }
    edit.hide();
}

TEST_F(MainDialogTest, EveryPasteKeepsTheFirstLineInEverySingleLineField) {
    CConProfEditDlg& edit = m_dialog->SettingsDialog().EditDialog();
    edit.PrepareNew();
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    auto* authentication = edit.ControlAs<QCheckBox>(CConProfEditDlg::kAuthentication);
    authentication->setFocus();
    // Turning authentication on makes the user name and password fields usable, so all four edit
    // fields can be pasted into.
    QTest::keyClick(authentication, Qt::Key_Space);  // shows the user name and password
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    const struct {
        QLineEdit* field;
        QString pasted;
        QString kept;
    } cases[] = {
        {edit.ControlAs<QLineEdit>(CConProfEditDlg::kDisplayName),
         QStringLiteral("Pasted name\nLIST:[0]"), QStringLiteral("Pasted name")},
        {edit.ControlAs<QLineEdit>(CConProfEditDlg::kSaveLocation),
         QStringLiteral("ftp://127.0.0.1/in/\r\n[ID]x"), QStringLiteral("ftp://127.0.0.1/in/")},
        {edit.ControlAs<QLineEdit>(CConProfEditDlg::kUserName), QStringLiteral("alice\nbob"),
         QStringLiteral("alice")},
        {edit.ControlAs<QLineEdit>(CConProfEditDlg::kPassword), QStringLiteral("pa ss\nword"),
         QStringLiteral("pa ss")},
        {Get<QLineEdit>(CSlidepressDlg::kSource), QStringLiteral("/srv/deck.pptx\n/srv/other"),
         QStringLiteral("/srv/deck.pptx")},
    };
    // The context menu's Paste, and the paste keys this platform binds.
    std::vector<std::pair<std::string, std::function<void(QLineEdit*)>>> ways = {
        {"context menu", PasteFromContextMenu}};
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Paste)) {
        ways.emplace_back(keys.toString().toStdString(), [keys](QLineEdit* field) {
            field->setFocus();
            QTest::keySequence(field, keys);
        });
    }
    ASSERT_GE(ways.size(), 2u);
    for (const auto& [way, paste] : ways) {
        for (const auto& c : cases) {
            SCOPED_TRACE(way + ": " + c.kept.toStdString());
            // The fields sit in two different windows, the edit dialog and the main dialog. The
            // field's window is activated so that key input reaches it.
            c.field->window()->activateWindow();
            c.field->clear();
            QApplication::clipboard()->setText(c.pasted);
            paste(c.field);
            EXPECT_EQ(c.field->text().toStdString(), c.kept.toStdString());
        }
    }
    edit.hide();
}

// The list dialog is built straight on the controller and the recording messages, without the main
// dialog. Run's argument is the row to select first and its return value is the row selected at
// the end.
class DestinationDialogTest : public ::testing::Test {
protected:
    TempDir m_dir;
    ConnProfController m_profiles{
        ConnectProfile(m_dir / "Slidepress Server List.dat", ScrambleKey{})};
    RecordingMessages m_messages;
    CConnectProfileDlg m_dialog{m_profiles, m_messages};
};

TEST_F(DestinationDialogTest, NewAtTheLimitShowsTheMessage) {
    // Fills the list with 32 destinations before New is pressed.
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(m_profiles.AddConnectProfile(
            {L"n" + std::to_wstring(i), L"ftp://h/", false, L"", L""}));
    }
    OnNextModal([this](QWidget*) {
        m_dialog.OnNew();
        m_dialog.accept();
    });
    // New refuses with its message, no edit dialog opens, and Run returns -1 with nothing
    // selected.
    EXPECT_EQ(m_dialog.Run(-1), -1);
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0].text,
              L"Unable to add any more destinations because the registration limit has been "
              L"reached.");
    EXPECT_EQ(m_messages.shown[0].icon, MessageIcon::eError);
}

TEST_F(DestinationDialogTest, NewEntryIsStoredAndSelectedOkFollowsCompleteness) {
    auto& edit = m_dialog.EditDialog();
    // The outer action runs in the list dialog's modal loop. It registers the inner one first,
    // because OnNew opens the edit dialog modally and returns only after it closes. The inner one
    // skips the list dialog, which is still the active modal widget until the edit dialog appears.
    OnNextModal([this, &edit](QWidget*) {
        OnNextModal(
            [&edit](QWidget*) {
                auto* ok = edit.ControlAs<QPushButton>(CConProfEditDlg::kOk);
                // OK follows completeness: off while empty, on with a name and location, off again
                // once authentication asks for a user name. The non-ASCII character typed into the
                // password is dropped, so it is stored as "a bc".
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

TEST_F(DestinationDialogTest, ListLockedByAnotherCopyFailsTheAddWithItsMessage) {
    // Another copy of the program holds the list's lock and does not let go.
    const int held = ::open(
        ConnectProfile(m_dir / "Slidepress Server List.dat", ScrambleKey{}).LockPath().c_str(),
        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    auto& edit = m_dialog.EditDialog();
    using Clock = std::chrono::steady_clock;
    Clock::duration waited{};
    OnNextModal([&](QWidget*) {
        OnNextModal(
            [&](QWidget*) {
                edit.ControlAs<QLineEdit>(CConProfEditDlg::kDisplayName)->setText("Lab");
                edit.ControlAs<QLineEdit>(CConProfEditDlg::kSaveLocation)
                    ->setText("ftp://10.0.0.2/in/");
                // Times the OK click, which covers any waiting for the lock and ends with the
                // failure message, then rejects the still-open dialog.
                const auto clicked = Clock::now();
                QTest::mouseClick(edit.ControlAs<QPushButton>(CConProfEditDlg::kOk),
                                  Qt::LeftButton);
                waited = Clock::now() - clicked;
                EXPECT_TRUE(edit.isVisible()) << "the dialog stays for another try";
                edit.reject();
            },
            &m_dialog);
        m_dialog.OnNew();
        m_dialog.accept();
    });
    m_dialog.Run(-1);
    ::close(held);
    RecordProperty(
        "ok_to_message_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    // Only a bound on the time taken. The list stays empty and no list file is created while the
    // lock is held.
    EXPECT_LT(waited, std::chrono::seconds(20)) << "a liveness bound far above the lock's wait";
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0], (ShownMessage{L"Failed to add the destination.",
                                                 MessageIcon::eError, L"Slidepress"}));
    EXPECT_EQ(m_profiles.GetProfileCount(), 0);
    EXPECT_FALSE(fs::exists(m_dir / "Slidepress Server List.dat"));
}

// An add that fails keeps the edit dialog open with everything typed, and says why when the
// data folder is the cause; once the cause is gone, OK stores what was typed.
TEST_F(DestinationDialogTest, FailedAddKeepsTheDialogAndWhatWasTypedUntilItIsStored) {
    const fs::path list = m_dir / "Slidepress Server List.dat";
    const struct {
        const char* what;
        std::wstring message;
        // Each cause sets up a fault and returns the function that removes it. The lock case keeps
        // its descriptor in a shared pointer so that the returned function, a copy, can close it.
        std::function<std::function<void()>()> cause;  // makes the fault, returns its mend
    } cases[] = {
        {"another copy holds the list's lock", L"Failed to add the destination.",
         [&] {
             auto held = std::make_shared<int>(
                 ::open(ConnectProfile(list, ScrambleKey{}).LockPath().c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600));
             EXPECT_EQ(::flock(*held, LOCK_EX | LOCK_NB), 0);
             return std::function<void()>([held] { ::close(*held); });
         }},
        {"the data folder is gone",
         L"Failed to add the destination.\n\n" + m_dir.path().wstring() +
             L": No such file or directory",
         [&] {
             // Removes the whole test folder, so the list file can't be written. The mend creates
             // the folder again.
             fs::remove_all(m_dir.path());
             return std::function<void()>([&] { fs::create_directory(m_dir.path()); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no file and a controller that has read the empty state again.
        fs::remove(list);
        ASSERT_TRUE(m_profiles.Init());
        m_messages.shown.clear();
        const std::function<void()> mend = c.cause();
        auto& edit = m_dialog.EditDialog();
        const auto field = [&edit](int id) { return edit.ControlAs<QLineEdit>(id); };
        const ConnectProfileData typed{L"Lab 2", L"ftp://10.0.0.2/in/", true, L"bob", L"se cret"};
        ConnectProfileData shownAfter;
        bool stayed = false;
        OnNextModal([&](QWidget*) {
            OnNextModal(
                [&](QWidget*) {
                    QTest::keyClicks(field(CConProfEditDlg::kDisplayName), "Lab 2");
                    QTest::keyClicks(field(CConProfEditDlg::kSaveLocation), "ftp://10.0.0.2/in/");
                    auto* box = edit.ControlAs<QCheckBox>(CConProfEditDlg::kAuthentication);
                    box->setFocus();
                    QTest::keyClick(box, Qt::Key_Space);
                    QTest::keyClicks(field(CConProfEditDlg::kUserName), "bob");
                    Type(field(CConProfEditDlg::kPassword), QStringLiteral("se cret"));
                    auto* ok = edit.ControlAs<QPushButton>(CConProfEditDlg::kOk);
                    QTest::mouseClick(ok, Qt::LeftButton);
                    // The fields are read back after the failed OK to show that everything typed
                    // is still there. The fault is then removed and OK clicked again, which must
                    // store the record, close the dialog and leave the new row selected.
                    stayed = edit.isVisible();
                    shownAfter = {field(CConProfEditDlg::kDisplayName)->text().toStdWString(),
                                  field(CConProfEditDlg::kSaveLocation)->text().toStdWString(),
                                  box->isChecked(),
                                  field(CConProfEditDlg::kUserName)->text().toStdWString(),
                                  field(CConProfEditDlg::kPassword)->text().toStdWString()};
                    mend();
                    if (!stayed) {
                        return;  // nothing left to click
                    }
                    QTest::mouseClick(ok, Qt::LeftButton);
                    if (edit.isVisible()) {
                        edit.reject();  // the second try failed too: checked below
                    }
                },
                &m_dialog);
            m_dialog.OnNew();
            m_dialog.accept();
        });
        EXPECT_EQ(m_dialog.Run(-1), 0) << "stored at the second try, and selected";
        EXPECT_TRUE(stayed) << "the dialog closed at the failure";
        EXPECT_EQ(shownAfter, typed);
        ASSERT_GE(m_messages.shown.size(), 1u);
        EXPECT_EQ(m_messages.shown[0],
                  (ShownMessage{c.message, MessageIcon::eError, L"Slidepress"}));
        // Exactly one message: the second, successful try shows none.
        EXPECT_EQ(m_messages.shown.size(), 1u);
        ConnProfController reread{ConnectProfile(list, ScrambleKey{})};
        ASSERT_TRUE(reread.Init());
        ConnectProfileData stored;
        ASSERT_TRUE(reread.GetConnectProfile(0, stored));
        EXPECT_EQ(stored, typed);
    }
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
    // Walks the four text fields through member pointers. A trailing line break in any one of them
    // makes an otherwise complete record incomplete, even though the empty password alone does
    // not.
    for (std::wstring ConnectProfileData::*field :
         {&ConnectProfileData::dispName, &ConnectProfileData::destination,
          &ConnectProfileData::userName, &ConnectProfileData::password}) {
        ConnectProfileData bad = good;
        bad.*field += L"\n";
        EXPECT_FALSE(IsProfileInputComplete(bad));
    }
    // Tabs are removed and the first line break ends the text. A paste that begins with a break
    // therefore keeps nothing.
    EXPECT_EQ(SingleLinePaste(L"a\tb\r\nc"), L"ab");
    EXPECT_EQ(SingleLinePaste(L"\nrest"), L"");
}

TEST_F(DestinationDialogTest, CancelledEditChangesNothingAndDeleteClearsTheSelection) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_profiles.AddConnectProfile(
            {L"n" + std::to_wstring(i), L"ftp://h/", false, L"", L""}));
    }
    // The file as it stands before the cancelled edit and the delete, so the test can see that the
    // delete rewrote it.
    const std::string before = skvtest::ReadAll(m_dir / "Slidepress Server List.dat");
    auto& edit = m_dialog.EditDialog();
    OnNextModal([this, &edit](QWidget*) {
        // Run(1) selected row 1 before the dialog showed, so Edit is available at once.
        auto* list = m_dialog.ControlAs<QListWidget>(CConnectProfileDlg::kList);
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_TRUE(m_dialog.Control(CConnectProfileDlg::kEdit)->isEnabled());
        OnNextModal(
            [&edit](QWidget*) {
                edit.ControlAs<QLineEdit>(CConProfEditDlg::kDisplayName)->setText("changed");
                edit.reject();
            },
            &m_dialog);
        // Cancelling the edit leaves the row's name as it was. Deleting then removes the row and
        // clears the selection, which disables both Edit and Delete.
        m_dialog.OnEdit();
        EXPECT_EQ(list->item(1)->text(), QStringLiteral("n1"));
        m_dialog.OnDelete();
        EXPECT_EQ(list->count(), 2);
        EXPECT_FALSE(m_dialog.Control(CConnectProfileDlg::kEdit)->isEnabled());
        EXPECT_FALSE(m_dialog.Control(CConnectProfileDlg::kDelete)->isEnabled());
        m_dialog.accept();
    });
    // With no row selected at the end, Run returns -1. Two destinations remain, and the file has
    // been rewritten.
    EXPECT_EQ(m_dialog.Run(1), -1);
    EXPECT_EQ(m_profiles.GetProfileCount(), 2);
    EXPECT_NE(skvtest::ReadAll(m_dir / "Slidepress Server List.dat"), before);
    EXPECT_TRUE(m_messages.shown.empty());
}

}  // namespace
}  // namespace slidepress::app
