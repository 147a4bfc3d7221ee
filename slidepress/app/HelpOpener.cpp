#include "slidepress/app/HelpOpener.h"

#include <thread>

#include "platform/shell/Spawn.h"
#include "slidepress/DebugLog.h"
#include "slidepress/TextConvert.h"
#include "slidepress/app/Strings.h"

namespace slidepress::app {

bool LaunchDetached(const std::vector<std::string>& argv) {
    auto child = tavex::platform::shell::CChildProcess::Start(argv, false);
    if (!child) {
        return false;
    }
    try {
        std::thread([child = std::move(*child)]() mutable {
            child.WaitForExit(std::chrono::hours(24 * 365));
        }).detach();
    } catch (const std::system_error&) {
        // Not reaped until the program ends; the viewer still opens.
    }
    return true;
}

std::filesystem::path CHelpOpener::HelpPage(unsigned languageId) {
    const std::filesystem::path page = ToNarrow(LoadSpString(kIdHelpFile, languageId));
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(page, ec);
    return (ec ? page : absolute).lexically_normal();
}

bool CHelpOpener::Open(unsigned languageId) const {
    LogScope scope("CSlidepressDlg::OnHelp");
    const std::string page = HelpPage(languageId).string();
    LogInfo(L"CSlidepressDlg::OnHelp", L"Help[%s].", ToWide(page).c_str());
    if (!m_launcher({"xdg-open", page})) {
        LogError("CSlidepressDlg::OnHelp", "xdg-open failed.");
        return false;
    }
    return true;
}

}  // namespace slidepress::app
