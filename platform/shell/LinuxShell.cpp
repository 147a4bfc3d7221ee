/*
 * Gives CLinuxShell its desktop services through freedesktop tools. The desktop folder comes from
 * `xdg-user-dir`, run with a time and output limit; when that fails, it falls back to a Desktop
 * folder under the home folder. A folder is opened by a COpener running `xdg-open`, and the exit
 * status is awaited through a promise the reaper fulfils. Shortcuts are formatted by
 * FormatDesktopEntry and written by WriteExecutableFile.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <optional>

#include "platform/process/Process.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/Opener.h"
#include "platform/shell/Shell.h"

namespace tavex::platform::shell {

namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxFolderOutput = 4096;
constexpr auto kUserDirTimeout = 5s;
// xdg-open returns once the file manager is started; a handler that stays in the
// foreground longer is left running.
constexpr auto kOpenTimeout = 10s;

// HOME is taken only when it is absolute. Otherwise the password database entry of the real user
// is used, and "/" is the last resort, so the result is never empty.
std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

// Returns nullopt on any failure, so callers can fall back. Trailing line ends are stripped:
// "/home/u/Desktop\n" gives "/home/u/Desktop". An answer that is relative, empty or spans several
// lines is refused.
std::optional<std::filesystem::path> AskUserDir(const char* which) {
    ::platform::process::RunOptions options;
    options.timeLimit = kUserDirTimeout;
    options.captureStdout = true;
    options.outputLimit = kMaxFolderOutput;
    auto answer = ::platform::process::DefaultProcessRunner().Run({"xdg-user-dir", which}, options);
    if (!answer.Succeeded()) {
        return std::nullopt;
    }
    std::string text = std::move(answer.output);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (text.empty() || text.front() != '/' || text.find('\n') != std::string::npos) {
        return std::nullopt;
    }
    return std::filesystem::path(text);
}

}  // namespace

std::filesystem::path CLinuxShell::DesktopFolder() {
    if (auto folder = AskUserDir("DESKTOP")) {
        return *folder;
    }
    return HomeFolder() / "Desktop";
}

bool CLinuxShell::OpenFolder(const std::filesystem::path& folder) {
    // An absolute path can never be taken for an option.
    auto status = std::make_shared<std::promise<int>>();
    std::future<int> ended = status->get_future();
    COpener opener;
    if (!opener.Open(std::filesystem::absolute(folder).native(),
                     [status](int code, std::chrono::milliseconds) { status->set_value(code); })) {
        return false;
    }
    // A handler still running after kOpenTimeout counts as success.
    if (ended.wait_for(kOpenTimeout) != std::future_status::ready) {
        return true;
    }
    // Any nonzero status fails, including 128 plus a signal number.
    return ended.get() == 0;
}

bool CLinuxShell::CreateShortcut(const std::filesystem::path& file,
                                 const DesktopShortcut& shortcut) {
    return WriteExecutableFile(file, FormatDesktopEntry(shortcut));
}

}  // namespace tavex::platform::shell
