/*
 * Opens the language help folder's pages with a page opener and turns failures into result code
 * 52. A failure known at once (relative or missing file, opener not started) is logged and added
 * to the caller's result. A failure reported later comes through the opener's callback, is classed
 * by IsOpenerFailureShown, and when shown is posted to the UI thread, where the late-failure
 * handler gets a fresh result. Posted tasks are tied to the liveness token, and the opener's
 * callbacks capture this, which is why the opener is the last member.
 */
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

constexpr int kHelpFailedCode = 52;
constexpr unsigned kLanguageFolderString = 142;

// Statuses from 1 to 4 inclusive are the opener's own failures; any other nonzero status is taken
// as the browser's.
constexpr int kFirstOpenerFailure = 1;
constexpr int kLastOpenerFailure = 4;

void LogOpenFailed() {
    tavex::common::LogWrite(tavex::common::kLogError, L"CHelpManager", __LINE__,
                            L"tavex::pathwick::view::CHelpManager::OpenURL",
                            L"ShellExecuteEx() is failed.\n");
}

}  // namespace

bool IsOpenerFailureShown(int status, std::chrono::milliseconds elapsed,
                          std::chrono::milliseconds window) {
    // Example with the 5000 ms window: status 3 after 1200 ms is shown; status 3 after 6000 ms, or
    // status 9 after 100 ms, is only logged.
    return status >= kFirstOpenerFailure && status <= kLastOpenerFailure && elapsed <= window;
}

std::wstring LanguageHelpFolder() {
    std::wstring language = common::LoadResourceString(kLanguageFolderString);
    // Backslashes in string 142 become forward slashes, so a stored "en\" yields "en/".
    for (wchar_t& c : language) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    // The three parts are joined with no separator added, so each must end in its own slash for
    // the file name to be appended later.
    return tavex::common::GetAppDataFolder() + tavex::common::MakeHelpFolderPath() + language;
}

// m_contextFolder is initialised from m_indexFolder, which works only because m_indexFolder is
// declared first.
CHelpManager::CHelpManager(std::chrono::milliseconds failureWindow)
    : m_indexFolder(LanguageHelpFolder()),
      m_contextFolder(m_indexFolder),
      m_failureWindow(failureWindow) {}

// The opener goes first (last member): none of its callbacks runs after that; then the token
// goes with the other members: nothing posted runs after this.
CHelpManager::~CHelpManager() = default;

bool CHelpManager::OpenIndexPage(CResult& result) {
    // The file name is appended directly, so the folder must end with a slash.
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
    // Code 52 carries empty text and no projector; the caller decides whether to show it.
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
    // Status 0 is success and is dropped; only a nonzero status reaches OnOpenerFailed.
    return m_opener.Open(file.native(), [this](int status, std::chrono::milliseconds elapsed) {
        if (status != 0) {
            OnOpenerFailed(status, elapsed);
        }
    });
}

void CHelpManager::OnOpenerFailed(int status, std::chrono::milliseconds elapsed) {
    // A status outside 1 to 4, or a failure after the window, ends here with only a warning.
    if (!IsOpenerFailureShown(status, elapsed, m_failureWindow)) {
        // The browser ran and ended with an error of its own: the page was opened.
        tavex::common::LogWrite(tavex::common::kLogWarning, L"CHelpManager", __LINE__,
                                L"tavex::pathwick::view::CHelpManager::OnOpenerFailed",
                                L"The page opener ended with status %d after %d ms.\n", status,
                                static_cast<int>(elapsed.count()));
        return;
    }
    LogOpenFailed();
    // The handler is read inside the posted task, so the one set when the task runs is the one
    // that counts; with none set, nothing is shown.
    platform::ui::PostToUiThread(m_token, [this] {
        if (m_onLateFailure) {
            CResult result;
            result.AddWithText(kHelpFailedCode, L"", nullptr);
            m_onLateFailure(result);
        }
    });
}

}  // namespace tavex::pathwick::view
