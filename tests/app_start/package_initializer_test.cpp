// Start-up with the real view initializer and controller over recording stand-ins for the
// main window and the model: what runs, in which order, and what the log says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ControllerInitializer.h"
#include "app/PackageInitializer.h"
#include "common/log/AppLog.h"
#include "common/log/WideFormat.h"
#include "common/testing/ModelMocks.h"
#include "model/discovery/SettingsEngine.h"
#include "tests/model_discovery/MockWirelessLANManager.h"
#include "tests/support/LogCapture.h"

extern char** environ;

namespace tavex::pathwick {
namespace {

using common::CResult;
using common::ProjectorList;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Not;

using Journal = std::vector<std::string>;

std::string Codes(const CResult& result) {
    std::string text;
    for (const std::int32_t code : result.GetCodes()) {
        text += " " + std::to_string(code);
    }
    return text;
}

std::string LogState() {
    return tavex::common::IsAppLogOpen() ? "" : " after the log ended";
}

// The main window: notes what the controller and start-up ask of it.
class RecordingMainWindow : public view::IMainViewWindow {
public:
    // The first message of each shown result goes to `shown` when given.
    RecordingMainWindow(Journal& journal, std::wstring* shown)
        : m_journal(journal), m_shown(shown) {}
    ~RecordingMainWindow() override { m_journal.push_back("delete main view" + LogState()); }

    std::intptr_t DoModal() override {
        m_journal.push_back("main view DoModal");
        return 0;
    }
    void ShowResult(CResult result) override {
        m_journal.push_back("main view ShowResult" + Codes(result));
        if (m_shown != nullptr) {
            *m_shown = result.GetFirstMessage();
        }
    }
    void SetViewEventListener(view::IViewEventListener* listener) override {
        m_journal.push_back(listener != nullptr ? "main view bound" : "main view unbound");
    }
    void OnUpdatedInfraProjectorList(ProjectorList) override {}
    void OnUpdatedAdHocProjectorList(ProjectorList) override {}
    void OnUpdatedDiscoveryStatus(int) override {}
    void OnUpdatedConnectionStatus(int) override {}
    void OnUpdatedDisconnectionStatus(int) override {}
    void OnUpdatedResetConnectionStatus(int) override {}
    void OnUpdatedPauseResumeStatus(int) override {}

private:
    Journal& m_journal;
    std::wstring* m_shown;
};

template <typename Mock>
class Recorded : public NiceMock<Mock> {
public:
    Recorded(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {
        m_journal.push_back("create " + m_name);
    }
    ~Recorded() override { m_journal.push_back("delete " + m_name + LogState()); }

private:
    Journal& m_journal;
    std::string m_name;
};

auto Note(Journal& journal, std::string name) {
    return [&journal, name](auto&&...) {
        journal.push_back(name);
        return true;
    };
}

// The model's four parts; the settings store can or cannot read the user settings.
class RecordingModelFactory : public model::IModelFactory {
public:
    RecordingModelFactory(Journal& journal, bool settingsReadable)
        : m_journal(journal), m_readable(settingsReadable) {}

    std::unique_ptr<model::IWirelessLANManager> CreateWirelessLANManager() override {
        return std::make_unique<Recorded<model::testing::MockWirelessLANManager>>(m_journal,
                                                                                  "wireless");
    }
    std::unique_ptr<model::ISettings> CreateSettings(model::IWirelessLANManager*) override {
        auto settings =
            std::make_unique<Recorded<pathwick::testing::MockSettings>>(m_journal, "settings");
        ON_CALL(*settings, LoadUserSettings(_, _))
            .WillByDefault(Invoke([this](ProjectorList&, CResult& result) {
                m_journal.push_back("settings LoadUserSettings");
                if (!m_readable) {
                    // The store reports its own code; start-up shows 7 alone.
                    result.AddWithText(8, L"", nullptr);
                }
                return m_readable;
            }));
        ON_CALL(*settings, Initialize(_)).WillByDefault(Invoke(Note(m_journal, "model starts")));
        ON_CALL(*settings, Finalize(_)).WillByDefault(Invoke(Note(m_journal, "model ends")));
        return settings;
    }
    std::unique_ptr<model::IDiscovery> CreateDiscovery(model::ISettings*,
                                                       model::IWirelessLANManager*) override {
        auto discovery =
            std::make_unique<Recorded<pathwick::testing::MockDiscovery>>(m_journal, "discovery");
        ON_CALL(*discovery, Initiate(_)).WillByDefault(::testing::Return(true));
        ON_CALL(*discovery, Terminate(_)).WillByDefault(::testing::Return(true));
        return discovery;
    }
    std::unique_ptr<model::IConnect> CreateConnect(model::IWirelessLANManager*,
                                                   model::ISettings*) override {
        auto connect =
            std::make_unique<Recorded<pathwick::testing::MockConnect>>(m_journal, "connect");
        ON_CALL(*connect, Initiate(_)).WillByDefault(::testing::Return(true));
        ON_CALL(*connect, Finalize(_)).WillByDefault(::testing::Return(true));
        return connect;
    }

private:
    Journal& m_journal;
    bool m_readable;
};

// The real controller, noting when it is gone.
class NotedController : public controller::IController {
public:
    explicit NotedController(Journal& journal)
        : m_journal(journal), m_real(controller::CreateControllerInitializer()) {}
    ~NotedController() override {
        m_real.reset();
        m_journal.push_back("delete controller" + LogState());
    }
    bool Initialize(model::IModel* model, view::CViewInitializer* view) override {
        return m_real->Initialize(model, view);
    }

private:
    Journal& m_journal;
    std::unique_ptr<controller::IController> m_real;
};

std::string UniqueName(const std::string& what) {
    return "SkyvaneStartTest-" + what + "-" + std::to_string(::getpid());
}

PackageParts Parts(Journal& journal, bool settingsReadable, const std::string& name,
                   std::wstring* shown = nullptr) {
    PackageParts parts;
    parts.mainView = [&journal, shown](QWidget*) -> std::unique_ptr<view::IMainViewWindow> {
        journal.push_back("create main view");
        return std::make_unique<RecordingMainWindow>(journal, shown);
    };
    parts.model = std::make_unique<RecordingModelFactory>(journal, settingsReadable);
    parts.controller = [&journal]() -> std::unique_ptr<controller::IController> {
        return std::make_unique<NotedController>(journal);
    };
    parts.instanceName = name;
    return parts;
}

std::vector<std::string> From(const Journal& journal, const std::string& first) {
    auto it = std::find(journal.begin(), journal.end(), first);
    return {it, journal.end()};
}

bool Contains(const Journal& journal, const std::string& entry) {
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
}

TEST(StartApp, NormalRunRunsTheDialogThenTakesEverythingDownInOrder) {
    Journal journal;
    std::string logged;
    {
        skvtest::LogCapture log;
        {
            CPackageInitializer package(Parts(journal, true, UniqueName("normal")));
            package.StartApp(nullptr);
            logged = log.Take();
        }
    }
    EXPECT_EQ(
        From(journal, "settings LoadUserSettings"),
        (Journal{"settings LoadUserSettings", "main view bound", "model starts",
                 "main view DoModal", "model ends", "delete controller", "delete connect",
                 "delete discovery", "delete settings", "delete wireless", "delete main view"}));
    EXPECT_EQ(journal.front(), "create main view");
    EXPECT_THAT(logged, Not(HasSubstr("Failed AccessUserSettingFile.")));
}

// The access test fails: the code 7 dialog, then controller, model and view go while the log
// still exists; the controller was never bound to the view and the model never started.
TEST(StartApp, UnreadableUserSettingsShowCode7AndEndEverythingBeforeTheLog) {
    Journal journal;
    std::string logged;
    std::wstring shown;
    std::wstring path;
    {
        skvtest::LogCapture log;
        path = model::CSettingsEngine::GetUserSettingsFilePath();
        CPackageInitializer package(Parts(journal, false, UniqueName("access"), &shown));
        package.StartApp(nullptr);
        logged = log.Take();
    }
    // The message, then the file's full path on a line of its own.
    ASSERT_EQ(path.front(), L'/');
    EXPECT_THAT(path, ::testing::EndsWith(L"/Tavex/Skyvane/settings/user_settings.json"));
    EXPECT_THAT(shown, ::testing::EndsWith(L".\n" + path)) << tavex::common::WideToUtf8(shown);
    EXPECT_EQ(From(journal, "settings LoadUserSettings"),
              (Journal{"settings LoadUserSettings", "main view ShowResult 7", "delete controller",
                       "delete connect", "delete discovery", "delete settings", "delete wireless",
                       "delete main view"}));
    EXPECT_FALSE(Contains(journal, "main view bound"));
    EXPECT_FALSE(Contains(journal, "model starts"));
    EXPECT_THAT(logged, HasSubstr("[FATAL "));
    EXPECT_THAT(logged, HasSubstr("Failed AccessUserSettingFile.\n"));
}

TEST(StartApp, SecondInstanceShowsCode53AndBuildsNoModel) {
    const std::string name = UniqueName("second");
    CInstanceMutex first;
    ASSERT_EQ(first.Create(name), CInstanceMutex::Outcome::eCreated);
    Journal journal;
    std::string logged;
    {
        skvtest::LogCapture log;
        CPackageInitializer package(Parts(journal, true, name));
        package.StartApp(nullptr);
        logged = log.Take();
    }
    EXPECT_EQ(journal,
              (Journal{"create main view", "main view ShowResult 53", "delete main view"}));
    EXPECT_THAT(logged, HasSubstr("GetLastError() == ERROR_ALREADY_EXISTS\n"));
    EXPECT_THAT(logged, HasSubstr("Multiple Startup.\n"));
    EXPECT_TRUE(first.IsHeld());
}

// Two initializers in one process: the name is held by the first until it is destroyed, and
// a refused one holds nothing. Destroying an initializer ends the log, so it is opened again.
TEST(IsExistApp, OneHolderAtATime) {
    skvtest::LogCapture log;
    const std::string name = UniqueName("holder");
    Journal journal;
    auto first = std::make_unique<CPackageInitializer>(Parts(journal, true, name));
    auto second = std::make_unique<CPackageInitializer>(Parts(journal, true, name));
    EXPECT_FALSE(first->IsExistApp());
    EXPECT_TRUE(second->IsExistApp());
    EXPECT_TRUE(second->IsExistApp());
    const std::string logged = log.Take();
    EXPECT_THAT(logged, HasSubstr("GetLastError() == ERROR_ALREADY_EXISTS\n"));
    EXPECT_THAT(logged, Not(HasSubstr("m_hCheckMultipleStartupMutex == NULL")));

    second.reset();
    tavex::common::InitializeAppLog();
    auto third = std::make_unique<CPackageInitializer>(Parts(journal, true, name));
    EXPECT_TRUE(third->IsExistApp()) << "the refused one must not have released the name";
    first.reset();
    tavex::common::InitializeAppLog();
    EXPECT_FALSE(third->IsExistApp());
}

// The name is not handed to programs Skyvane starts: one that outlives it must not keep the
// next start from running.
TEST(InstanceMutex, ChildProcessesDoNotInheritTheName) {
    const std::string name = UniqueName("child");
    auto holder = std::make_unique<CInstanceMutex>();
    ASSERT_EQ(holder->Create(name), CInstanceMutex::Outcome::eCreated);
    // A plain spawn, as a library would start a helper: every descriptor without
    // close-on-exec goes along.
    char sleepName[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    holder.reset();
    // The child closes its close-on-exec descriptors a moment after the spawn returns (the
    // parent resumes before the new program's descriptors are sorted), so the name may be
    // held that long; a child that inherited it would hold it for its whole 30 s.
    CInstanceMutex next;
    auto outcome = next.Create(name);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (outcome == CInstanceMutex::Outcome::eAlreadyExists &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        outcome = next.Create(name);
    }
    EXPECT_EQ(outcome, CInstanceMutex::Outcome::eCreated);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// No socket can be made: treated as another instance running.
TEST(IsExistApp, NameThatCannotBeCreatedCountsAsRunning) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
    skvtest::LogCapture log;
    Journal journal;
    CPackageInitializer package(Parts(journal, true, UniqueName("nofd")));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const bool running = package.IsExistApp();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(running);
    EXPECT_THAT(log.Take(), HasSubstr("m_hCheckMultipleStartupMutex == NULL\n"));
}

}  // namespace
}  // namespace tavex::pathwick
