#include "view/HelpManager.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "common/StringTable.h"
#include "common/log/AppLog.h"
#include "common/util/PathUtility.h"
#include "platform/shell/WideText.h"

namespace tavex::pathwick::view {

namespace {

using namespace std::chrono_literals;

constexpr int kHelpFailedCode = 52;
constexpr unsigned kLanguageFolderString = 142;
// How often the reaper looks at its openers.
constexpr auto kReapInterval = 100ms;

constexpr int kFirstOpenerFailure = 1;
constexpr int kLastOpenerFailure = 4;

void LogOpenFailed() {
    tavex::common::LogWrite(tavex::common::kLogError, L"CHelpManager", __LINE__,
                            L"tavex::pathwick::view::CHelpManager::OpenURL",
                            L"ShellExecuteEx() is failed.\n");
}

}  // namespace

bool IsOpenerFailureShown(int status, std::chrono::milliseconds elapsed) {
    return status >= kFirstOpenerFailure && status <= kLastOpenerFailure &&
           elapsed <= kOpenerFailureWindow;
}

std::wstring LanguageHelpFolder() {
    std::wstring language = common::LoadResourceString(kLanguageFolderString);
    for (wchar_t& c : language) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return tavex::common::GetAppDataFolder() + tavex::common::MakeHelpFolderPath() + language;
}

COpenerReaper::COpenerReaper(OnFailed onFailed) : m_onFailed(std::move(onFailed)) {}

COpenerReaper::~COpenerReaper() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void COpenerReaper::Add(platform::shell::CChildProcess opener) {
    std::lock_guard lock(m_mutex);
    m_openers.push_back({std::move(opener), std::chrono::steady_clock::now()});
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { Run(); });
    }
    m_wake.notify_all();
}

void COpenerReaper::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        for (auto it = m_openers.begin(); it != m_openers.end();) {
            const auto status = it->process.WaitForExit(0ms);
            if (!status) {
                ++it;
                continue;
            }
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - it->started);
            it = m_openers.erase(it);
            if (*status != 0 && m_onFailed) {
                m_onFailed(*status, elapsed);
            }
        }
        if (m_openers.empty()) {
            m_wake.wait(lock, [this] { return m_stop || !m_openers.empty(); });
        } else {
            m_wake.wait_for(lock, kReapInterval, [this] { return m_stop; });
        }
    }
}

CHelpManager::CHelpManager()
    : m_indexFolder(LanguageHelpFolder()),
      m_contextFolder(m_indexFolder),
      m_reaper([this](int status, std::chrono::milliseconds elapsed) {
          OnOpenerFailed(status, elapsed);
      }) {}

// The reaper's thread ends first (last member), then the token goes with the other members:
// nothing posted runs after this.
CHelpManager::~CHelpManager() = default;

bool CHelpManager::OpenIndexPage(CResult& result) {
    return OpenURL(result, m_indexFolder + L"index.html");
}

bool CHelpManager::OpenContextPage(CResult& result) {
    return OpenURL(result, m_contextFolder + L"tr0100.html");
}

bool CHelpManager::OpenURL(CResult& result, const std::wstring& path) {
    if (Open(path)) {
        return true;
    }
    LogOpenFailed();
    result.AddWithText(kHelpFailedCode, L"", nullptr);
    return false;
}

bool CHelpManager::Open(const std::wstring& path) {
    const std::filesystem::path file = platform::shell::PathFromWide(path);
    std::error_code error;
    // An absolute path is never taken for an option of xdg-open.
    if (!file.is_absolute() || !std::filesystem::is_regular_file(file, error)) {
        return false;
    }
    auto opener = platform::shell::CChildProcess::Start({"xdg-open", file.native()}, false);
    if (!opener) {
        return false;
    }
    m_reaper.Add(std::move(*opener));
    return true;
}

void CHelpManager::OnOpenerFailed(int status, std::chrono::milliseconds elapsed) {
    if (!IsOpenerFailureShown(status, elapsed)) {
        // The browser ran and ended with an error of its own: the page was opened.
        tavex::common::LogWrite(tavex::common::kLogWarning, L"CHelpManager", __LINE__,
                                L"tavex::pathwick::view::CHelpManager::OnOpenerFailed",
                                L"The page opener ended with status %d after %d ms.\n", status,
                                static_cast<int>(elapsed.count()));
        return;
    }
    LogOpenFailed();
    platform::ui::PostToUiThread(m_token, [this] {
        if (m_onLateFailure) {
            CResult result;
            result.AddWithText(kHelpFailedCode, L"", nullptr);
            m_onLateFailure(result);
        }
    });
}

}  // namespace tavex::pathwick::view
