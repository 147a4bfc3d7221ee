#pragma once

#include <list>
#include <string>

#include "common/Result.h"
#include "platform/shell/Spawn.h"

namespace tavex::pathwick::view {

using common::CResult;

// The help folder of the UI language: the application-data folder + "Tavex/Skyvane/help/" +
// the language's subfolder (string 142, "en/" in English).
std::wstring LanguageHelpFolder();

// Opens Skyvane's help pages in the user's browser with xdg-open. UI thread.
class CHelpManager {
public:
    CHelpManager();
    ~CHelpManager();
    CHelpManager(const CHelpManager&) = delete;
    CHelpManager& operator=(const CHelpManager&) = delete;

    // The index page ("index.html") and the troubleshooting page ("tr0100.html") of the
    // language help folder; false, with code 52 added to the result, when it cannot be opened.
    bool OpenIndexPage(CResult& result);
    bool OpenContextPage(CResult& result);
    // Opens the file at an absolute path, taken as it is (no variables are expanded). False,
    // logged and with code 52 added to the result, when the file is missing or xdg-open
    // cannot be started or reports a failure.
    bool OpenURL(CResult& result, const std::wstring& path);

    const std::wstring& IndexFolder() const { return m_indexFolder; }
    const std::wstring& ContextFolder() const { return m_contextFolder; }

private:
    bool Open(const std::wstring& path);
    // Reaps the openers that have ended since.
    void ReapOpeners();

    std::wstring m_indexFolder;
    std::wstring m_contextFolder;
    // xdg-open stays in the foreground while some browsers run; reaped later.
    std::list<platform::shell::CChildProcess> m_openers;
};

}  // namespace tavex::pathwick::view
