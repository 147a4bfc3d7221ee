// The progress, error, select, about and exit dialogs offscreen, and the projector entries.
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QTextDocument>

#include "common/ProjectorImpl.h"
#include "common/StringTable.h"
#include "common/testing/ViewMocks.h"
#include "platform/ui/ModalAnswers.h"
#include "resources/licences/LicenceText.h"
#include "tests/view/PlainTextCheck.h"
#include "tests/view/QtTestEnvironment.h"
#include "view/dialogs/AboutDialog.h"
#include "view/dialogs/ConnectionDialog.h"
#include "view/dialogs/DisconnectionDialog.h"
#include "view/dialogs/DiscoveryDialog.h"
#include "view/dialogs/ErrorMessageDialog.h"
#include "view/dialogs/ExitConfirmationDialog.h"
#include "view/dialogs/ResetConnectionDialog.h"
#include "view/dialogs/SelectProjectorDialog.h"
#include "view/main/MainViewFields.h"
#include "view/main/ProjectorEntry.h"

namespace tavex::pathwick::view {
namespace {

using common::LoadResourceString;
using platform::ui::CModalAnswers;
using skvtest::ProcessEventsFor;
using skvtest::ProcessEventsUntil;
using ::testing::StrictMock;
using testing_mocks = tavex::pathwick::testing::MockViewEventListener;

// Every dialog test gets an 800x600 owner that is on screen, and the queue of modal answers is
// cleared before and after it, so an action queued with SetNextAction can only answer a dialog in
// the same test.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner.resize(800, 600);
        owner.show();
        CModalAnswers::Clear();
    }
    void TearDown() override { CModalAnswers::Clear(); }

    // Presses a key on the dialog and lets the events run.
    static void Press(QWidget& dialog, Qt::Key key) {
        // The 20 ms of event processing lets any hide or close that the key set off take effect
        // before the caller checks isVisible.
        QTest::keyClick(&dialog, key);
        ProcessEventsFor(20);
    }

    QWidget owner;
    // Fetched once per test and passed to every dialog constructor below.
    UIFontNames fonts = GetUIFontNames();
};

// --- progress dialogs ---

TEST_F(DialogTest, ProgressDialogsStayOpenOnCloseEscapeEnterAndSpace) {
    // A strict mock fails the test on any call it was not told to expect, so a key that reached
    // Cancel and called the listener would fail here too.
    StrictMock<testing_mocks> listener;
    // The four dialogs are held through CProgressDialog so the same checks run on each; two of
    // them are built without a listener.
    std::unique_ptr<CProgressDialog> dialogs[] = {
        std::make_unique<CConnectionDialog>(fonts, &owner, &listener),
        std::make_unique<CDisconnectionDialog>(fonts, &owner),
        std::make_unique<CDiscoveryDialog>(fonts, &owner, &listener),
        std::make_unique<CResetConnectionDialog>(fonts, &owner),
    };
    for (auto& dialog : dialogs) {
        dialog->ShowOverOwner();
        // If the dialog never becomes visible, the assertion stops the test rather than checking
        // keys against a hidden dialog.
        ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->isVisible(); }));
        dialog->activateWindow();
        // The status is kept so that a key which acted as Cancel, which replaces the status with
        // resource string 103, would show up as a changed text below.
        const std::wstring status = dialog->StatusText();
        // close() returns false when the close request is refused, so the dialog stays open.
        EXPECT_FALSE(dialog->close());
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            Press(*dialog, key);
            // Streaming the key prints its numeric value on failure, which tells which of the four
            // keys closed the dialog.
            EXPECT_TRUE(dialog->isVisible()) << key;
        }
        EXPECT_EQ(dialog->StatusText(), status);  // no key pressed Cancel
        EXPECT_TRUE(dialog->Animation()->IsPlaying());
        // Each dialog is hidden before the next one is shown, so only one progress dialog is up at
        // a time.
        dialog->hide();
    }
}

// Disconnection and reset share one title string. Only connection and discovery, the two built
// with a listener, have a Cancel button. For each dialog, its own control id must resolve to the
// same widget as StatusLine().
TEST_F(DialogTest, ProgressDialogsShowTheirTitlesAndStartingTexts) {
    StrictMock<testing_mocks> listener;
    CConnectionDialog connection(fonts, &owner, &listener);
    CDisconnectionDialog disconnection(fonts, &owner);
    CDiscoveryDialog discovery(fonts, &owner, &listener);
    CResetConnectionDialog reset(fonts, &owner);
    EXPECT_EQ(connection.TitleText(), LoadResourceString(93));
    EXPECT_EQ(connection.windowTitle().toStdWString(), LoadResourceString(93));
    EXPECT_EQ(disconnection.TitleText(), LoadResourceString(99));
    EXPECT_EQ(discovery.TitleText(), LoadResourceString(94));
    EXPECT_EQ(reset.TitleText(), LoadResourceString(99));
    // The disconnection status is compared with a literal, not with a resource string.
    EXPECT_EQ(disconnection.StatusText(), L"Disconnecting from projector ...");
    EXPECT_EQ(discovery.StatusText(), LoadResourceString(33));
    EXPECT_EQ(reset.StatusText(), LoadResourceString(120));
    EXPECT_NE(connection.CancelButton(), nullptr);
    EXPECT_NE(discovery.CancelButton(), nullptr);
    EXPECT_EQ(disconnection.CancelButton(), nullptr);
    EXPECT_EQ(reset.CancelButton(), nullptr);
    EXPECT_EQ(connection.Control(1077), connection.StatusLine());
    EXPECT_EQ(disconnection.Control(1105), disconnection.StatusLine());
    EXPECT_EQ(discovery.Control(1104), discovery.StatusLine());
    EXPECT_EQ(reset.Control(1107), reset.StatusLine());
}

// With Times(1) on a strict mock, any second OnCancelConnect, including one from the later direct
// click, fails the test.
TEST_F(DialogTest, ConnectionCancelAsksOnceAndLaterTextsAreIgnored) {
    StrictMock<testing_mocks> listener;
    EXPECT_CALL(listener, OnCancelConnect()).Times(1);
    CConnectionDialog dialog(fonts, &owner, &listener);
    dialog.ShowOverOwner();
    dialog.SetStatusText(L"Connecting to projector (1234)...");
    EXPECT_EQ(dialog.StatusText(), L"Connecting to projector (1234)...");
    CGdipButton* cancel = dialog.CancelButton();
    ASSERT_TRUE(ProcessEventsUntil([&] { return cancel->isVisible(); }));
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(dialog.IsCancelled());
    // After Cancel the button is hidden and the status is replaced by resource string 103.
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(dialog.StatusText(), LoadResourceString(103));
    // click() fires even though the button is hidden, so only the dialog's own cancelled state
    // keeps the listener from being called a second time.
    cancel->click();  // even a click that reaches the hidden button asks nothing more
    dialog.SetStatusText(L"Projecting");
    // A status set after Cancel is dropped, so the cancel text stays on screen.
    EXPECT_EQ(dialog.StatusText(), LoadResourceString(103));
    // Cancelling leaves the dialog open.
    EXPECT_TRUE(dialog.isVisible());
}

// Unlike the connection dialog, Cancel here stays visible and calls the listener on every click,
// hence Times(2).
TEST_F(DialogTest, DiscoveryCancelCanBeClickedAgain) {
    StrictMock<testing_mocks> listener;
    EXPECT_CALL(listener, OnCancelDiscovery()).Times(2);
    CDiscoveryDialog dialog(fonts, &owner, &listener);
    dialog.ShowOverOwner();
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.CancelButton()->isVisible(); }));
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.CancelButton()->isVisible());
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.StatusText(), LoadResourceString(103));
}

// SetStatusText called off the UI thread does not change the label directly; the text arrives only
// when the UI thread processes its events.
TEST_F(DialogTest, StatusTextsFromOtherThreadsArePostedAndDroppedWithTheDialog) {
    StrictMock<testing_mocks> listener;
    auto dialog = std::make_unique<CConnectionDialog>(fonts, &owner, &listener);
    std::thread([&] { dialog->SetStatusText(L"from the controller"); }).join();
    // The worker has already been joined, yet the text is unchanged, which shows the update was
    // queued and not applied on the worker.
    EXPECT_NE(dialog->StatusText(), L"from the controller");  // not yet: posted
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->StatusText() == L"from the controller"; }));

    std::thread([&] { dialog->SetStatusText(L"too late"); }).join();
    // The dialog is destroyed while its second update is still queued; the test passes only if
    // processing that event afterwards does not touch the freed dialog.
    dialog.reset();
    ProcessEventsFor(50);  // the post finds its dialog gone and does nothing
}

// --- error message dialog ---

TEST_F(DialogTest, ErrorDialogHeadingFollowsTheSeverity) {
    struct SeverityCase {
        int severity;
        std::wstring heading;
    };
    // Severities 0 to 2 each pick a resource heading; 3 and -1 fall outside that range and give an
    // empty heading. The window title must equal the heading in every case.
    const SeverityCase cases[] = {{0, LoadResourceString(101)},
                                  {1, LoadResourceString(97)},
                                  {2, LoadResourceString(98)},
                                  {3, L""},
                                  {-1, L""}};
    for (const SeverityCase& c : cases) {
        CErrorMessageDialog dialog(c.severity, fonts, &owner);
        EXPECT_EQ(dialog.HeadingText(), c.heading) << c.severity;
        EXPECT_EQ(dialog.windowTitle().toStdWString(), c.heading) << c.severity;
        // The stay-on-top flag is set whatever the severity.
        EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
    EXPECT_EQ(LoadResourceString(101), L"FATAL ERROR");
}

TEST_F(DialogTest, ErrorDialogShowsTheFirstMessageEnterIsOkEscapeIsIgnored) {
    CErrorMessageDialog dialog(1, fonts, &owner);
    common::CResult result;
    result.AddEntry(8, L"Failed to project to projector (1234).", nullptr);
    result.AddEntry(9, L"A second message", nullptr);
    // Only the first entry's text is shown, followed by a newline; the second entry does not
    // appear.
    dialog.SetMessage(result);
    EXPECT_EQ(dialog.MessageText(), L"Failed to project to projector (1234).\n");
    bool visibleAfterEscape = false;
    // The queued action runs once the modal loop is up, inside DoModal, and answers the dialog on
    // the test's behalf.
    CModalAnswers::SetNextAction([&](QDialog& d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        // Visibility is read between the two keys: Escape must leave the dialog open, and then
        // Return accepts it.
        visibleAfterEscape = d.isVisible();
        QTest::keyClick(&d, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(visibleAfterEscape);
}

TEST_F(DialogTest, ErrorDialogOkButtonEndsIt) {
    CErrorMessageDialog dialog(2, fonts, &owner);
    CModalAnswers::SetNextAction(
        [&](QDialog&) { QTest::mouseClick(dialog.OkButton(), Qt::LeftButton); });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
}

// A start-up error comes before the main window is on screen; the dialog stays on the screen.
TEST_F(DialogTest, ErrorDialogBeforeItsOwnerIsShownIsCentredOnTheScreen) {
    // This owner is never shown, so the dialog cannot be placed over it and must fall back to the
    // screen.
    QWidget unshown;
    unshown.resize(400, 248);
    CErrorMessageDialog dialog(1, fonts, &unshown);
    QRect placed;
    CModalAnswers::SetNextAction([&](QDialog& d) {
        placed = d.geometry();
        d.accept();
    });
    dialog.DoModal();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
    // The one-pixel tolerance allows for the integer rounding of QRect::center when a width is
    // odd.
    EXPECT_LE(std::abs(placed.center().x() - screen.center().x()), 1);
}

// --- select projector dialog ---

std::unique_ptr<common::CProjectorImpl> MakeProjector(const std::wstring& code,
                                                      const std::wstring& name,
                                                      const std::wstring& address) {
    // Only code, name and address are set; the caller takes ownership of the returned projector.
    auto projector = std::make_unique<common::CProjectorImpl>();
    projector->SetCode(code);
    projector->SetName(name);
    projector->SetIPAddress(address);
    return projector;
}

TEST(SelectProjectorRow, EmptyFieldsStayEmptyAndEveryLabelStays) {
    EXPECT_EQ(SelectProjectorRowText(*MakeProjector(L"1234", L"", L"10.0.0.5")),
              L"[Code]  1234  [Projector Name]    [IP Address]  10.0.0.5");
    EXPECT_EQ(SelectProjectorRowText(*MakeProjector(L"", L"", L"")),
              L"[Code]    [Projector Name]    [IP Address]  ");
    EXPECT_EQ(SelectProjectorRowText(*MakeProjector(L"0001", L"hall", L"10.0.0.6")),
              L"[Code]  0001  [Projector Name]  hall  [IP Address]  10.0.0.6");
}

// Both candidates share code 1234 and differ in name and address, so the chosen row is checked by
// pointer, not by code.
class SelectDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        first = MakeProjector(L"1234", L"", L"10.0.0.5");
        second = MakeProjector(L"1234", L"hall", L"10.0.0.6");
        dialog = std::make_unique<CSelectProjectorDialog>(fonts, &owner);
        dialog->SetCandidates({first.get(), second.get()});
    }
    std::unique_ptr<common::CProjectorImpl> first, second;
    // The dialog is declared after the projectors, so it is destroyed before the projectors it
    // points to.
    std::unique_ptr<CSelectProjectorDialog> dialog;
};

TEST_F(SelectDialogTest, EnterRightAwayChoosesTheFirstRow) {
    bool visibleAfterEscape = false;
    CModalAnswers::SetNextAction([&](QDialog& d) {
        EXPECT_EQ(dialog->List()->count(), 2);
        EXPECT_EQ(dialog->List()->itemText(0).toStdWString(),
                  L"[Code]  1234  [Projector Name]    [IP Address]  10.0.0.5");
        QTest::keyClick(&d, Qt::Key_Escape);
        visibleAfterEscape = d.isVisible();
        // Return goes to the list with no row picked explicitly, so the first row, index 0, is
        // chosen.
        QTest::keyClick(dialog->List(), Qt::Key_Return);
    });
    EXPECT_EQ(dialog->DoModal(), QDialog::Accepted);
    EXPECT_TRUE(visibleAfterEscape);
    EXPECT_EQ(dialog->ChosenProjector(), first.get());
    EXPECT_EQ(dialog->HeadingText(), LoadResourceString(96));
    // The window title is the heading, a blank line, and then a second resource string.
    EXPECT_EQ(dialog->windowTitle().toStdWString(),
              LoadResourceString(96) + L"\n\n" + LoadResourceString(84));
}

TEST_F(SelectDialogTest, OkTakesTheSelectedRowAndCancelChoosesNothing) {
    CModalAnswers::SetNextAction([&](QDialog&) {
        dialog->List()->setCurrentIndex(1);
        // Row 1 is made current before the button with id 1051 is clicked, so that row must be the
        // one accepted.
        QTest::mouseClick(dialog->Control(1051), Qt::LeftButton);
    });
    EXPECT_EQ(dialog->DoModal(), QDialog::Accepted);
    EXPECT_EQ(dialog->ChosenProjector(), second.get());

    CModalAnswers::SetNextAction(
        [&](QDialog&) { QTest::mouseClick(dialog->Control(1050), Qt::LeftButton); });
    EXPECT_EQ(dialog->DoModal(), QDialog::Rejected);
    // The same dialog is run again; the button with id 1050 rejects, and the earlier choice of
    // second is cleared to nullptr.
    EXPECT_EQ(dialog->ChosenProjector(), nullptr);
}

// --- exit confirmation and about ---

// --- text from the network ---

// A projector whose code and name look like markup: every window shows the characters.
class MarkupProjectorTest : public DialogTest {
protected:
    // The code and name look like HTML; every view must show these characters as they are.
    std::unique_ptr<common::CProjectorImpl> projector =
        MakeProjector(L"<b>x</b>", L"<img src=/some/file>", L"10.0.0.5");
};

// Every message that names the projector; some name it in their first line, which is where
// Qt looks when it guesses the format.
TEST_F(MarkupProjectorTest, TheErrorDialogShowsTheCodeOrNameLiterally) {
    // This counts the message texts that Qt::mightBeRichText would take for markup, which proves
    // the loop covered the case where format guessing matters.
    int guessedRich = 0;
    for (const bool byName : {false, true}) {
        if (byName) {
            // With the code empty, the messages fall back to naming the projector.
            projector->SetCode(L"");  // the messages then name the projector
        }
        const std::wstring label = byName ? projector->GetName() : projector->GetCode();
        // Every result code from 1 to 83 is tried, but only texts that contain the label are shown
        // and checked.
        for (int code = 1; code <= 83; ++code) {
            CErrorMessageDialog dialog(1, fonts, &owner);
            common::CResult result;
            result.Add(code, projector.get());
            dialog.SetMessage(result);
            const std::wstring text = dialog.MessageText();
            if (text.find(label) == std::wstring::npos) {
                continue;  // a message that names no projector
            }
            guessedRich += Qt::mightBeRichText(QString::fromStdWString(text)) ? 1 : 0;
            bool checked = false;
            CModalAnswers::SetNextAction([&](QDialog& d) {
                // The label with id 1084 holds the message; DrawnAsPlainText checks how it is
                // rendered, not just what it stores.
                EXPECT_TRUE(skvtest::DrawnAsPlainText(*dialog.ControlAs<QLabel>(1084))) << code;
                checked = true;
                d.accept();
            });
            EXPECT_EQ(dialog.DoModal(), QDialog::Accepted) << code;
            // Without this flag, an action that never ran would still leave DoModal returning
            // Accepted, and the check would pass unseen.
            EXPECT_TRUE(checked) << code << ": the modal action did not run";
        }
    }
    EXPECT_GT(guessedRich, 0);  // the cases include texts Qt would take for markup
}

TEST_F(MarkupProjectorTest, TheSelectDialogAndTheFoundListShowTheFieldsLiterally) {
    CSelectProjectorDialog dialog(fonts, &owner);
    dialog.SetCandidates({projector.get()});
    bool checked = false;
    CModalAnswers::SetNextAction([&](QDialog& d) {
        EXPECT_EQ(dialog.List()->itemText(0).toStdWString(),
                  L"[Code]  <b>x</b>  [Projector Name]  <img src=/some/file>  [IP Address]  "
                  L"10.0.0.5");
        checked = true;
        d.reject();
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
    EXPECT_TRUE(checked) << "the modal action did not run";

    // The found list needs no dialog; columns 0 and 1 must hold the code and name exactly as
    // given.
    CProjectorListControl list;
    list.Fill({projector.get()});
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.topLevelItem(0)->text(0).toStdWString(), L"<b>x</b>");
    EXPECT_EQ(list.topLevelItem(0)->text(1).toStdWString(), L"<img src=/some/file>");
}

// One dialog is run modally twice: first Escape is ignored and keypad Enter accepts, then the
// button with id 1050 rejects.
TEST_F(DialogTest, ExitConfirmationEnterIsOkEscapeIsIgnoredCancelStays) {
    CExitConfirmationDialog dialog(fonts, &owner);
    EXPECT_EQ(dialog.HeadingText(), LoadResourceString(100));
    EXPECT_EQ(dialog.MessageText(), LoadResourceString(172));
    bool visibleAfterEscape = false;
    CModalAnswers::SetNextAction([&](QDialog& d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        visibleAfterEscape = d.isVisible();
        // Key_Enter is used here while the other dialogs use Key_Return, so both keys are covered
        // across the tests.
        QTest::keyClick(&d, Qt::Key_Enter);
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(visibleAfterEscape);
    CModalAnswers::SetNextAction(
        [&](QDialog&) { QTest::mouseClick(dialog.Control(1050), Qt::LeftButton); });
    EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
}

TEST_F(DialogTest, AboutShowsVersionAndEveryLinkedLibrarysNotice) {
    const std::wstring text = AboutText();
    EXPECT_TRUE(text.starts_with(L"Version ")) << text.substr(0, 40);
    EXPECT_NE(text.find(L"\n\nLicense Description\n"), std::wstring::npos);
    ASSERT_GE(tavex::resources::LicenceNotices().size(), 4u);
    for (const auto& notice : tavex::resources::LicenceNotices()) {
        EXPECT_GT(notice.text.size(), 100u) << notice.package;
        EXPECT_NE(notice.text.find("Copyright"), std::string_view::npos) << notice.package;
        // Notice titles are UTF-8 string_views; they go through QString to become wide strings
        // that can be searched for in AboutText.
        EXPECT_NE(text.find(QString::fromUtf8(notice.title.data(),
                                              static_cast<qsizetype>(notice.title.size()))
                                .toStdWString()),
                  std::wstring::npos);
    }
    // These four library names must appear in the text, whatever the notice table holds.
    for (const wchar_t* library : {L"net-snmp", L"libjpeg-turbo", L"picojson", L"Qt 6 Widgets"}) {
        EXPECT_NE(text.find(library), std::wstring::npos) << library;
    }

    CAboutDialog dialog(fonts, &owner);
    EXPECT_EQ(dialog.HeadingText(), LoadResourceString(130));
    EXPECT_TRUE(dialog.TextBox()->isReadOnly());
    // The read-only box must show exactly what AboutText returns.
    EXPECT_EQ(dialog.TextBox()->toPlainText().toStdWString(), text);
    bool visibleAfterEscape = false;
    CModalAnswers::SetNextAction([&](QDialog& d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        visibleAfterEscape = d.isVisible();
        QTest::keyClick(&d, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(visibleAfterEscape);
}

// --- projector entries ---

class EntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = MakeProjector(L"1111", L"", L"10.0.0.1");
        b = MakeProjector(L"", L"hall", L"10.0.0.2");
        c = MakeProjector(L"", L"", L"10.0.0.3");
        // a is passed twice but added once, so three entries remain, in the order each projector
        // was first seen.
        AddMissingProjectorEntries({a.get(), b.get(), a.get(), c.get()}, entries);
    }
    // Collects the IP addresses in entry order, which gives a compact way to compare the whole
    // list.
    std::vector<std::wstring> Addresses() const {
        std::vector<std::wstring> out;
        for (const auto& entry : entries) {
            out.push_back(entry.projector->GetIPAddress());
        }
        return out;
    }
    std::unique_ptr<common::CProjectorImpl> a, b, c;
    ProjectorEntries entries;
};

TEST_F(EntriesTest, MissingProjectorsAreAddedOnceAsCopies) {
    EXPECT_EQ(Addresses(), (std::vector<std::wstring>{L"10.0.0.1", L"10.0.0.2", L"10.0.0.3"}));
    // Each entry holds its own object rather than the given pointer, yet ContainsProjectorEntry
    // still finds a by comparison.
    EXPECT_NE(entries[0].projector.get(), a.get());
    EXPECT_TRUE(ContainsProjectorEntry(a.get(), entries));
    // The code 1111 matches but the address differs, so matching does not go by code alone.
    EXPECT_FALSE(ContainsProjectorEntry(MakeProjector(L"1111", L"", L"10.0.0.9").get(), entries));
    const common::ProjectorList list = GetEntryProjectors(entries);
    ASSERT_EQ(list.size(), 3u);
    // GetEntryProjectors hands out pointers to the entries' own objects, in entry order.
    EXPECT_EQ(list.front(), entries[0].projector.get());
}

TEST_F(EntriesTest, FindOrAddRefreshesInPlaceAndClearsTheResult) {
    // The result is filled first so that its clearing by FindOrAddProjectorEntry can be seen.
    entries[1].result->AddEntry(8, L"failed", nullptr);
    auto fresh = MakeProjector(L"", L"hall", L"10.0.0.2");
    fresh->SetPort(L"8080");
    fresh->SetSound(true);
    fresh->SetSSID(L"room-ssid");
    // b matches entry 1; that entry is refreshed in place from fresh (port, sound, SSID), no entry
    // is added, and its result is emptied.
    common::IProjector* kept = FindOrAddProjectorEntry(b.get(), entries, fresh.get());
    EXPECT_EQ(kept, entries[1].projector.get());
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(kept->GetPort(), L"8080");
    EXPECT_TRUE(kept->GetSound());
    EXPECT_EQ(kept->GetSSID(), L"room-ssid");
    EXPECT_TRUE(entries[1].result->GetCodes().empty());

    auto other = MakeProjector(L"2222", L"", L"");
    // A projector that is not listed is appended, so it comes back as the new last entry, index 3.
    common::IProjector* added = FindOrAddProjectorEntry(other.get(), entries, other.get());
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(added, entries[3].projector.get());
}

TEST_F(EntriesTest, RemovingMatchesOnlyTheFirstEqualEntry) {
    // Removing a projector that matches no entry leaves all three.
    RemoveProjectorEntry(MakeProjector(L"9999", L"", L"").get(), entries);
    EXPECT_EQ(entries.size(), 3u);
    // Only the hall entry goes, and the order of the rest is kept.
    RemoveProjectorEntry(b.get(), entries);
    EXPECT_EQ(Addresses(), (std::vector<std::wstring>{L"10.0.0.1", L"10.0.0.3"}));
}

TEST_F(EntriesTest, VanishedEntriesGoEveryListedOneStays) {
    // Only entries missing from the given list are removed; the order of that list does not
    // matter, and an empty list removes every entry.
    RemoveVanishedProjectorEntries({c.get(), a.get(), b.get()}, entries);
    EXPECT_EQ(entries.size(), 3u);
    RemoveVanishedProjectorEntries({c.get()}, entries);
    EXPECT_EQ(Addresses(), (std::vector<std::wstring>{L"10.0.0.3"}));
    RemoveVanishedProjectorEntries({}, entries);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace tavex::pathwick::view
