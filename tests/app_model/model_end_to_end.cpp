// The whole model in network namespaces: two projectors (snmpd answering as a projector and the
// fake projector's HTTP interface on port 80 of their own address) beside a PC namespace where
// model-drive runs against a private Xvfb and PulseAudio. Nothing leaves the namespaces.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/model_discovery/SnmpNetnsLab.h"
#include "tests/support/PulseTestServer.h"
#include "tests/support/TempFiles.h"
#include "tests/support/XvfbServer.h"

namespace {

using skvtest::AgentSpec;
using skvtest::ChildProcess;
using NetnsLab = skvtest::SnmpNetnsLab;
using skvtest::ReadText;
using skvtest::TempFolder;

// octet is the last part of the host's lab address; agent is handed to the lab's snmpd; resolution
// goes to the fake projector's --resolution.
struct ProjectorHost {
    int octet;
    AgentSpec agent;
    std::string resolution;
};

// Two projectors at .5 and .9, with different agents and resolutions.
const std::vector<ProjectorHost> kProjectors = {
    {5, {"orlune", "Room-A", "1234"}, "XGA"},
    {9, {"vintra", "Hall", ""}, "WXGA"},
};

// Counts directory entries; if the folder cannot be opened the error ends the loop and the count
// is 0.
std::size_t CountFiles(const std::string& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

// One way of searching, as model-drive's options, and the history it leaves.
struct SearchCase {
    const char* label;
    std::vector<std::string> options;
    const char* useIpRange;
};

// The range .2 to .20 covers both hosts (.5 and .9), and the list names exactly those two.
const SearchCase kSearches[] = {
    {"broadcast", {"broadcast"}, "false"},
    {"range", {"range", "10.99.0.2", "10.99.0.20"}, "true"},
    {"list", {"list", "10.99.0.5,10.99.0.9"}, "false"},
};

// Lets gtest print the case by its label instead of its bytes.
void PrintTo(const SearchCase& search, std::ostream* out) {
    *out << search.label;
}

class ModelEndToEnd : public ::testing::TestWithParam<SearchCase> {
protected:
    // Skips with the lab's reason when network namespaces cannot be used; otherwise it builds the
    // PC namespace and one agent per host, starts a fake projector in each, and waits until every
    // one has logged "listening on".
    void SetUp() override {
        const std::string why = NetnsLab::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_lab.CreatePc()) << m_lab.Error();
        for (const ProjectorHost& host : kProjectors) {
            ASSERT_TRUE(m_lab.AddAgent(host.octet, host.agent)) << m_lab.Error();
            const std::string folder = PictureFolder(host.octet);
            std::filesystem::create_directories(folder);
            auto projector = m_lab.StartInHost(
                host.octet,
                {SKV_FAKE_PROJECTOR, "--address", m_lab.HostAddress(host.octet), "--port", "80",
                 "--resolution", host.resolution, "--save-pictures", folder},
                LogPath(host.octet));
            ASSERT_TRUE(projector) << m_lab.Error();
            m_projectors.push_back(std::move(projector));
        }
        for (const ProjectorHost& host : kProjectors) {
            ASSERT_TRUE(WaitForLine(LogPath(host.octet), "listening on"))
                << ReadText(LogPath(host.octet));
        }
    }

    std::string LogPath(int octet) const {
        return m_work.path().string() + "/projector-" + std::to_string(octet) + ".log";
    }
    std::string PictureFolder(int octet) const {
        return m_work.path().string() + "/pictures-" + std::to_string(octet);
    }
    std::string ConfigHome() const { return m_work.path().string() + "/config"; }
    std::string SettingsFile(const std::string& name) const {
        return ConfigHome() + "/Tavex/Skyvane/settings/" + name;
    }

    // Polls up to 100 times at 100 ms, so it gives up after about ten seconds.
    static bool WaitForLine(const std::string& path, const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (ReadText(path).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Ends the fake projectors; what each printed.
    std::vector<std::string> StopProjectors() {
        std::vector<std::string> logs;
        for (std::size_t i = 0; i < m_projectors.size(); ++i) {
            m_projectors[i]->Stop();
            logs.push_back(ReadText(LogPath(kProjectors[i].octet)));
        }
        return logs;
    }

    // Members are destroyed in reverse order: the projectors stop first, then the lab, and the
    // work folder holding their logs goes last.
    TempFolder m_work;
    NetnsLab m_lab;
    std::vector<std::unique_ptr<ChildProcess>> m_projectors;
};

TEST_P(ModelEndToEnd, SearchConnectsBothStreamsAndStoresTheSettings) {
    const SearchCase& search = GetParam();
    skvtest::XvfbServer x("1024x768x24");
    skvtest::PulseTestServer pulse;
    ASSERT_TRUE(pulse.Ready()) << pulse.Log();
    std::filesystem::create_directories(ConfigHome());

    // Run through env so model-drive uses this Xvfb display and keeps its settings under
    // ConfigHome, where the checks below read them.
    std::vector<std::string> argv = {"env", "DISPLAY=" + x.Display(),
                                     "XDG_CONFIG_HOME=" + ConfigHome(), SKV_MODEL_DRIVE,
                                     "--search"};
    argv.insert(argv.end(), search.options.begin(), search.options.end());
    // model-drive expects 2 projectors, runs 4 seconds and stores the projection history.
    argv.insert(argv.end(), {"--expect", "2", "--seconds", "4", "--store-history"});
    const skvtest::CommandOutput drive = m_lab.RunInPc(argv);
    // Projectors are stopped before their logs are checked, so the upload summary lines are
    // complete.
    const std::vector<std::string> logs = StopProjectors();
    SCOPED_TRACE("model-drive:\n" + drive.output + drive.errors);
    EXPECT_EQ(drive.exitCode, 0);
    EXPECT_EQ(drive.output.find("FAILED"), std::string::npos);
    for (const char* line :
         {"drive: model initialized ok", "drive: search found 2 projector(s)",
          "drive: connect to 2 projector(s)", "drive: pause ok", "drive: resume ok",
          "drive: disconnect ok", "drive: projection history stored ok",
          "drive: user settings stored ok", "drive: model finalized ok"}) {
        EXPECT_NE(drive.output.find(line), std::string::npos) << line;
    }
    for (const ProjectorHost& host : kProjectors) {
        EXPECT_NE(drive.output.find(m_lab.HostAddress(host.octet) + " name=" + host.agent.name),
                  std::string::npos)
            << host.agent.name;
    }

    for (std::size_t i = 0; i < kProjectors.size(); ++i) {
        SCOPED_TRACE("projector " + kProjectors[i].agent.name + ":\n" + logs[i]);
        // The newline requires "0 violations" at the start of a line, so a count such as 10 does
        // not match.
        EXPECT_NE(logs[i].find("\n0 violations"), std::string::npos);
        // The frame count must start with 1 to 9, so an upload of zero frames does not pass.
        EXPECT_TRUE(
            std::regex_search(logs[i], std::regex("upload [^\n]*: [0-9]+ chunks, [1-9][0-9]* "
                                                  "frames, ended properly")));
        EXPECT_GT(CountFiles(PictureFolder(kProjectors[i].octet)), 0u);
    }

    const std::string user = ReadText(SettingsFile("user_settings.json"));
    for (const char* pair : {"\"transmit_high_res\":\"true\"", "\"transmit_sound\":\"true\"",
                             "\"store_projection_history\":\"true\""}) {
        EXPECT_NE(user.find(pair), std::string::npos) << pair << " in\n" << user;
    }
    const std::string history = ReadText(SettingsFile("projection_history.json"));
    for (const ProjectorHost& host : kProjectors) {
        EXPECT_NE(history.find("\"" + m_lab.HostAddress(host.octet) + "\""), std::string::npos)
            << history;
    }
    for (const std::string& pair :
         {std::string("\"ui_mainview_mode\":\"1\""), std::string("\"ui_discovery_mode\":\"0\""),
          "\"use_ip_range\":\"" + std::string(search.useIpRange) + "\""}) {
        EXPECT_NE(history.find(pair), std::string::npos) << pair << " in\n" << history;
    }
    // Only the range search must store the addresses it was given.
    if (search.options.front() == "range") {
        EXPECT_NE(history.find("\"ip_range_start\":\"10.99.0.2\""), std::string::npos) << history;
        EXPECT_NE(history.find("\"ip_range_end\":\"10.99.0.20\""), std::string::npos) << history;
    }
}

// Each instance is named by its label, such as broadcast, range or list.
INSTANTIATE_TEST_SUITE_P(Searches, ModelEndToEnd, ::testing::ValuesIn(kSearches),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
