#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "common/Result.h"
#include "platform/shell/Opener.h"
#include "platform/ui/UiThread.h"

namespace tavex::pathwick::view {

using common::CResult;

// The help folder of the UI language: the application-data folder + "Tavex/Skyvane/help/" +
// the language's subfolder (string 142, "en/" in English).
std::wstring LanguageHelpFolder();

// How long after its start an opener's failure still means that the page was not opened.
inline constexpr std::chrono::milliseconds kOpenerFailureWindow{5000};

// Whether an opener's failure is shown to the user: only xdg-open's own failures (status 1
// to 4: bad arguments, missing file, no opener tool, the open failed) that end it within
// the window. A later end, or another status, is a browser that ran and ended: logged only.
bool IsOpenerFailureShown(int status, std::chrono::milliseconds elapsed,
                          std::chrono::milliseconds window = kOpenerFailureWindow);

// Opens Skyvane's help pages in the user's browser with xdg-open, without waiting for it on
// the UI thread. UI thread.
class CHelpManager {
public:
    // failureWindow: for IsOpenerFailureShown; tests that run the real xdg-open on a busy
    // machine give it more time.
    explicit CHelpManager(std::chrono::milliseconds failureWindow = kOpenerFailureWindow);
    ~CHelpManager();
    CHelpManager(const CHelpManager&) = delete;
    CHelpManager& operator=(const CHelpManager&) = delete;

    // The index page ("index.html") and the troubleshooting page ("tr0100.html") of the
    // language help folder; false, with code 52 added to the result, when it cannot be opened.
    bool OpenIndexPage(CResult& result);
    bool OpenContextPage(CResult& result);
    // Opens the file at an absolute path, taken as it is (no variables are expanded). False,
    // logged and with code 52 added to the result, when the file is missing or xdg-open
    // cannot be started. A failure of xdg-open that comes later is logged; when it is shown
    // (IsOpenerFailureShown), a result with code 52 goes to the late-failure handler.
    bool OpenURL(CResult& result, const std::wstring& path);

    // Receives, on the UI thread, the result of an opener that failed after it started.
    void SetLateFailureHandler(std::function<void(const CResult&)> handler) {
        m_onLateFailure = std::move(handler);
    }

    const std::wstring& IndexFolder() const { return m_indexFolder; }
    const std::wstring& ContextFolder() const { return m_contextFolder; }

private:
    bool Open(const std::wstring& path);
    void OnOpenerFailed(int status, std::chrono::milliseconds elapsed);

    std::wstring m_indexFolder;
    std::wstring m_contextFolder;
    std::chrono::milliseconds m_failureWindow;
    std::function<void(const CResult&)> m_onLateFailure;
    platform::ui::CLivenessToken m_token;
    platform::shell::COpener m_opener;  // last: none of its callbacks runs once the rest goes
};

}  // namespace tavex::pathwick::view
