// The settings store: user_settings.json, the port table, the history cache, the wireless
// adapter choice, ad hoc availability, the help decision and the saved-connection slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/Projector.h"
#include "common/ProjectorImpl.h"
#include "model/discovery/SettingsEngine.h"
#include "tests/model_discovery/MockWirelessLANManager.h"
#include "tests/model_discovery/SettingsTestSupport.h"

namespace tavex::pathwick::model {
namespace {

using common::CProjector;
using common::CProjectorImpl;
using common::CResult;
using common::CScopedProjectorList;
using common::IProjector;
using skvtest::ReadText;
using skvtest::WriteText;
using tavex::common::VersionNumber;
using ::testing::_;
using ::testing::Return;
using ::testing::StrictMock;

// The exact text a first load writes: the six keys in sorted order, no spaces, and every value a
// string, booleans and the version included. The default version reads back as the zero
// VersionNumber.
constexpr char kDefaultsFile[] =
    R"({"current_version":"0.0.0.0","store_projection_history":"false",)"
    R"("transmit_high_res":"true","transmit_sound":"true","wlan_adapter_guid":"",)"
    R"("wlan_adapter_name":""})";
// The two GUIDs differ only in their first group, so the adapter tests can tell "same adapter"
// from "another adapter" by GUID alone.
constexpr wchar_t kGuidA[] = L"{0123ABCD-0123-4567-89AB-0123456789AB}";
constexpr wchar_t kGuidB[] = L"{FFFF0000-0123-4567-89AB-0123456789AB}";

// These globals stay set from one test to the next in the same process, so the fixture constructor
// puts them back to a known program version, known state, administrator rights and a refusing
// NetworkManager.
VersionNumber g_programVersion{1, 9, 9, 9};
bool g_programVersionKnown = true;
bool g_administrator = true;

// Leaves version untouched and returns false while the version is unknown, so the engine gets no
// number at all in that case.
bool ProgramVersion(VersionNumber& version) {
    if (g_programVersionKnown)
        version = g_programVersion;
    return g_programVersionKnown;
}

bool Administrator() {
    return g_administrator;
}

platform::wlan::AdapterPermission g_permission = platform::wlan::AdapterPermission::kRefused;
// Counts every call to Permission, so a test can check how often the engine asked NetworkManager:
// 0 times for root and 2 for a plain user in the ad hoc table.
int g_permissionQueries = 0;

platform::wlan::AdapterPermissionAnswer Permission() {
    ++g_permissionQueries;
    return {g_permission, "answers"};
}

// Builds a user_settings.json body with the same key order and compact layout as kDefaultsFile, so
// whole files can be compared as text. The arguments come in a different order from the keys:
// highRes, sound, name, guid, history, version.
std::string UserSettings(const char* highRes, const char* sound, const char* name, const char* guid,
                         const char* history, const char* version) {
    return std::string("{\"current_version\":\"") + version + "\",\"store_projection_history\":\"" +
           history + "\",\"transmit_high_res\":\"" + highRes + "\",\"transmit_sound\":\"" + sound +
           "\",\"wlan_adapter_guid\":\"" + guid + "\",\"wlan_adapter_name\":\"" + name + "\"}";
}

class SettingsEngineTest : public skvtest::SettingsFolderTest {
protected:
    // Also creates the folder that m_tmpdir points TMPDIR at.
    SettingsEngineTest() {
        g_programVersion = {1, 9, 9, 9};
        g_programVersionKnown = true;
        g_administrator = true;
        g_permission = platform::wlan::AdapterPermission::kRefused;
        g_permissionQueries = 0;
        skvtest::fs::create_directories(Temp());
    }

    // Builds the engine on first use with the mock manager and the test callbacks, leaving the
    // third callback slot empty. The result of Initialize is thrown away, so every test sees only
    // the codes of its own later calls.
    CSettingsEngine& Engine() {
        if (!m_engine) {
            m_engine = std::make_unique<CSettingsEngine>(
                &m_manager, SettingsPlatform{&Administrator, &ProgramVersion, {}, &Permission});
            CResult result;
            m_engine->Initialize(result);
        }
        return *m_engine;
    }
    // A new engine, as at the next start of the program.
    CSettingsEngine& Restart() {
        // Destroying the engine first drops everything it cached in memory (history, port table,
        // ad hoc state), so the next call works only from what is on disk.
        m_engine.reset();
        return Engine();
    }

    void SetHistoryFlag(bool on) {
        // Rewrites the whole file with the defaults except the history flag, and any earlier
        // content is lost.
        WriteText(UserSettingsFile(),
                  UserSettings("true", "true", "", "", on ? "true" : "false", "0.0.0.0"));
    }

    skvtest::fs::path Temp() const { return AppData() / "tmp"; }

    // A StrictMock fails the test on any manager call that has no expectation, so a test that sets
    // none also proves the engine did not call the manager.
    StrictMock<testing::MockWirelessLANManager> m_manager;
    skvtest::ScopedEnv m_tmpdir{"TMPDIR", (AppData() / "tmp").string()};
    // Declared last, so it is destroyed before m_manager and m_tmpdir, and the engine can still
    // reach the mock while it is torn down.
    std::unique_ptr<CSettingsEngine> m_engine;
};

// --- user_settings.json -------------------------------------------------------------------

TEST_F(SettingsEngineTest, FirstLoadWritesTheDefaultsAndStoresTheRecordItBuilt) {
    CScopedProjectorList list;
    list.get().push_back(CProjector::CreateProjector());  // the caller's own record
    list.get().front()->SetSound(false);
    list.get().front()->SetWlanAdapterName(L"not a setting");
    CResult result;
    // The load appends a new record instead of filling the caller's one. The caller's muted sound
    // and adapter name must therefore not leak into the settings checked below.
    ASSERT_TRUE(Engine().LoadUserSettings(list.get(), result));
    EXPECT_TRUE(result.GetCodes().empty());

    EXPECT_EQ(ReadText(UserSettingsFile()), kDefaultsFile);
    // jq -S -c re-sorts the keys and compacts the text. Matching it, plus the newline jq prints,
    // shows the file was already sorted and compact.
    EXPECT_EQ(skvtest::ShellOutput("jq -S -c . " + skvtest::Quoted(UserSettingsFile())),
              std::string(kDefaultsFile) + "\n");

    ASSERT_EQ(list.get().size(), 2u);
    // Taken from the back because the front is still the caller's record.
    const IProjector* settings = list.get().back();
    EXPECT_TRUE(settings->GetHighResolution());
    EXPECT_TRUE(settings->GetSound());
    EXPECT_TRUE(settings->IsWlanAdapterNameEmpty());
    EXPECT_TRUE(settings->IsWlanAdapterGuidEmpty());
    EXPECT_FALSE(settings->GetStoreProjectionHistory());
    EXPECT_EQ(settings->GetVersion(), VersionNumber{});
}

// Each case writes the file and then loads it with the same engine, so every load reads the file
// again. Only the exact lowercase "true" reads as true, and any other non-empty string reads as
// false. An empty string, a missing key or a value that is not a string keeps the default. A
// version needs four numeric parts, or it reads as zero.
TEST_F(SettingsEngineTest, ReadingRules) {
    struct Case {
        const char* label;
        std::string file;
        bool highRes;
        bool sound;
        std::wstring name;
        std::wstring guid;
        bool history;
        VersionNumber version;
    };
    const std::vector<Case> cases = {
        {"as written",
         UserSettings("false", "true", "Wi-Fi \xc3\xa9", "{x}", "true", "1.2.3.4"),
         false,
         true,
         L"Wi-Fi \u00e9",
         L"{x}",
         true,
         {1, 2, 3, 4}},
        {"TRUE is not true",
         UserSettings("TRUE", "TRUE", "", "", "TRUE", "0.0.0.0"),
         false,
         false,
         L"",
         L"",
         false,
         {}},
        {"empty values keep the defaults",
         UserSettings("", "", "", "", "", ""),
         true,
         true,
         L"",
         L"",
         false,
         {}},
        {"missing keys keep the defaults", "{}", true, true, L"", L"", false, {}},
        {"values that are no strings keep the defaults",
         R"({"transmit_sound":false,"current_version":1,"store_projection_history":true})",
         true,
         true,
         L"",
         L"",
         false,
         {}},
        {"three-part version",
         UserSettings("true", "true", "", "", "false", "1.2.3"),
         true,
         true,
         L"",
         L"",
         false,
         {}},
        {"version with a letter",
         UserSettings("true", "true", "", "", "false", "1.2.x.4"),
         true,
         true,
         L"",
         L"",
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteText(UserSettingsFile(), c.file);
        CScopedProjectorList list;
        CResult result;
        ASSERT_TRUE(Engine().LoadUserSettings(list.get(), result));
        ASSERT_EQ(list.get().size(), 1u);
        const IProjector* settings = list.get().front();
        EXPECT_EQ(settings->GetHighResolution(), c.highRes);
        EXPECT_EQ(settings->GetSound(), c.sound);
        EXPECT_EQ(settings->GetWlanAdapterName(), c.name);
        EXPECT_EQ(settings->GetWlanAdapterGuidText(), c.guid);
        EXPECT_EQ(settings->GetStoreProjectionHistory(), c.history);
        EXPECT_EQ(settings->GetVersion(), c.version);
        // Even the cases that fall back to defaults leave the file exactly as written.
        EXPECT_EQ(ReadText(UserSettingsFile()), c.file) << "a load never writes an existing file";
    }
}

// The log names the file and why it could not be read.
TEST_F(SettingsEngineTest, UnreadableFileGivesCode63AndNoRecord) {
    struct Case {
        // nullptr marks the case where a folder is created at the file's path.
        const char* content;  // null: a folder in the file's place
        std::int32_t code;
        const char* logged;
    };
    const std::vector<Case> cases = {{"", 63, "Cannot read %: it is empty"},
                                     {"not json", 63, "Cannot read %: it is not a JSON object"},
                                     {"[]", 63, "Cannot read %: it is not a JSON object"},
                                     {nullptr, 77, "Cannot write %: a folder stands in its place"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // remove_all clears both a plain file and the folder left by an earlier case.
        skvtest::fs::remove_all(UserSettingsFile());
        if (c.content != nullptr) {
            WriteText(UserSettingsFile(), c.content);
        } else {
            skvtest::fs::create_directories(UserSettingsFile());
        }
        CScopedProjectorList list;
        CResult result;
        EXPECT_FALSE(Engine().LoadUserSettings(list.get(), result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{c.code});
        if (c.content != nullptr) {
            // A failed read hands out no record and leaves the bad content in place.
            EXPECT_TRUE(list.get().empty());
            EXPECT_EQ(ReadText(UserSettingsFile()), c.content);
        }
    }
    // The log is collected once after all cases. Each expected line is then looked for with its %
    // replaced by the file's path.
    const std::string log = TakeLog();
    for (const Case& c : cases) {
        std::string line = c.logged;
        line.replace(line.find('%'), 1, UserSettingsFile().string());
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// The store writes the whole file anew, so the unknown "left_over" key is dropped and the old
// sound value is overwritten. The major part 4294967295 is written as a signed 32-bit number,
// which gives -1. The wide name goes out as the same UTF-8 bytes used in ReadingRules.
TEST_F(SettingsEngineTest, StoreRewritesExactlyTheSixKeys) {
    WriteText(UserSettingsFile(), R"({"transmit_sound":"false","left_over":"x"})");
    CProjectorImpl settings;
    settings.SetHighResolution(false);
    settings.SetSound(true);
    settings.SetWlanAdapterName(L"Wi-Fi \u00e9");
    settings.SetWlanAdapterGuidText(kGuidA);
    settings.SetStoreProjectionHistory(true);
    settings.SetVersion({4294967295u, 2, 3, 4});
    CResult result;
    ASSERT_TRUE(Engine().StoreUserSettings({&settings}, result));
    EXPECT_EQ(ReadText(UserSettingsFile()),
              UserSettings("false", "true", "Wi-Fi \xc3\xa9",
                           "{0123ABCD-0123-4567-89AB-0123456789AB}", "true", "-1.2.3.4"));
}

TEST_F(SettingsEngineTest, StoreFailuresGiveCode77) {
    CResult result;
    // An empty list has no record to write and fails with 77, like a failed write.
    EXPECT_FALSE(Engine().StoreUserSettings({}, result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{77});

    // With a folder at the file's path, both the store and the next load fail to write and report
    // 77.
    skvtest::fs::create_directories(UserSettingsFile());  // a folder in the file's place
    CProjectorImpl settings;
    result.Clear();
    EXPECT_FALSE(Engine().StoreUserSettings({&settings}, result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{77});

    // A first load that cannot write its defaults still hands them out.
    CScopedProjectorList list;
    result.Clear();
    EXPECT_FALSE(Engine().LoadUserSettings(list.get(), result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{77});
    // The defaults are handed out even though the call returns false.
    EXPECT_EQ(list.get().size(), 1u);
}

// --- port table ---------------------------------------------------------------------------

TEST_F(SettingsEngineTest, PortTableMatchesCodeAddressAndName) {
    auto make = [](const wchar_t* code, const wchar_t* ip, const wchar_t* name,
                   const wchar_t* port) {
        IProjector* projector = CProjector::CreateProjector();
        projector->SetCode(code);
        projector->SetIPAddress(ip);
        projector->SetName(name);
        projector->SetPort(port);
        return projector;
    };
    CScopedProjectorList never;
    never.get().push_back(make(L"1234", L"10.0.0.1", L"hall", L"9999"));
    Engine().ApplyPortNumbers(never.get());
    // "9999" was never stored, so it is replaced by the fallback "80".
    EXPECT_EQ(never.get().front()->GetPort(), L"80");

    CScopedProjectorList typed;
    typed.get().push_back(make(L"1234", L"10.0.0.1", L"hall", L"8080"));
    Engine().StorePortNumbers(typed.get());
    // StorePortNumbers copies what it needs and leaves the list and its records with the caller.
    EXPECT_EQ(typed.get().size(), 1u) << "the caller's records stay the caller's";

    CScopedProjectorList probes;
    probes.get().push_back(make(L"1234", L"10.0.0.1", L"hall", L""));
    probes.get().push_back(make(L"1235", L"10.0.0.1", L"hall", L""));
    probes.get().push_back(make(L"1234", L"10.0.0.2", L"hall", L""));
    probes.get().push_back(make(L"1234", L"10.0.0.1", L"Hall", L""));
    // A null entry in the list is skipped without harm, and it is left out when the ports are
    // collected below.
    probes.get().push_back(nullptr);
    Engine().ApplyPortNumbers(probes.get());
    std::vector<std::wstring> ports;
    for (const IProjector* p : probes.get()) {
        if (p != nullptr)
            ports.push_back(p->GetPort());
    }
    // Only the first probe matches code, address and name of the stored entry. Each other probe
    // differs in one of the three and gets "80".
    EXPECT_EQ(ports, (std::vector<std::wstring>{L"8080", L"80", L"80", L"80"}));

    // A later store of the same projector replaces the port.
    typed.get().front()->SetPort(L"8081");
    Engine().StorePortNumbers(typed.get());
    Engine().ApplyPortNumbers(probes.get());
    EXPECT_EQ(probes.get().front()->GetPort(), L"8081");
}

// --- projection history -------------------------------------------------------------------

CProjectionHistorySettings SampleHistory() {
    CProjectionHistorySettings history;
    history.directInput = L"1234";
    history.mainViewMode = 1;
    IProjector* projector = CProjector::CreateProjector();
    projector->SetName(L"hall");
    projector->SetIPAddress(L"10.0.0.7");
    projector->SetPort(L"443");  // replaced by the port table's
    history.projectors.push_back(projector);
    return history;
}

// While the history flag is off, a store succeeds without creating the file. A load succeeds
// without reading the file, even a broken one, leaves the caller's data and port in place and
// reports notLoaded.
TEST_F(SettingsEngineTest, HistoryIsIgnoredWhileTheFlagIsOff) {
    SetHistoryFlag(false);
    CProjectionHistorySettings history = SampleHistory();
    CResult result;
    EXPECT_TRUE(Engine().StoreProjectionHistorySettings(history, result));
    EXPECT_FALSE(skvtest::fs::exists(HistoryFile()));

    WriteText(HistoryFile(), "{broken");
    CProjectionHistorySettings loaded = SampleHistory();
    EXPECT_TRUE(Engine().LoadProjectionHistorySettings(loaded, result));
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_EQ(loaded.directInput, L"1234");
    EXPECT_TRUE(loaded.notLoaded);
    EXPECT_EQ(loaded.projectors.front()->GetPort(), L"443");
}

// With the flag on and no file, a load succeeds and marks notLoaded. The port table is filled from
// a copy of the history projector, because the engine looks ports up by code, address and name.
TEST_F(SettingsEngineTest, HistoryIsReadOnceAndServedFromTheCache) {
    SetHistoryFlag(true);
    CResult result;
    CProjectionHistorySettings empty;
    EXPECT_TRUE(Engine().LoadProjectionHistorySettings(empty, result)) << "no file yet";
    EXPECT_TRUE(empty.notLoaded);

    CProjectionHistorySettings history = SampleHistory();
    CScopedProjectorList typed;
    typed.get().push_back(CProjector::CreateProjector());
    CProjector::CopyProjector(history.projectors.front(), typed.get().front());
    typed.get().front()->SetPort(L"8080");
    Engine().StorePortNumbers(typed.get());
    ASSERT_TRUE(Engine().StoreProjectionHistorySettings(history, result));
    // The store replaced the record's own 443 with the port stored in the table.
    EXPECT_EQ(history.projectors.front()->GetPort(), L"8080") << "ports come from the table";

    // The next start reads the file once; its ports go into the new run's port table.
    CProjectionHistorySettings loaded;
    // Restart drops the caches, so this load must come from the file. The probe then shows the
    // loaded ports were also put into the new engine's port table.
    ASSERT_TRUE(Restart().LoadProjectionHistorySettings(loaded, result));
    EXPECT_FALSE(loaded.notLoaded);
    EXPECT_EQ(loaded.directInput, L"1234");
    ASSERT_EQ(loaded.projectors.size(), 1u);
    EXPECT_EQ(loaded.projectors.front()->GetPort(), L"8080");
    CScopedProjectorList probe;
    probe.get().push_back(CProjector::CreateProjector());
    CProjector::CopyProjector(loaded.projectors.front(), probe.get().front());
    probe.get().front()->SetPort(L"");
    Engine().ApplyPortNumbers(probe.get());
    EXPECT_EQ(probe.get().front()->GetPort(), L"8080");

    // Served from the cache: neither a changed file nor a store changes what is handed out.
    WriteText(HistoryFile(), "{broken");
    CProjectionHistorySettings again;
    ASSERT_TRUE(Engine().LoadProjectionHistorySettings(again, result));
    EXPECT_EQ(again.directInput, L"1234");
    EXPECT_TRUE(skvtest::fs::exists(HistoryFile()));
    EXPECT_TRUE(result.GetCodes().empty());
}

// A bad value, or a file torn so that it does not parse: one warning, then no file.
TEST_F(SettingsEngineTest, BrokenHistoryIsDeletedAndTheNextLoadFindsNone) {
    SetHistoryFlag(true);
    // The first content parses, but mode "2" is refused, while SampleHistory's mode 1 is accepted
    // elsewhere. The second content is cut off in the middle of a key.
    for (const char* content : {R"({"ui_mainview_mode":"2"})", R"({"ui_mainview_mode":"1","ip)"}) {
        SCOPED_TRACE(content);
        WriteText(HistoryFile(), content);
        CProjectionHistorySettings loaded = SampleHistory();
        CResult result;
        EXPECT_FALSE(Engine().LoadProjectionHistorySettings(loaded, result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{78});
        EXPECT_EQ(loaded.directInput, L"1234") << "the caller's record is not touched";
        int status = 0;
        // test -e exits with a non-zero status when the path is absent, which shows the load
        // deleted the broken file.
        skvtest::ShellOutput("test -e " + skvtest::Quoted(HistoryFile()), &status);
        EXPECT_NE(status, 0) << "the file is still there";

        result.Clear();
        // After a restart there is neither a cache nor a file, so the load succeeds with no code.
        EXPECT_TRUE(Restart().LoadProjectionHistorySettings(loaded, result));  // the next start
        EXPECT_TRUE(result.GetCodes().empty());
    }
}

// Stores two projectors, restarts and loads. The record whose name came from raw bytes keeps its
// place and address but comes back with an empty name. The plain record comes back whole, and the
// file is kept without any code.
TEST_F(SettingsEngineTest, HistoryWithAnSnmpNameOfLatin1BytesSurvivesTheNextStart) {
    SetHistoryFlag(true);
    CProjectionHistorySettings history;
    history.directInput = L"192.168.0.12";
    // An SNMP name arrives as raw bytes, each taken as one character.
    const std::string raw = "Beamer-\xc4\xd6\xdc";
    IProjector* odd = CProjector::CreateProjector();
    // The iterator constructor widens each byte of raw into one wide character.
    odd->SetName(std::wstring(raw.begin(), raw.end()));
    odd->SetIPAddress(L"192.168.0.12");
    IProjector* plain = CProjector::CreateProjector();
    plain->SetName(L"lab");
    plain->SetIPAddress(L"192.168.0.13");
    history.projectors = {odd, plain};
    CResult result;
    ASSERT_TRUE(Engine().StoreProjectionHistorySettings(history, result));

    CProjectionHistorySettings loaded;
    ASSERT_TRUE(Restart().LoadProjectionHistorySettings(loaded, result));
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_TRUE(skvtest::fs::exists(HistoryFile()));
    EXPECT_EQ(loaded.directInput, L"192.168.0.12");
    ASSERT_EQ(loaded.projectors.size(), 2u);
    EXPECT_EQ(loaded.projectors.front()->GetName(), L"");
    EXPECT_EQ(loaded.projectors.front()->GetIPAddress(), L"192.168.0.12");
    EXPECT_EQ(loaded.projectors.back()->GetName(), L"lab");
}

// The user settings decide the history flag, so an unreadable file makes both calls fail. The
// result is not cleared between the calls, so the two 63 codes build up in order.
TEST_F(SettingsEngineTest, HistoryCallsFailWhenTheUserSettingsCannotBeRead) {
    WriteText(UserSettingsFile(), "broken");
    CProjectionHistorySettings history = SampleHistory();
    CResult result;
    EXPECT_FALSE(Engine().StoreProjectionHistorySettings(history, result));
    EXPECT_FALSE(Engine().LoadProjectionHistorySettings(history, result));
    EXPECT_EQ(result.GetCodes(), (std::vector<std::int32_t>{63, 63}));
    EXPECT_FALSE(skvtest::fs::exists(HistoryFile()));
}

// --- wireless adapter and ad hoc ----------------------------------------------------------

TEST_F(SettingsEngineTest, WithoutAdministratorRightsTheAdapterCallsAreRefused) {
    // g_permission is still kRefused from the fixture, so NetworkManager gives no rights either.
    // Without any expectation, the StrictMock also proves that none of these calls reaches the
    // manager.
    g_administrator = false;
    CScopedProjectorList list;
    CResult result;
    EXPECT_FALSE(Engine().LoadWirelessAdapterList(list.get(), result));
    EXPECT_FALSE(Engine().SelectWirelessAdapter(list.get(), result));
    EXPECT_FALSE(Engine().CheckAdHocAvailable(result));
    EXPECT_FALSE(Engine().IsAdHocAvailable());
    EXPECT_TRUE(Engine().Finalize(result));
    // One 76 each for the adapter list, the adapter choice and the ad hoc check. IsAdHocAvailable
    // and Finalize add no code.
    EXPECT_EQ(result.GetCodes(), (std::vector<std::int32_t>{76, 76, 76}));
    EXPECT_TRUE(list.get().empty());
    const std::string log = TakeLog();
    EXPECT_NE(log.find("User do not have administrator."), std::string::npos);
    EXPECT_NE(log.find("The user is not administrator."), std::string::npos);
}

// Root is enough; otherwise NetworkManager's answer decides. Without NetworkManager, or with
// one that does not answer, every user meets the service failure the manager reports, not
// code 76.
TEST_F(SettingsEngineTest, AdHocAvailabilityFollowsLocalRightsOrNetworkManager) {
    using platform::wlan::AdapterPermission;
    struct Case {
        const char* label;
        bool localRights;
        AdapterPermission permission;
        bool opens;  // what the manager's Open answers, when it is called
        bool expected;
        std::vector<std::int32_t> codes;
        int queries;  // NetworkManager asked at Initialize and at the check
    };
    const std::vector<Case> cases = {
        {"root, NetworkManager refuses", true, AdapterPermission::kRefused, true, true, {}, 0},
        {"user, NetworkManager grants", false, AdapterPermission::kGranted, true, true, {}, 2},
        {"user, NetworkManager refuses", false, AdapterPermission::kRefused, true, false, {76}, 2},
        {"user, no NetworkManager",
         false,
         AdapterPermission::kServiceNotRunning,
         false,
         false,
         {10},
         2},
        {"user, NetworkManager does not answer",
         false,
         AdapterPermission::kServiceNotAnswering,
         false,
         false,
         {10},
         2},
        {"root, no NetworkManager",
         true,
         AdapterPermission::kServiceNotRunning,
         false,
         false,
         {10},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_administrator = c.localRights;
        g_permission = c.permission;
        g_permissionQueries = 0;
        // A plain user whom NetworkManager refuses is the only combination that never reaches the
        // manager.
        const bool refused = !c.localRights && c.permission == AdapterPermission::kRefused;
        // The expectations are set before Restart, so manager calls made while the engine restarts
        // are counted too. The lambda reads c by reference, which lives until the end of the loop
        // body.
        EXPECT_CALL(m_manager, Open(_)).Times(refused ? 0 : 1).WillRepeatedly([&](CResult& result) {
            if (!c.opens)
                result.Add(10, nullptr);
            return c.opens;
        });
        EXPECT_CALL(m_manager, Close(_)).Times(c.expected ? 1 : 0).WillRepeatedly(Return(true));
        CSettingsEngine& engine = Restart();
        CResult result;
        EXPECT_EQ(engine.CheckAdHocAvailable(result), c.expected);
        EXPECT_EQ(engine.IsAdHocAvailable(), c.expected);
        EXPECT_EQ(result.GetCodes(), c.codes);
        // Root is never asked, while a plain user is asked twice, once at Initialize and once at
        // the check.
        EXPECT_EQ(g_permissionQueries, c.queries);
        // The adapter list is refused with the same code, or asked of the manager.
        CScopedProjectorList adapters;
        CResult listResult;
        // No action is given, so the mock returns its default. Only the codes are checked: 76 when
        // refused, and none when the call went to the manager.
        EXPECT_CALL(m_manager, GetWLANAdapterList(_, _)).Times(refused ? 0 : 1);
        engine.LoadWirelessAdapterList(adapters.get(), listResult);
        EXPECT_EQ(listResult.GetCodes(),
                  refused ? std::vector<std::int32_t>{76} : std::vector<std::int32_t>{});
        // Finalize closes only what the check opened. VerifyAndClear checks this case's counts
        // before the next case sets its own.
        engine.Finalize(result);
        ::testing::Mock::VerifyAndClearExpectations(&m_manager);
    }
}

// The first call succeeds with the manager's one adapter. The second fails, and the manager's code
// 35 is passed on as it is.
TEST_F(SettingsEngineTest, AdapterListComesFromTheManager) {
    EXPECT_CALL(m_manager, GetWLANAdapterList(_, _))
        .WillOnce([](CResult&, ProjectorList& adapters) {
            adapters.push_back(CProjector::CreateProjector());
            adapters.back()->SetWlanAdapterName(L"Wi-Fi");
            return true;
        })
        .WillOnce([](CResult& result, ProjectorList&) {
            result.Add(35, nullptr);
            return false;
        });
    CScopedProjectorList list;
    CResult result;
    EXPECT_TRUE(Engine().LoadWirelessAdapterList(list.get(), result));
    ASSERT_EQ(list.get().size(), 1u);
    EXPECT_FALSE(Engine().LoadWirelessAdapterList(list.get(), result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{35});
}

// The stored adapter is "Old name" with kGuidA. The file is rewritten only when both GUID and name
// differ from the stored ones. A change of only one of them leaves the file as it was, yet the
// returned record still carries the manager's values.
TEST_F(SettingsEngineTest, SelectWirelessAdapterWritesOnlyAnotherAdapter) {
    struct Case {
        const char* label;
        std::wstring name;
        std::wstring guid;
        bool rewritten;
    };
    const std::vector<Case> cases = {
        {"same adapter", L"Old name", kGuidA, false},
        {"same adapter with a new description", L"New name", kGuidA, false},
        {"another adapter with the old description", L"Old name", kGuidB, false},
        {"another adapter", L"New name", kGuidB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string before =
            UserSettings("false", "false", "Old name", "{0123ABCD-0123-4567-89AB-0123456789AB}",
                         "true", "1.0.0.0");
        WriteText(UserSettingsFile(), before);
        EXPECT_CALL(m_manager, GetSelectedWLANAdapter(_, _, _))
            .WillOnce([&](CResult&, const IProjector* settings, IProjector* selected) {
                // The manager is handed the settings read from the file, so it sees the stored
                // GUID.
                EXPECT_EQ(settings->GetWlanAdapterGuidText(), kGuidA);
                selected->SetWlanAdapterName(c.name);
                selected->SetWlanAdapterGuidText(c.guid);
                return true;
            });
        CScopedProjectorList list;
        CResult result;
        ASSERT_TRUE(Engine().SelectWirelessAdapter(list.get(), result));
        ASSERT_EQ(list.get().size(), 1u);
        EXPECT_EQ(list.get().front()->GetWlanAdapterName(), c.name);
        EXPECT_EQ(list.get().front()->GetWlanAdapterGuidText(), c.guid);
        // Sound is false in the file, and it shows up in the returned record, which is built on
        // the stored settings.
        EXPECT_FALSE(list.get().front()->GetSound()) << "the other settings travel along";
        if (c.rewritten) {
            EXPECT_EQ(ReadText(UserSettingsFile()),
                      UserSettings("false", "false", "New name",
                                   "{FFFF0000-0123-4567-89AB-0123456789AB}", "true", "1.0.0.0"));
        } else {
            EXPECT_EQ(ReadText(UserSettingsFile()), before);
        }
    }
}

// A manager failure returns false and passes on its code 75. An empty selection also returns
// false, but adds no code. The result is not cleared, which is why the codes still hold just the
// one 75.
TEST_F(SettingsEngineTest, SelectWirelessAdapterFailures) {
    EXPECT_CALL(m_manager, GetSelectedWLANAdapter(_, _, _))
        .WillOnce([](CResult& result, const IProjector*, IProjector*) {
            result.Add(75, nullptr);
            return false;
        })
        .WillOnce([](CResult&, const IProjector*, IProjector* selected) {
            selected->SetWlanAdapterName(L"");
            selected->SetWlanAdapterGuidText(L"");
            return true;
        });
    CScopedProjectorList list;
    CResult result;
    EXPECT_FALSE(Engine().SelectWirelessAdapter(list.get(), result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{75});
    EXPECT_FALSE(Engine().SelectWirelessAdapter(list.get(), result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{75}) << "no code for no adapter";
    EXPECT_TRUE(list.get().empty());
}

// Availability is false before any check and then follows each Open's answer. A failing second
// Open clears it and passes on code 33. Finalize calls Close only while ad hoc is available, and
// the StrictMock would fail on a Close with no expectation.
TEST_F(SettingsEngineTest, AdHocAvailabilityFollowsTheManagersOpen) {
    EXPECT_CALL(m_manager, Open(_)).WillOnce(Return(true)).WillOnce([](CResult& result) {
        result.Add(33, nullptr);
        return false;
    });
    CResult result;
    EXPECT_FALSE(Engine().IsAdHocAvailable());
    EXPECT_TRUE(Engine().CheckAdHocAvailable(result));
    EXPECT_TRUE(Engine().IsAdHocAvailable());
    EXPECT_FALSE(Engine().CheckAdHocAvailable(result));
    EXPECT_FALSE(Engine().IsAdHocAvailable());
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{33});
    EXPECT_TRUE(Engine().Finalize(result));  // not available: no Close

    // A fresh successful Open makes ad hoc available again, so this Finalize must call Close once.
    EXPECT_CALL(m_manager, Open(_)).WillOnce(Return(true));
    EXPECT_CALL(m_manager, Close(_)).WillOnce(Return(true));
    EXPECT_TRUE(Engine().CheckAdHocAvailable(result));
    EXPECT_TRUE(Engine().Finalize(result));
}

// --- saved wireless connection slots ------------------------------------------------------

TEST_F(SettingsEngineTest, SavedConnectionSlots) {
    CProjectorImpl projector;
    projector.SetWlanAdapterGuidText(kGuidA);
    projector.SetWlanAdapterName(L"Wi-Fi");
    projector.SetSSID(L"VTS0ABCD");
    CResult result;
    EXPECT_FALSE(Engine().ExistClientWlanSettings());
    EXPECT_FALSE(Engine().DeleteClientWlanSettings());
    ASSERT_TRUE(Engine().SaveClientWlanSettings(&projector, {}, {L"", L"", L"", 1, L""}, result));
    EXPECT_TRUE(Engine().ExistClientWlanSettings());
    EXPECT_TRUE(skvtest::fs::exists(AdHocFile()));

    CProjectorImpl loaded;
    WlanConnectionInfo connection;
    IPSettings ip;
    ASSERT_TRUE(Engine().LoadClientWlanSettings(&loaded, connection, ip, result));
    EXPECT_EQ(loaded.GetSSID(), L"VTS0ABCD");
    EXPECT_TRUE(Engine().DeleteClientWlanSettings());
    EXPECT_FALSE(Engine().ExistClientWlanSettings());

    // A folder of that name is not a saved connection and is not deleted.
    skvtest::fs::create_directories(AdHocFile());
    EXPECT_FALSE(Engine().ExistClientWlanSettings());
    EXPECT_FALSE(Engine().DeleteClientWlanSettings());
    EXPECT_TRUE(skvtest::fs::is_directory(AdHocFile()));
}

// Every field is well formed except ip_address, which has text after the address. The whole load
// is refused with 62, and ip.ipAddress is left empty rather than half filled.
TEST_F(SettingsEngineTest, SavedConnectionWithAnAddressTailIsRefused) {
    WriteText(AdHocFile(), R"({"dot11_bss_type":"0","dot11_ssid":"","enabled_dhcp":"false",)"
                           R"("gateway":"","ip_address":"1.2.3.4 x","profile_name":"",)"
                           R"("profile_to_delete":"VTS0ABCD","subnet_mask":"255.0.0.0",)"
                           R"("wlan_adapter_guid":"{0123ABCD-0123-4567-89AB-0123456789AB}",)"
                           R"("wlan_adapter_name":"Wi-Fi"})");
    CProjectorImpl loaded;
    WlanConnectionInfo connection;
    IPSettings ip;
    CResult result;
    EXPECT_FALSE(Engine().LoadClientWlanSettings(&loaded, connection, ip, result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{62});
    EXPECT_TRUE(ip.ipAddress.empty());
}

// --- help decision ------------------------------------------------------------------------

TEST_F(SettingsEngineTest, HelpIsReplacedOnlyForANewerProgram) {
    struct Case {
        const char* label;
        const char* storedVersion;  // nullptr: no user settings file; "!": unreadable
        VersionNumber program;
        bool programKnown;
        bool forced;
        const char* versionAfter;  // nullptr: the file is not looked at
    };
    const std::vector<Case> cases = {
        {"first run", nullptr, {0, 1, 0, 0}, true, true, "0.1.0.0"},
        {"same version", "1.9.9.9", {1, 9, 9, 9}, true, false, "1.9.9.9"},
        {"older program", "2.0.0.0", {1, 9, 9, 9}, true, false, "2.0.0.0"},
        {"newer revision", "1.9.9.9", {1, 9, 9, 10}, true, true, "1.9.9.10"},
        {"three-part stored version", "1.2.3", {1, 2, 3, 0}, true, true, "1.2.3.0"},
        {"parts compared unsigned",
         "2147483648.0.0.0",
         {2147483647, 0, 0, 0},
         true,
         false,
         "2147483648.0.0.0"},
        {"program version unknown", "9.9.9.9", {}, false, true, "9.9.9.9"},
        {"user settings unreadable", "!", {1, 0, 0, 0}, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts each case with no help folder, so the first extraction builds it from nothing.
        skvtest::fs::remove_all(Help());
        skvtest::fs::remove(UserSettingsFile());
        CResult result;
        ASSERT_TRUE(Engine().ExtractHelpFiles(result));  // a first extraction to mark
        Engine().WaitForHelpExtraction();
        WriteText(Help() / "marker", "left by an earlier run");

        // The first extraction may have written a settings file with the fixture's version
        // 1.9.9.9. Removing it again makes the case's stored version the only one.
        skvtest::fs::remove(UserSettingsFile());
        if (c.storedVersion != nullptr && std::string(c.storedVersion) == "!")
            WriteText(UserSettingsFile(), "broken");
        else if (c.storedVersion != nullptr)
            WriteText(UserSettingsFile(),
                      UserSettings("true", "true", "", "", "false", c.storedVersion));
        g_programVersion = c.program;
        g_programVersionKnown = c.programKnown;
        EXPECT_TRUE(Engine().ExtractHelpFiles(result));
        Engine().WaitForHelpExtraction();
        EXPECT_TRUE(result.GetCodes().empty());

        EXPECT_EQ(!skvtest::fs::exists(Help() / "marker"), c.forced);
        // Whether the help was replaced or not, the extracted files are in place afterwards.
        EXPECT_TRUE(skvtest::fs::exists(Help() / "en" / "index.html"));
        if (c.versionAfter != nullptr) {
            EXPECT_NE(ReadText(UserSettingsFile())
                          .find(std::string("\"current_version\":\"") + c.versionAfter + "\""),
                      std::string::npos)
                << ReadText(UserSettingsFile());
        }
        // The same engine serves every case, and the next case's first extraction reads these
        // globals.
        g_programVersionKnown = true;
        g_programVersion = {1, 9, 9, 9};
    }
}

// --- threads ------------------------------------------------------------------------------

// The UI, controller and discovery threads call the store at once: the port table is walked
// while it grows, and settings are loaded while another thread stores them.
TEST_F(SettingsEngineTest, ConcurrentCallersSeeWholeSettingsAndPorts) {
    CProjectorImpl mine;
    mine.SetSound(false);
    mine.SetHighResolution(false);
    mine.SetWlanAdapterName(L"Wi-Fi");
    mine.SetVersion({9, 9, 9, 9});
    CResult result;
    // This record becomes the only content any settings worker should ever read, and its values
    // are also the final file checked at the end.
    ASSERT_TRUE(Engine().StoreUserSettings({&mine}, result));

    constexpr int kSettingsRounds = 2000;
    constexpr int kPortRounds = 20000;
    std::atomic<int> defaultsSeen{0};
    std::atomic<int> wrongPorts{0};
    std::atomic<int> failures{0};

    auto settingsWorker = [&] {
        for (int i = 0; i < kSettingsRounds; ++i) {
            CScopedProjectorList list;
            CResult r;
            if (!Engine().LoadUserSettings(list.get(), r) ||
                !Engine().StoreUserSettings(list.get(), r)) {
                ++failures;
                continue;
            }
            // The load appends one record to the empty list, so front() is the settings read.
            if (list.get().front()->GetSound() || list.get().front()->GetVersion().major != 9)
                ++defaultsSeen;
        }
    };
    auto portWorker = [&](int id) {
        for (int i = 0; i < kPortRounds; ++i) {
            CScopedProjectorList list;
            list.get().push_back(CProjector::CreateProjector());
            list.get().front()->SetIPAddress(L"10." + std::to_wstring(id) + L".0." +
                                             std::to_wstring(i % 200));
            list.get().front()->SetPort(std::to_wstring(1000 + i % 200));
            Engine().StorePortNumbers(list.get());
            // The port is cleared so the lookup must produce it, not keep the value set above.
            list.get().front()->SetPort(L"");
            Engine().ApplyPortNumbers(list.get());
            if (list.get().front()->GetPort() != std::to_wstring(1000 + i % 200))
                ++wrongPorts;
        }
    };
    // The stored settings have the history flag off, so these loads should succeed without
    // touching a history file. The 500 rounds run alongside the settings stores that rewrite that
    // flag's file.
    auto historyWorker = [&] {
        for (int i = 0; i < kSettingsRounds / 4; ++i) {
            CProjectionHistorySettings history;
            CResult r;
            if (!Engine().LoadProjectionHistorySettings(history, r))
                ++failures;
            Engine().ExistClientWlanSettings();
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(settingsWorker);
    threads.emplace_back(settingsWorker);
    threads.emplace_back(portWorker, 1);
    threads.emplace_back(portWorker, 2);
    threads.emplace_back(historyWorker);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(defaultsSeen, 0);
    EXPECT_EQ(wrongPorts, 0);
    // The settings workers store back exactly what they loaded, so the file ends equal to the
    // first store: empty GUID, history off and version 9.9.9.9.
    EXPECT_EQ(ReadText(UserSettingsFile()),
              UserSettings("false", "false", "Wi-Fi", "", "false", "9.9.9.9"));
}

}  // namespace
}  // namespace tavex::pathwick::model
