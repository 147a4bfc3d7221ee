// The projection history file: the written layout, the reading rules and what a refused
// file costs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/Projector.h"
#include "common/util/SimpleData.h"
#include "common/util/TextUtility.h"
#include "model/discovery/ProjectionHistoryFile.h"
#include "tests/model_discovery/SettingsTestSupport.h"

namespace tavex::pathwick::model {
namespace {

using common::CProjector;
using common::CResult;
using common::IProjector;

// Builds a projector through CProjector::CreateProjector with name, code, IP address and port set;
// the port defaults to "80", so tests that pass L"" are asking for an empty port on purpose.
IProjector* MakeProjector(std::wstring name, std::wstring code, std::wstring ip,
                          std::wstring port = L"80") {
    IProjector* projector = CProjector::CreateProjector();
    projector->SetName(std::move(name));
    projector->SetCode(std::move(code));
    projector->SetIPAddress(std::move(ip));
    projector->SetPort(std::move(port));
    return projector;
}

// A file as the program writes it: one projector.
std::map<std::string, std::string> GoodFile() {
    // Entries are numbered from 1 by a suffix on each key ("name1", "ip1", ...); each variant test
    // copies this map and overwrites a few keys, so a case changes only what its label names.
    return {
        {"direct_input", "1234"},
        {"use_ip_range", "true"},
        {"ip_range_start", "192.168.0.1"},
        {"ip_range_end", "192.168.0.50"},
        {"ui_mainview_mode", "1"},
        {"ui_discovery_mode", "0"},
        {"name1", "room-12"},
        {"code1", "4321"},
        {"ip1", "192.168.0.12"},
        {"port1", "8080"},
        {"ssid1", ""},
        {"internal_unique_id1", "uid-1"},
        {"is_infra_projector1", "true"},
    };
}

class ProjectionHistoryFileTest : public skvtest::SettingsFolderTest {
protected:
    std::wstring FilePath() const { return HistoryFile().wstring(); }

    // Gives the history file's path in the wide form that every CProjectionHistoryFile call takes,
    // so each test reads and writes the same file inside the fixture's settings folder.
    void WriteFile(const std::map<std::string, std::string>& keys) {
        // The settings folder is created first because the file is saved inside it.
        skvtest::fs::create_directories(Settings());
        // Writing through CSimpleDataImpl gives the layout of the program's own writer rather than
        // hand-made JSON.
        tavex::common::CSimpleDataImpl data(FilePath());
        for (const auto& [key, value] : keys)
            data.SetValue(key, value);
        ASSERT_TRUE(data.Save());
    }

    // Returns every key of the file as text, so a test can compare the whole written key set: an
    // extra or a missing key makes the maps differ.
    std::map<std::string, std::string> ReadFile() {
        // jq prints the file's object as key/value lines, which also proves it is valid JSON.
        const std::string out = skvtest::ShellOutput(
            "jq -r 'to_entries[] | \"\\(.key)=\\(.value)\"' " + skvtest::Quoted(HistoryFile()));
        std::map<std::string, std::string> keys;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t end = out.find('\n', start);
            const std::string line = out.substr(start, end - start);
            // Splits at the first '=', so "ssid1=" gives key "ssid1" and the empty value "".
            const std::size_t equals = line.find('=');
            keys[line.substr(0, equals)] = line.substr(equals + 1);
            // When the last line has no newline, find gives npos, substr takes the rest, and start
            // jumps to the end to stop the loop.
            start = end == std::string::npos ? out.size() : end + 1;
        }
        return keys;
    }
};

TEST_F(ProjectionHistoryFileTest, PathIsInTheSettingsFolder) {
    EXPECT_EQ(CProjectionHistoryFile::GetProjectionHistoryFilePath(), FilePath());
}

// The expected map shows the writer's rules: every field is written even when empty, flags as
// "true"/"false", and a projector never given SetInfrastructure is written as "true".
TEST_F(ProjectionHistoryFileTest, StoredRecordLoadsBack) {
    CProjectionHistorySettings stored;
    stored.directInput = L"192.168.0.99";
    stored.mainViewMode = 1;
    stored.discoveryMode = 1;
    stored.useIPRange = true;
    stored.ipRangeStart = L"10.0.0.1";
    stored.ipRangeEnd = L"10.0.0.254";
    stored.projectors.push_back(MakeProjector(L"hall", L"", L"10.0.0.7", L"8080"));
    stored.projectors.push_back(MakeProjector(L"", L"1234", L"", L""));
    stored.projectors.back()->SetSSID(L"VTS1ABCD1234Hall");
    stored.projectors.back()->SetInternalUniqueID(L"uid-2");
    stored.projectors.back()->SetInfrastructure(false);
    CResult result;
    // Store writes the whole record; the equality below fails on any key missing, added or spelled
    // differently.
    ASSERT_TRUE(CProjectionHistoryFile::StoreProjectionHistorySettings(FilePath(), stored, result));

    const std::map<std::string, std::string> expected = {
        {"direct_input", "192.168.0.99"},
        {"use_ip_range", "true"},
        {"ip_range_start", "10.0.0.1"},
        {"ip_range_end", "10.0.0.254"},
        {"ui_mainview_mode", "1"},
        {"ui_discovery_mode", "1"},
        {"name1", "hall"},
        {"code1", ""},
        {"ip1", "10.0.0.7"},
        {"port1", "8080"},
        {"ssid1", ""},
        {"internal_unique_id1", ""},
        {"is_infra_projector1", "true"},
        {"name2", ""},
        {"code2", "1234"},
        {"ip2", ""},
        {"port2", ""},
        {"ssid2", "VTS1ABCD1234Hall"},
        {"internal_unique_id2", "uid-2"},
        {"is_infra_projector2", "false"},
    };
    EXPECT_EQ(ReadFile(), expected);

    CProjectionHistorySettings loaded;
    // Loading back must succeed with no result code and clear notLoaded.
    ASSERT_TRUE(CProjectionHistoryFile::LoadProjectionHistorySettings(FilePath(), loaded, result));
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_FALSE(loaded.notLoaded);
    EXPECT_EQ(loaded.directInput, stored.directInput);
    EXPECT_EQ(loaded.mainViewMode, 1);
    EXPECT_EQ(loaded.discoveryMode, 1);
    EXPECT_TRUE(loaded.useIPRange);
    EXPECT_EQ(loaded.ipRangeStart, stored.ipRangeStart);
    EXPECT_EQ(loaded.ipRangeEnd, stored.ipRangeEnd);
    ASSERT_EQ(loaded.projectors.size(), 2u);
    // The fields set only on the second projector are the ones checked after the round trip.
    const IProjector* second = loaded.projectors.back();
    EXPECT_EQ(loaded.projectors.front()->GetPort(), L"8080");
    EXPECT_EQ(second->GetCode(), L"1234");
    EXPECT_EQ(second->GetSSID(), L"VTS1ABCD1234Hall");
    EXPECT_EQ(second->GetInternalUniqueID(), L"uid-2");
    EXPECT_FALSE(second->IsInfrastructure());
}

// Six entries are written (ip6 is present), but the reader keeps only the first four, in order, so
// the last loaded IP address is 10.0.0.4.
TEST_F(ProjectionHistoryFileTest, SixProjectorsAreWrittenAndFourRead) {
    CProjectionHistorySettings stored;
    for (int i = 1; i <= 6; ++i)
        stored.projectors.push_back(MakeProjector(L"", L"", L"10.0.0." + std::to_wstring(i)));
    CResult result;
    ASSERT_TRUE(CProjectionHistoryFile::StoreProjectionHistorySettings(FilePath(), stored, result));
    EXPECT_EQ(ReadFile()["ip6"], "10.0.0.6");

    CProjectionHistorySettings loaded;
    ASSERT_TRUE(CProjectionHistoryFile::LoadProjectionHistorySettings(FilePath(), loaded, result));
    ASSERT_EQ(loaded.projectors.size(), 4u);
    EXPECT_EQ(loaded.projectors.back()->GetIPAddress(), L"10.0.0.4");
}

// Values the reader would refuse are written empty, so the rest of the history survives.
TEST_F(ProjectionHistoryFileTest, ValuesTheReaderRefusesAreWrittenEmpty) {
    CProjectionHistorySettings stored;
    // A non-ASCII letter makes the direct input fail the reader's check, so it is written as "".
    stored.directInput = L"Beamer \u00c4";
    stored.ipRangeStart = L"1.2.3.4 x";
    stored.ipRangeEnd = L"10.0.0.9";
    // 7 is neither of the accepted modes 0 and 1, so "0" is written in its place.
    stored.mainViewMode = 7;
    // An SNMP name with Latin-1 bytes, an SSID slice with a space and an underscore.
    stored.projectors.push_back(MakeProjector(L"Projekt\u00f6r", L"", L"10.0.0.1"));
    // The space and underscore break the name rule, "12AB" is not a code, and 99999 is above the
    // largest port 65535; all three are written empty while the SSID is kept as it is.
    stored.projectors.push_back(MakeProjector(L"My Room_1", L"12AB", L"", L"99999"));
    stored.projectors.back()->SetSSID(L"VTS1 My Room_1");
    // Written in full, yet never loaded: entry 2 is left with no name, code or IP address, and
    // reading stops at it.
    stored.projectors.push_back(MakeProjector(L"lab", L"0042", L"10.0.0.3"));
    CResult result;
    ASSERT_TRUE(CProjectionHistoryFile::StoreProjectionHistorySettings(FilePath(), stored, result));
    auto file = ReadFile();
    EXPECT_EQ(file["direct_input"], "");
    EXPECT_EQ(file["ip_range_start"], "");
    EXPECT_EQ(file["ip_range_end"], "10.0.0.9");
    EXPECT_EQ(file["ui_mainview_mode"], "0");
    EXPECT_EQ(file["name1"], "");
    EXPECT_EQ(file["name2"], "");
    EXPECT_EQ(file["code2"], "");
    EXPECT_EQ(file["port2"], "");
    EXPECT_EQ(file["ssid2"], "VTS1 My Room_1");

    CProjectionHistorySettings loaded;
    ASSERT_TRUE(CProjectionHistoryFile::LoadProjectionHistorySettings(FilePath(), loaded, result));
    EXPECT_TRUE(result.GetCodes().empty());
    // The refused values were emptied on write, so the load accepts the file and keeps it.
    EXPECT_TRUE(skvtest::fs::exists(HistoryFile()));
    // The second entry has nothing left to name it, so the list ends there.
    ASSERT_EQ(loaded.projectors.size(), 1u);
    EXPECT_EQ(loaded.projectors.front()->GetIPAddress(), L"10.0.0.1");
    EXPECT_EQ(loaded.ipRangeEnd, L"10.0.0.9");
}

// Each case starts from GoodFile and overrides some keys; every case must load with no code, with
// the given number of projectors and with port1's text as it stands (an empty port stays empty).
TEST_F(ProjectionHistoryFileTest, AcceptedVariants) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> changes;
        std::size_t projectors;
    };
    const std::vector<Case> cases = {
        {"as written", {}, 1},
        {"empty port", {{"port1", ""}}, 1},
        {"name only", {{"code1", ""}, {"ip1", ""}}, 1},
        {"direct input as a name", {{"direct_input", "room-12"}}, 1},
        {"entry 2 empty, entry 3 set",
         {{"name3", "third"}, {"is_infra_projector3", "true"}, {"port3", ""}},
         1},
        {"no entries", {{"name1", ""}, {"code1", ""}, {"ip1", ""}, {"is_infra_projector1", ""}}, 0},
        {"empty range", {{"ip_range_start", ""}, {"ip_range_end", ""}}, 1},
        {"two entries", {{"ip2", "10.0.0.2"}, {"port2", ""}, {"is_infra_projector2", "false"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto keys = GoodFile();
        for (const auto& [key, value] : c.changes)
            keys[key] = value;
        WriteFile(keys);
        CProjectionHistorySettings loaded;
        CResult result;
        EXPECT_TRUE(
            CProjectionHistoryFile::LoadProjectionHistorySettings(FilePath(), loaded, result));
        EXPECT_TRUE(result.GetCodes().empty());
        EXPECT_FALSE(loaded.notLoaded);
        EXPECT_EQ(loaded.projectors.size(), c.projectors);
        if (c.projectors > 0) {
            EXPECT_EQ(loaded.projectors.front()->GetPort(),
                      tavex::common::AnsiToWide(keys["port1"]));
        }
    }
}

// Each case changes one value to one the reader refuses; the load must fail with code 78, clear
// the record, delete the file and log that case's warning.
TEST_F(ProjectionHistoryFileTest, BrokenValueClearsTheRecordAndDeletesTheFile) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> changes;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"direct input",
         {{"direct_input", "two words"}},
         "The value is not any one in code/name/ip address."},
        {"main view mode 2", {{"ui_mainview_mode", "2"}}, "Unexpected UIWindowMode."},
        {"main view mode missing",
         {{"ui_mainview_mode", ""}},
         "Failed to convert string to numeric."},
        {"main view mode ending in a letter",
         {{"ui_mainview_mode", "1a"}},
         "Failed to convert string to numeric."},
        {"discovery mode -1", {{"ui_discovery_mode", "-1"}}, "Unexpected UIDiscoveryMode."},
        {"discovery mode beyond 32 bits",
         {{"ui_discovery_mode", "4294967297"}},
         "Unexpected UIDiscoveryMode."},
        {"range flag TRUE", {{"use_ip_range", "TRUE"}}, "The value is not boolean."},
        {"range start", {{"ip_range_start", "192.168.0"}}, "The value is not ip address."},
        {"range end", {{"ip_range_end", "192.168.0.256"}}, "The value is not ip address."},
        {"name", {{"name1", "room 12"}}, "The value is not name."},
        {"code", {{"code1", "12345"}}, "The value is not code."},
        {"ip", {{"ip1", "1.2.3.4 x"}}, "The value is not ip address."},
        {"port", {{"port1", "70000"}}, "The value is not port."},
        {"infrastructure flag missing", {{"is_infra_projector1", ""}}, "The value is not boolean."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto keys = GoodFile();
        for (const auto& [key, value] : c.changes)
            keys[key] = value;
        WriteFile(keys);
        CProjectionHistorySettings loaded;
        // The record is filled beforehand so the test can see a failed load empty it instead of
        // leaving the earlier values.
        loaded.directInput = L"earlier";
        loaded.projectors.push_back(MakeProjector(L"earlier", L"", L""));
        loaded.notLoaded = false;
        CResult result;
        EXPECT_FALSE(
            CProjectionHistoryFile::LoadProjectionHistorySettings(FilePath(), loaded, result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{78});
        EXPECT_TRUE(loaded.notLoaded);
        EXPECT_TRUE(loaded.directInput.empty());
        EXPECT_TRUE(loaded.projectors.empty());
        EXPECT_FALSE(skvtest::fs::exists(HistoryFile()));
    }
    // The log is taken once for all cases, so each case's warning is looked for in the combined
    // text.
    const std::string log = TakeLog();
    for (const Case& c : cases)
        EXPECT_NE(log.find(c.warning), std::string::npos) << c.label;
}

// With no file the load succeeds with no code, leaves directInput as it was, and notLoaded is true
// afterwards.
TEST_F(ProjectionHistoryFileTest, NoFileLeavesTheRecordAlone) {
    CProjectionHistorySettings loaded;
    loaded.directInput = L"kept";
    CResult result;
    EXPECT_TRUE(CProjectionHistoryFile::LoadProjectionHistorySettings(FilePath(), loaded, result));
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_EQ(loaded.directInput, L"kept");
    EXPECT_TRUE(loaded.notLoaded);
}

// A file that reads but does not parse (torn by a crash, or not ours) warns once: it is
// deleted as a file with a bad value is, so the next load finds none.
TEST_F(ProjectionHistoryFileTest, UnparsableFileWarnsOnceAndIsDeleted) {
    // Malformed JSON, an empty file, a truncated object, an array where an object belongs, and
    // text after a valid object.
    const std::vector<std::string> contents = {"{not json", "",
                                               R"({"ui_mainview_mode":"1","ip1":"10.)",
                                               R"(["direct_input"])", "{} trailing"};
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        skvtest::WriteText(HistoryFile(), content);
        CProjectionHistorySettings loaded;
        loaded.directInput = L"dropped";
        CResult result;
        EXPECT_FALSE(
            CProjectionHistoryFile::LoadProjectionHistorySettings(FilePath(), loaded, result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{78});
        EXPECT_TRUE(loaded.directInput.empty());
        EXPECT_TRUE(loaded.notLoaded);
        EXPECT_FALSE(skvtest::fs::exists(HistoryFile()));

        // The failed load deleted the file, so this second load finds none and succeeds silently;
        // that is what makes the warning come once.
        CResult again;
        EXPECT_TRUE(
            CProjectionHistoryFile::LoadProjectionHistorySettings(FilePath(), loaded, again));
        EXPECT_TRUE(again.GetCodes().empty());
    }
    const std::string log = TakeLog();
    std::size_t warnings = 0;
    // Searching again from one past each match counts every occurrence; one per content means the
    // second loads added none.
    for (std::size_t at = log.find("ISimpleData->Load() is failed."); at != std::string::npos;
         at = log.find("ISimpleData->Load() is failed.", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, contents.size()) << log;
}

TEST_F(ProjectionHistoryFileTest, UnwritableFileGivesCode79) {
    // A folder where the file belongs makes the save fail, and the store reports code 79 where a
    // failed load gives 78.
    skvtest::fs::create_directories(HistoryFile());  // a folder in the file's place
    CProjectionHistorySettings stored;
    CResult result;
    EXPECT_FALSE(
        CProjectionHistoryFile::StoreProjectionHistorySettings(FilePath(), stored, result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{79});
}

// A leading space is accepted, but a trailing space, a trailing letter or an empty string is
// refused; number starts at 99 and is checked only when the conversion succeeds.
TEST_F(ProjectionHistoryFileTest, NumberConversions) {
    struct Case {
        std::wstring text;
        bool converts;
        std::int32_t number;
    };
    const std::vector<Case> cases = {
        {L"0", true, 0}, {L"1", true, 1},   {L"-3", true, -3}, {L" 1", true, 1},
        {L"", false, 0}, {L"1 ", false, 0}, {L"x", false, 0},  {L"12x", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t number = 99;
        EXPECT_EQ(CProjectionHistoryFile::ConvertStringToNumber(c.text, number), c.converts)
            << std::string(c.text.begin(), c.text.end());
        if (c.converts) {
            EXPECT_EQ(number, c.number);
        }
    }
    std::wstring text;
    EXPECT_TRUE(CProjectionHistoryFile::ConvertNumberToString(-42, text));
    EXPECT_EQ(text, L"-42");
}

}  // namespace
}  // namespace tavex::pathwick::model
