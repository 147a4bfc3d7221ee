/*
 * Finds the help page of a UI language and hands it to a launcher that starts the desktop viewer.
 * Open asks HelpPage for a path, logs it, and passes the argument vector ["xdg-open", path] to the
 * launcher, so a test can supply its own launcher and program folder.
 */
#include "slidepress/app/HelpOpener.h"

#include "platform/shell/Opener.h"
#include "slidepress/DataFolder.h"
#include "slidepress/DebugLog.h"
#include "slidepress/TextConvert.h"
#include "slidepress/app/Strings.h"

namespace slidepress::app {

bool LaunchDetached(const std::vector<std::string>& argv) {
    // The program's reaper waits for it, also after this opener is gone.
    return tavex::platform::shell::COpener().Start(argv);
}

CHelpOpener::CHelpOpener(Launcher launcher, std::filesystem::path programFolder)
    : m_launcher(std::move(launcher)),
      m_programFolder(programFolder.empty() ? GetProgramFolder() : std::move(programFolder)) {}

std::optional<std::filesystem::path> CHelpOpener::HelpPage(unsigned languageId) const {
    const std::filesystem::path page = ToNarrow(LoadSpString(kIdHelpFile, languageId));
    std::error_code ec;
    // ec is set when the current folder cannot be resolved, and that candidate is then dropped.
    const std::filesystem::path here = std::filesystem::absolute(page, ec);
    std::filesystem::path beside;
    std::filesystem::path installed;
    if (!m_programFolder.empty()) {
        beside = m_programFolder / page;
        // Only the file name is used here, so a page of "a/b.html" is looked for as "b.html" in
        // the installed folder.
        installed = InstalledHelpFolder(m_programFolder) / page.filename();
    }
    for (const std::filesystem::path& candidate :
         {ec ? std::filesystem::path() : here, beside, installed}) {
        if (!candidate.empty() && std::filesystem::is_regular_file(candidate, ec)) {
            return candidate.lexically_normal();
        }
    }
    return std::nullopt;
}

bool CHelpOpener::Open(unsigned languageId) const {
    LogScope scope("CSlidepressDlg::OnHelp");
    const auto found = HelpPage(languageId);
    if (!found) {
        LogError("CSlidepressDlg::OnHelp", "The help file was not found.");
        return false;
    }
    const std::string page = found->string();
    LogInfo(L"CSlidepressDlg::OnHelp", L"Help[%s].", ToWide(page).c_str());
    if (!m_launcher({"xdg-open", page})) {
        LogError("CSlidepressDlg::OnHelp", "xdg-open failed.");
        return false;
    }
    return true;
}

}  // namespace slidepress::app
