/*
 * Tests CModelInitializerImpl with a RecordingFactory whose mocks write each creation, each call
 * and each deletion into one shared journal of strings. Live builds the model in an inner scope
 * and runs Initialize, then Finalize. When that scope ends, the deletions land in the journal
 * before it is returned. Failures picks which step returns false, and the tests compare the whole
 * journal, or the lines filtered out of it, with the order expected. The factory also keeps the
 * pointers it handed out, so a test can check that each component was built from the ones made
 * before it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/ModelInitializer.h"
#include "common/testing/ModelMocks.h"
#include "tests/model_discovery/MockWirelessLANManager.h"

namespace tavex::pathwick::model {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;

using Journal = std::vector<std::string>;

// Each component notes its calls and its deletion in one journal.
template <typename Mock>
class Recorded : public NiceMock<Mock> {
public:
    // The journal is held by reference, so it must outlive every Recorded object; Live keeps it in
    // Life, which outlives both the factory and the model.
    Recorded(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {
        m_journal.push_back("create " + m_name);
    }
    // Noting the deletion in the destructor shows the order in which the model releases its
    // components, such as connect before wireless.
    ~Recorded() override { m_journal.push_back("delete " + m_name); }

private:
    Journal& m_journal;
    std::string m_name;
};

using Wireless = Recorded<model::testing::MockWirelessLANManager>;
using Settings = Recorded<::tavex::pathwick::testing::MockSettings>;
using Discovery = Recorded<::tavex::pathwick::testing::MockDiscovery>;
using Connect = Recorded<::tavex::pathwick::testing::MockConnect>;

// Which step fails; every other step succeeds.
struct Failures {
    // Each flag is passed to Note as its step's `fails`, so a true flag makes that mocked call
    // return false.
    bool settingsInitialize = false;
    bool discoveryInitiate = false;
    bool connectInitiate = false;
    bool discoveryTerminate = false;
    bool connectFinalize = false;
    bool settingsFinalize = false;
};

// Returns a step that notes its name and succeeds unless it is the one that fails.
inline auto Note(Journal& journal, std::string name, bool fails) {
    // The lambda accepts and ignores any arguments and copies name and fails; only the journal is
    // captured by reference.
    return [&journal, name, fails](auto&&...) {
        journal.push_back(name);
        return !fails;
    };
}

inline auto NoteListener(Journal& journal, std::string name) {
    // A null listener is written as "name null", so a journal comparison would catch the model
    // passing nullptr instead of the listener given to Initialize.
    return [&journal, name](IModelEventListener* listener) {
        journal.push_back(name + (listener != nullptr ? "" : " null"));
    };
}

class RecordingFactory : public IModelFactory {
public:
    RecordingFactory(Journal& journal, Failures failures)
        : m_journal(journal), m_failures(failures) {}

    std::unique_ptr<IWirelessLANManager> CreateWirelessLANManager() override {
        auto wireless = std::make_unique<Wireless>(m_journal, "wireless");
        // Kept so the later Create calls can check that they receive this very object.
        wirelessSeen = wireless.get();
        return wireless;
    }
    std::unique_ptr<ISettings> CreateSettings(IWirelessLANManager* wireless) override {
        // True only when the pointer the model passes equals the one CreateWirelessLANManager
        // returned.
        settingsGotWireless = wireless == wirelessSeen;
        auto settings = std::make_unique<Settings>(m_journal, "settings");
        // NiceMock lets these calls happen without expectations; ON_CALL only supplies what they
        // do and return.
        ON_CALL(*settings, Initialize(_))
            .WillByDefault(
                Invoke(Note(m_journal, "settings Initialize", m_failures.settingsInitialize)));
        ON_CALL(*settings, Finalize(_))
            .WillByDefault(
                Invoke(Note(m_journal, "settings Finalize", m_failures.settingsFinalize)));
        // Only settings is remembered besides wireless, because discovery and connect are passed
        // to no other Create call.
        settingsSeen = settings.get();
        return settings;
    }
    std::unique_ptr<IDiscovery> CreateDiscovery(ISettings* settings,
                                                IWirelessLANManager* wireless) override {
        // Unlike CreateConnect, this one takes settings first and wireless second, so a swapped
        // pair shows up here as false.
        discoveryGotParts = settings == settingsSeen && wireless == wirelessSeen;
        auto discovery = std::make_unique<Discovery>(m_journal, "discovery");
        ON_CALL(*discovery, Initiate(_))
            .WillByDefault(
                Invoke(Note(m_journal, "discovery Initiate", m_failures.discoveryInitiate)));
        ON_CALL(*discovery, Terminate(_))
            .WillByDefault(
                Invoke(Note(m_journal, "discovery Terminate", m_failures.discoveryTerminate)));
        ON_CALL(*discovery, AddListener(_))
            .WillByDefault(Invoke(NoteListener(m_journal, "discovery AddListener")));
        ON_CALL(*discovery, RemoveListener(_))
            .WillByDefault(Invoke(NoteListener(m_journal, "discovery RemoveListener")));
        return discovery;
    }
    std::unique_ptr<IConnect> CreateConnect(IWirelessLANManager* wireless,
                                            ISettings* settings) override {
        connectGotParts = settings == settingsSeen && wireless == wirelessSeen;
        auto connect = std::make_unique<Connect>(m_journal, "connect");
        ON_CALL(*connect, Initiate(_))
            .WillByDefault(Invoke(Note(m_journal, "connect Initiate", m_failures.connectInitiate)));
        ON_CALL(*connect, Finalize(_))
            .WillByDefault(Invoke(Note(m_journal, "connect Finalize", m_failures.connectFinalize)));
        ON_CALL(*connect, AddListener(_))
            .WillByDefault(Invoke(NoteListener(m_journal, "connect AddListener")));
        ON_CALL(*connect, RemoveListener(_))
            .WillByDefault(Invoke(NoteListener(m_journal, "connect RemoveListener")));
        return connect;
    }

    // Public so the tests can read them once the model is built.
    IWirelessLANManager* wirelessSeen = nullptr;
    ISettings* settingsSeen = nullptr;
    bool settingsGotWireless = false;
    bool discoveryGotParts = false;
    bool connectGotParts = false;

private:
    Journal& m_journal;
    Failures m_failures;
};

// Runs the whole life of one model and returns the journal.
struct Life {
    Journal journal;
    bool initialized = false;
    bool finalized = false;
};

// Each Live call gets fresh mocks and a fresh journal, so the cases of one test do not share
// state.
Life Live(Failures failures) {
    Life life;
    RecordingFactory factory(life.journal, failures);
    ::tavex::pathwick::testing::MockModelEventListener listener;
    {
        // Scoped so the model's destructor runs, and its deletions are journaled, before Live
        // returns; the factory and listener outlive it. One CResult serves both calls.
        CModelInitializerImpl model(factory);
        EXPECT_TRUE(factory.settingsGotWireless);
        EXPECT_TRUE(factory.discoveryGotParts);
        EXPECT_TRUE(factory.connectGotParts);
        common::CResult result;
        life.initialized = model.Initialize(&listener, result);
        life.finalized = model.Finalize(result);
    }
    return life;
}

TEST(ModelInitializer, CreatesInitializesFinalizesAndDeletesInOrder) {
    Life life = Live({});
    EXPECT_TRUE(life.initialized);
    EXPECT_TRUE(life.finalized);
    // Creation runs wireless, settings, discovery, connect; deletion runs the reverse.
    // Finalization also runs in reverse, but listeners are removed before any of it.
    EXPECT_EQ(life.journal,
              (Journal{"create wireless", "create settings", "create discovery", "create connect",
                       "discovery AddListener", "connect AddListener", "settings Initialize",
                       "discovery Initiate", "connect Initiate", "discovery RemoveListener",
                       "connect RemoveListener", "discovery Terminate", "connect Finalize",
                       "settings Finalize", "delete connect", "delete discovery", "delete settings",
                       "delete wireless"}));
}

TEST(ModelInitializer, GettersGiveTheComponentsMade) {
    Journal journal;
    RecordingFactory factory(journal, {});
    CModelInitializerImpl model(factory);
    // Only settings can be compared exactly; for the other two the factory keeps no pointer, so a
    // non-null one is all that is checked.
    EXPECT_EQ(model.GetSettings(), factory.settingsSeen);
    EXPECT_NE(model.GetDiscovery(), nullptr);
    EXPECT_NE(model.GetConnect(), nullptr);
}

// A failing step of Initialize stops it there; the listeners are set already.
TEST(ModelInitializer, InitializeStopsAtTheFirstFailure) {
    struct Case {
        Failures failures;
        std::vector<std::string> ran;
    };
    // Each expected list ends with the failing step; no later Initialize or Initiate may follow
    // it. The filter matches both words because settings uses Initialize and the others use
    // Initiate.
    const std::vector<Case> cases = {
        {{.settingsInitialize = true}, {"settings Initialize"}},
        {{.discoveryInitiate = true}, {"settings Initialize", "discovery Initiate"}},
        {{.connectInitiate = true},
         {"settings Initialize", "discovery Initiate", "connect Initiate"}},
    };
    for (const Case& c : cases) {
        Life life = Live(c.failures);
        EXPECT_FALSE(life.initialized);
        Journal initialize;
        for (const std::string& line : life.journal) {
            if (line.find("Initiate") != std::string::npos ||
                line.find("Initialize") != std::string::npos) {
                initialize.push_back(line);
            }
        }
        EXPECT_EQ(initialize, c.ran);
        // Indexes 4 and 5 come right after the four create lines, so the listeners are added
        // before the first Initialize, even when that one fails.
        EXPECT_EQ(life.journal[4], "discovery AddListener");
        EXPECT_EQ(life.journal[5], "connect AddListener");
    }
}

// Every finalization step runs whatever an earlier one returned, and the failure is reported.
TEST(ModelInitializer, FinalizeRunsEveryStepAndReportsAnyFailure) {
    // The last case fails all three steps, which shows that no failure stops the ones after it.
    const std::vector<Failures> cases = {
        {.discoveryTerminate = true},
        {.connectFinalize = true},
        {.settingsFinalize = true},
        {.discoveryTerminate = true, .connectFinalize = true, .settingsFinalize = true},
    };
    for (const Failures& failures : cases) {
        Life life = Live(failures);
        EXPECT_FALSE(life.finalized);
        Journal finalize;
        for (const std::string& line : life.journal) {
            // Exact matches here, since "settings Finalize" and "connect Finalize" would both
            // match a plain find of "Finalize".
            if (line == "discovery Terminate" || line == "connect Finalize" ||
                line == "settings Finalize") {
                finalize.push_back(line);
            }
        }
        // Finalize returns false in every case, yet all three steps still ran, and in this order.
        EXPECT_EQ(finalize,
                  (Journal{"discovery Terminate", "connect Finalize", "settings Finalize"}));
    }
}

}  // namespace
}  // namespace tavex::pathwick::model
