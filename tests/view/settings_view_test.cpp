// The settings dialog offscreen, run modally against a fake controller (the listener): the
// values it reads and stores, the port fields, the rows of connected projectors, the adapter
// choice, the keys and the advanced toggle.
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "common/Projector.h"
#include "common/testing/ViewMocks.h"
#include "platform/ui/ModalAnswers.h"
#include "tests/view/PlainTextCheck.h"
#include "tests/view/QtTestEnvironment.h"
#include "view/dialogs/SettingsView.h"

namespace tavex::pathwick::view {
namespace {

using common::IProjector;
using ::testing::_;
using ::testing::NiceMock;

// Makes a projector record with only code, port and address set; the tests push it into a scoped
// list that holds it from then on.
IProjector* Record(const std::wstring& code, const std::wstring& port,
                   const std::wstring& address) {
    IProjector* record = CProjector::CreateProjector();
    record->SetCode(code);
    record->SetPort(port);
    record->SetIPAddress(address);
    return record;
}

// Makes an adapter entry that carries only the adapter's name and GUID text, as the adapter list
// passes them.
IProjector* Adapter(const std::wstring& name, const std::wstring& guid) {
    IProjector* adapter = CProjector::CreateProjector();
    adapter->SetWlanAdapterName(name);
    adapter->SetWlanAdapterGuidText(guid);
    return adapter;
}

// What OnStoreUserSettings was given, copied before the dialog deletes it.
struct Stored {
    std::wstring code, port, adapterName, adapterGuid;
    bool highResolution, sound, storeHistory;
};

// Sends a left press and release straight to the widget with sendEvent, so the click is handled at
// once without waiting for the event loop. The point is widget-local, and the global point is
// mapped from it.
void Click(QWidget* widget, QPoint point) {
    const QPointF local(point);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Sends a key press and its release; text is what a line edit inserts, and it stays empty for keys
// such as Tab or Escape.
void Key(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Expects only the characters '0' to '9': each one is turned into the matching key from Qt::Key_0
// and sent with its character as text.
void Type(QLineEdit* field, const std::string& digits) {
    for (char c : digits) {
        Key(field, Qt::Key_0 + (c - '0'), QString(QChar(c)));
    }
}

class SettingsViewTest : public ::testing::Test {
protected:
    // Default actions stand in for the controller. The request hands the dialog copies of
    // settingsToGive and adapters, and notes how many projectors the dialog passed as current. The
    // store counts each call and copies each record's values.
    SettingsViewTest() {
        owner.resize(800, 600);
        ON_CALL(listener, OnRequestUserSettings(_, _, _))
            .WillByDefault(
                [this](ProjectorList& settings, ProjectorList& adapterList, ProjectorList current) {
                    given = current.size();
                    // Copies go to the dialog, so the fixture lists keep their own records
                    // whatever the dialog does with the ones it gets.
                    CProjector::CopyProjectorList(settings, settingsToGive.get());
                    CProjector::CopyProjectorList(adapterList, adapters.get());
                });
        ON_CALL(listener, OnStoreUserSettings(_)).WillByDefault([this](ProjectorList list) {
            ++stores;
            // An empty list still counts as a store, which is how OK with no records gives stores
            // 1 and stored empty.
            for (const IProjector* p : list) {
                stored.push_back({p->GetCode(), p->GetPort(), p->GetWlanAdapterName(),
                                  p->GetWlanAdapterGuidText(), p->GetHighResolution(),
                                  p->GetSound(), p->GetStoreProjectionHistory()});
            }
        });
    }

    // Runs the dialog; the action looks and acts, and ends it.
    int Run(std::function<void(CSettingsView&)> action) {
        CSettingsView view(fonts, &owner);
        view.SetViewEventListener(&listener);
        view.SetProjectorLists(mainProjectors.get(), connected.get());
        // The queued action runs while the dialog is modal, so it can look at the visible view and
        // end it.
        platform::ui::CModalAnswers::SetNextAction([&](QDialog&) {
            action(view);
            // If the action ended early, for example on a failed ASSERT, the dialog is cancelled
            // so DoModal returns instead of waiting.
            if (view.isVisible()) {
                view.done(CSettingsView::kIdCancel);  // an action cut short
            }
        });
        return view.DoModal();
    }

    UIFontNames fonts = GetUIFontNames();
    QWidget owner;
    // NiceMock keeps calls without an expectation from printing warnings; a test can still add
    // EXPECT_CALL.
    NiceMock<testing::MockViewEventListener> listener;
    CScopedProjectorList settingsToGive;
    CScopedProjectorList adapters;
    CScopedProjectorList mainProjectors;
    CScopedProjectorList connected;
    std::vector<Stored> stored;
    int stores = 0;
    size_t given = 0;
};

TEST_F(SettingsViewTest, OpensCollapsedWithTheDefaultsAndEmptyRows) {
    // The main view's one record is passed as current; no settings come back, so every row stays
    // empty.
    mainProjectors.get().push_back(Record(L"1234", L"80", L"10.0.0.1"));
    const int result = Run([&](CSettingsView& view) {
        EXPECT_FALSE(view.IsAdvancedShown());
        EXPECT_EQ(view.size(), QSize(380, 220));
        EXPECT_TRUE(view.HighResolution());
        EXPECT_TRUE(view.Sound());
        EXPECT_FALSE(view.StoreHistory());
        // Image set 1 shows a switch that is on and 0 one that is off, matching high resolution on
        // and history off.
        EXPECT_EQ(view.Button(CSettingsView::kHighResolutionSwitch)->ImageSet(), 1);
        EXPECT_EQ(view.Button(CSettingsView::kRememberSwitch)->ImageSet(), 0);
        for (int id :
             {CSettingsView::kAdapterLabel, CSettingsView::kAdapterList, CSettingsView::kPortLabel,
              CSettingsView::kRememberSwitch, CSettingsView::kRememberLabel}) {
            EXPECT_FALSE(view.Control(id)->isVisibleTo(&view)) << id;
        }
        EXPECT_FALSE(view.Control(CSettingsView::kAdapterList)->isEnabled());
        for (int row = 0; row < 4; ++row) {
            // An empty row shows "---", its port field is disabled and its picture is in state 1.
            EXPECT_EQ(view.ControlAs<QLabel>(CSettingsView::kRowCodes[row])->text(), "---");
            EXPECT_FALSE(view.PortField(row)->isEnabled());
            EXPECT_EQ(view.ControlAs<CGdipPicture>(CSettingsView::kRowPictures[row])->State(), 1);
        }
        EXPECT_EQ(view.Control(CSettingsView::kOk)->geometry(), QRect(154, 196, 105, 20));
        view.Button(CSettingsView::kOk)->click();
    });
    EXPECT_EQ(result, CSettingsView::kIdOk);
    EXPECT_EQ(given, 1u);  // the main view's projectors went to the controller
    EXPECT_EQ(stores, 1);
    EXPECT_TRUE(stored.empty());
}

TEST_F(SettingsViewTest, TheFirstRecordGivesTheSwitchesAndAnEmptyRecordGetsPortZero) {
    // The record has no code, so its row has no port to edit; its "8080" is not kept and it goes
    // out as "0", as checked below.
    IProjector* first = CProjector::CreateProjector();  // empty: no code, name or address
    first->SetHighResolution(false);
    first->SetSound(false);
    first->SetStoreProjectionHistory(true);
    first->SetPort(L"8080");
    settingsToGive.get().push_back(first);
    Run([&](CSettingsView& view) {
        EXPECT_FALSE(view.HighResolution());
        EXPECT_FALSE(view.Sound());
        EXPECT_TRUE(view.StoreHistory());
        EXPECT_EQ(view.Button(CSettingsView::kSoundSwitch)->ImageSet(), 0);
        EXPECT_EQ(view.Button(CSettingsView::kRememberSwitch)->ImageSet(), 1);
        EXPECT_FALSE(view.PortField(0)->isEnabled());
        view.Button(CSettingsView::kOk)->click();
    });
    ASSERT_EQ(stored.size(), 1u);
    // An emptied port is stored as "0", which the HTTP layer takes as port 80.
    EXPECT_EQ(stored[0].port, L"0");
    EXPECT_TRUE(stored[0].storeHistory);
}

TEST_F(SettingsViewTest, PortFieldsRefuseWhatIsNoPortAndStoreThePlainNumber) {
    struct Case {
        const char* typed;
        const char* shown;   // while typing
        const char* stored;  // after OK
    };
    // Fields take at most five digits and nothing above 65535: "65536" loses its last 6, and
    // "123456" its sixth digit. Leading zeros stay while typing and are stripped on OK, for
    // example "00080" to "80", and an empty field becomes "0".
    const Case cases[] = {
        {"65536", "6553", "6553"},    {"65535", "65535", "65535"},
        {"00080", "00080", "80"},     {"", "", "0"},
        {"123456", "12345", "12345"}, {"0", "0", "0"},
    };
    for (const Case& c : cases) {
        stored.clear();
        CProjector::ClearProjectorList(settingsToGive.get());
        // The record has a code, so its field is enabled, and an empty port means typing starts
        // from an empty field.
        settingsToGive.get().push_back(Record(L"1234", L"", L"10.0.0.1"));
        Run([&](CSettingsView& view) {
            QLineEdit* field = view.PortField(0);
            ASSERT_TRUE(field->isEnabled());
            Type(field, c.typed);
            EXPECT_EQ(field->text().toStdString(), c.shown) << c.typed;
            // The cursor must stay at the end after each key, or later digits would land in the
            // middle.
            EXPECT_EQ(field->cursorPosition(), field->text().size()) << c.typed;
            view.Button(CSettingsView::kOk)->click();
            EXPECT_EQ(field->text().toStdString(), c.stored) << c.typed;
        });
        ASSERT_EQ(stored.size(), 1u) << c.typed;
        EXPECT_EQ(stored[0].port, std::wstring(c.stored, c.stored + std::strlen(c.stored)))
            << c.typed;
    }
}

TEST_F(SettingsViewTest, RowsOfConnectedProjectorsAndTheAdapterListCannotChange) {
    settingsToGive.get().push_back(Record(L"1111", L"80", L"10.0.0.1"));
    settingsToGive.get().push_back(Record(L"2222", L"8080", L"10.0.0.2"));
    settingsToGive.get().push_back(Record(L"3333", L"00080", L"10.0.0.3"));
    adapters.get().push_back(Adapter(L"wlan0", L"{11111111-2222-3333-4444-555555555555}"));
    connected.get().push_back(Record(L"2222", L"8080", L"10.0.0.2"));
    Run([&](CSettingsView& view) {
        // The second record matches the connected one, so its row is locked. The fourth row has no
        // record, so it shows "---" and its picture state 1.
        const bool enabled[] = {true, false, true, false};
        const char* codes[] = {"1111", "2222", "3333", "---"};
        const char* ports[] = {"80", "8080", "00080", ""};
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(view.PortField(row)->isEnabled(), enabled[row]) << row;
            EXPECT_EQ(view.ControlAs<QLabel>(CSettingsView::kRowCodes[row])->text().toStdString(),
                      codes[row]);
            EXPECT_EQ(view.PortField(row)->text().toStdString(), ports[row]);
            EXPECT_EQ(view.ControlAs<CGdipPicture>(CSettingsView::kRowPictures[row])->State(),
                      row < 3 ? 0 : 1);
        }
        EXPECT_FALSE(view.Control(CSettingsView::kAdapterList)->isEnabled());
        Type(view.PortField(1), "9");  // disabled: nothing arrives
        view.Button(CSettingsView::kOk)->click();
    });
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].port, L"80");
    EXPECT_EQ(stored[1].port, L"8080");
    // The third record's "00080" is stored in its plain form "80", though the row showed it as
    // typed.
    EXPECT_EQ(stored[2].port, L"80");
}

TEST_F(SettingsViewTest, TheAdapterIsChosenByGuidText) {
    const std::wstring a = L"{AAAAAAAA-0000-0000-0000-000000000001}";
    const std::wstring b = L"{BBBBBBBB-0000-0000-0000-000000000002}";
    adapters.get().push_back(Adapter(L"first", a));
    adapters.get().push_back(Adapter(L"second", b));
    adapters.get().push_back(Adapter(L"third", b));
    EXPECT_EQ(FindAdapterByGuid(adapters.get(), a), 0);
    // FindAdapterByGuid returns the index of the last equal GUID, and -1 for no match or an empty
    // list.
    EXPECT_EQ(FindAdapterByGuid(adapters.get(), b), 2);  // the last of equal ones
    EXPECT_EQ(FindAdapterByGuid(adapters.get(), L"{none}"), -1);
    EXPECT_EQ(FindAdapterByGuid({}, a), -1);

    struct Case {
        std::wstring firstGuid;
        int selected;
        std::wstring storedName, storedGuid;
    };
    // The first record's GUID picks the list entry. With two equal GUIDs the last, "third" at
    // index 2, wins, and a GUID that is not listed leaves nothing selected.
    const Case cases[] = {
        {b, 2, L"third", b},
        {a, 0, L"first", a},
        // No match: nothing selected and the records keep their adapter.
        {L"{CCCCCCCC-0000-0000-0000-000000000003}", -1, L"old",
         L"{CCCCCCCC-0000-0000-0000-000000000003}"},
    };
    for (const Case& c : cases) {
        stored.clear();
        CProjector::ClearProjectorList(settingsToGive.get());
        IProjector* record = Record(L"1234", L"80", L"10.0.0.1");
        record->SetWlanAdapterName(L"old");
        record->SetWlanAdapterGuidText(c.firstGuid);
        settingsToGive.get().push_back(record);
        settingsToGive.get().push_back(Record(L"5678", L"80", L"10.0.0.2"));
        Run([&](CSettingsView& view) {
            auto* list = view.ControlAs<QComboBox>(CSettingsView::kAdapterList);
            EXPECT_TRUE(list->isEnabled());
            ASSERT_EQ(list->count(), 3);
            EXPECT_EQ(list->itemText(1), "second");
            EXPECT_EQ(list->currentIndex(), c.selected);
            view.Button(CSettingsView::kOk)->click();
        });
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[0].adapterName, c.storedName);
        EXPECT_EQ(stored[0].adapterGuid, c.storedGuid);
        // The second record is only checked when an adapter was selected, since with no match it
        // has no "old" adapter of its own.
        if (c.selected >= 0) {
            EXPECT_EQ(stored[1].adapterName, c.storedName);  // every record
        }
    }
}

TEST_F(SettingsViewTest, EnterAnywhereConfirmsOnceAndEscapeDoesNothing) {
    settingsToGive.get().push_back(Record(L"1234", L"80", L"10.0.0.1"));
    const int result = Run([&](CSettingsView& view) {
        QLineEdit* field = view.PortField(0);
        // Escape, in the field or on the dialog itself, neither closes the dialog nor stores
        // anything.
        Key(field, Qt::Key_Escape);
        Key(&view, Qt::Key_Escape);
        EXPECT_TRUE(view.isVisible());
        EXPECT_EQ(stores, 0);
        // The cursor is at the end of "80", so the typed 1 gives "801".
        Type(field, "1");
        Key(field, Qt::Key_Return);
        Key(&view, Qt::Key_Enter);  // the dialog has ended: nothing more
    });
    EXPECT_EQ(result, CSettingsView::kIdOk);
    EXPECT_EQ(stores, 1);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].port, L"801");
}

// The dialog opens with the focus on itself (Enter confirms); Tab walks the controls from
// the top, the advanced part's once it is shown; Space or Enter on the marked button does
// what its click does.
TEST_F(SettingsViewTest, TabFollowsTheLayoutAndTheMarkedButtonTakesSpaceAndEnter) {
    settingsToGive.get().push_back(Record(L"1234", L"80", L"10.0.0.1"));
    adapters.get().push_back(Adapter(L"wlan0", L"{11111111-2222-3333-4444-555555555555}"));
    using S = CSettingsView;
    const int result = Run([&](CSettingsView& view) {
        // Tab and focus only move inside the active window, so the test waits until the dialog is
        // active.
        view.activateWindow();
        ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return view.isActiveWindow(); }));
        EXPECT_EQ(QApplication::focusWidget(), &view);
        const auto walk = [&](std::size_t steps) {
            std::vector<QWidget*> walked;
            for (std::size_t i = 0; i < steps; ++i) {
                Key(QApplication::focusWidget(), Qt::Key_Tab);
                walked.push_back(QApplication::focusWidget());
            }
            return walked;
        };
        const auto controls = [&](std::initializer_list<int> ids) {
            std::vector<QWidget*> widgets;
            for (int id : ids) {
                widgets.push_back(view.Control(id));
            }
            return widgets;
        };
        // Collapsed, the Tab order has five stops; the sixth Tab wraps back to the first switch.
        EXPECT_EQ(walk(6), controls({S::kHighResolutionSwitch, S::kSoundSwitch, S::kAdvancedToggle,
                                     S::kOk, S::kCancel, S::kHighResolutionSwitch}));
        ASSERT_TRUE(view.HighResolution());
        Key(view.Button(S::kHighResolutionSwitch), Qt::Key_Space, QStringLiteral(" "));
        EXPECT_FALSE(view.HighResolution());
        EXPECT_EQ(walk(2), controls({S::kSoundSwitch, S::kAdvancedToggle}));
        // Return on the toggle only opens the advanced part; nothing is stored and the dialog
        // stays open.
        Key(view.Button(S::kAdvancedToggle), Qt::Key_Return);
        EXPECT_TRUE(view.IsAdvancedShown());
        EXPECT_EQ(stores, 0);
        // Only port field 0 is a stop, since the other rows are empty and their fields disabled.
        // The adapter list is a stop because this test gives one adapter.
        EXPECT_EQ(walk(6), controls({S::kRememberSwitch, S::kAdapterList, S::kPortFields[0], S::kOk,
                                     S::kCancel, S::kHighResolutionSwitch}));
        // From the first switch, Backtab wraps to Cancel.
        Key(QApplication::focusWidget(), Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), view.Control(S::kCancel));
        Key(view.Button(S::kCancel), Qt::Key_Enter);
    });
    EXPECT_EQ(result, CSettingsView::kIdCancel);
    EXPECT_EQ(stores, 0);
}

TEST_F(SettingsViewTest, CancelStoresNothing) {
    settingsToGive.get().push_back(Record(L"1234", L"80", L"10.0.0.1"));
    // This expectation overrides the default store action, so any store during the test fails it.
    EXPECT_CALL(listener, OnStoreUserSettings(_)).Times(0);
    const int result = Run([&](CSettingsView& view) {
        view.Button(CSettingsView::kHighResolutionSwitch)->click();
        view.Button(CSettingsView::kCancel)->click();
    });
    EXPECT_EQ(result, CSettingsView::kIdCancel);
}

TEST_F(SettingsViewTest, SwitchesAndTheAdvancedToggleReactToTheirLabelsTextOnly) {
    settingsToGive.get().push_back(Record(L"1234", L"80", L"10.0.0.1"));
    Run([&](CSettingsView& view) {
        auto* sound = view.ControlAs<CClickableLabel>(CSettingsView::kSoundLabel);
        const QRect text = sound->TextRect();
        ASSERT_LT(text.width(), sound->width());
        // Five pixels past the text's width is blank label, and a click there leaves the switch
        // alone.
        Click(sound, QPoint(text.width() + 5, 3));  // blank part beside the text
        EXPECT_TRUE(view.Sound());
        Click(sound, QPoint(2, 3));
        EXPECT_FALSE(view.Sound());
        EXPECT_EQ(view.Button(CSettingsView::kSoundSwitch)->ImageSet(), 0);
        view.Button(CSettingsView::kHighResolutionSwitch)->click();
        EXPECT_FALSE(view.HighResolution());

        auto* advanced = view.ControlAs<CClickableLabel>(CSettingsView::kAdvancedLabel);
        Click(advanced, QPoint(advanced->TextRect().width() + 5, 3));
        EXPECT_FALSE(view.IsAdvancedShown());
        Click(advanced, QPoint(2, 3));
        EXPECT_TRUE(view.IsAdvancedShown());
        // Opening grows the dialog from 220 to 400, and OK and Cancel move down by the same 180,
        // from y 196 to 376.
        EXPECT_EQ(view.size(), QSize(380, 400));
        EXPECT_EQ(view.Button(CSettingsView::kAdvancedToggle)->ImageSet(), 1);
        EXPECT_EQ(view.Control(CSettingsView::kOk)->geometry(), QRect(154, 376, 105, 20));
        EXPECT_EQ(view.Control(CSettingsView::kCancel)->geometry(), QRect(266, 376, 105, 20));
        EXPECT_TRUE(view.Control(CSettingsView::kAdapterList)->isVisibleTo(&view));
        view.Button(CSettingsView::kRememberSwitch)->click();
        EXPECT_TRUE(view.StoreHistory());
        view.Button(CSettingsView::kAdvancedToggle)->click();
        // Closing the advanced part hides its controls again, but the history switch set while it
        // was open is still stored.
        EXPECT_FALSE(view.IsAdvancedShown());
        EXPECT_EQ(view.size(), QSize(380, 220));
        EXPECT_FALSE(view.Control(CSettingsView::kRememberLabel)->isVisibleTo(&view));
        view.Button(CSettingsView::kOk)->click();
    });
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored[0].highResolution);
    EXPECT_FALSE(stored[0].sound);
    EXPECT_TRUE(stored[0].storeHistory);
}

TEST_F(SettingsViewTest, NormalizesPortTextAsTheWideToLongReaderDoes) {
    struct Case {
        std::wstring text, expected;
    };
    // Leading blanks are skipped and reading stops at the first non-digit, so " 42" gives 42 and
    // "12ab" gives 12. A sign is kept, as in "-7", and text with no digits, such as "abc", gives
    // "0".
    const Case cases[] = {
        {L"", L"0"},     {L"00080", L"80"}, {L"80", L"80"}, {L"0", L"0"},         {L"abc", L"0"},
        {L" 42", L"42"}, {L"12ab", L"12"},  {L"-7", L"-7"}, {L"65535", L"65535"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizePortText(c.text), c.expected);
    }
}

// A code that looks like markup is shown as the characters it is.
TEST_F(SettingsViewTest, ARowShowsAMarkupCodeLiterally) {
    const std::wstring codes[] = {L"<b>x</b>", L"<img src=/some/file>"};
    for (const std::wstring& code : codes) {
        settingsToGive.get().push_back(Record(code, L"80", L"10.0.0.1"));
    }
    Run([&](CSettingsView& view) {
        for (int row = 0; row < 2; ++row) {
            auto* label = view.ControlAs<QLabel>(CSettingsView::kRowCodes[row]);
            EXPECT_EQ(label->text().toStdWString(), codes[row]);
            // The label must draw the code's characters, not render it as rich text, so the markup
            // stays visible as typed.
            EXPECT_TRUE(skvtest::DrawnAsPlainText(*label)) << row;
        }
        view.Button(CSettingsView::kCancel)->click();
    });
}

}  // namespace
}  // namespace tavex::pathwick::view
