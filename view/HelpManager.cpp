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
// xdg-open ends as soon as the browser has taken the page; one that stays in the foreground
// longer has opened it.
constexpr auto kOpenerWait = 5s;

}  // namespace

std::wstring LanguageHelpFolder() {
    std::wstring language = common::LoadResourceString(kLanguageFolderString);
    for (wchar_t& c : language) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return tavex::common::GetAppDataFolder() + tavex::common::MakeHelpFolderPath() + language;
}

CHelpManager::CHelpManager()
    : m_indexFolder(LanguageHelpFolder()), m_contextFolder(m_indexFolder) {}

CHelpManager::~CHelpManager() {
    ReapOpeners();
}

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
    tavex::common::LogWrite(tavex::common::kLogError, L"CHelpManager", __LINE__,
                            L"tavex::pathwick::view::CHelpManager::OpenURL",
                            L"ShellExecuteEx() is failed.\n");
    result.AddWithText(kHelpFailedCode, L"", nullptr);
    return false;
}

bool CHelpManager::Open(const std::wstring& path) {
    ReapOpeners();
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
    const auto status = opener->WaitForExit(kOpenerWait);
    if (!status) {
        m_openers.push_back(std::move(*opener));
        return true;
    }
    return *status == 0;
}

void CHelpManager::ReapOpeners() {
    m_openers.remove_if(
        [](platform::shell::CChildProcess& opener) { return opener.WaitForExit(0ms).has_value(); });
}

}  // namespace tavex::pathwick::view
