#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/shell/WideText.h"
#include "tests/support/TempFiles.h"

namespace tavex::vandock::test {

namespace fs = std::filesystem;
using skvtest::ReadText;
using skvtest::ScopedEnv;

inline void WriteFile(const fs::path& file, const std::string& bytes, fs::perms mode) {
    skvtest::WriteText(file, bytes);
    fs::permissions(file, mode);
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Key=value lines of a .desktop file (the [Desktop Entry] group only has them).
inline std::map<std::string, std::string> DesktopKeys(const fs::path& file) {
    std::map<std::string, std::string> keys;
    for (const auto& line : Lines(ReadText(file))) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return keys;
}

// Every path below root with its kind, mode and contents.
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> state;
    if (!fs::exists(root)) {
        return state;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto mode = std::to_string(static_cast<unsigned>(entry.status().permissions()));
        state[fs::relative(entry.path(), root).native()] =
            entry.is_regular_file() ? "file " + mode + " " + ReadText(entry.path())
                                    : "folder " + mode;
    }
    return state;
}

// Runs a program to its end; its exit status, or -1.
inline int Run(const std::vector<std::string>& argv, std::string* output = nullptr) {
    ::platform::process::RunOptions options;
    options.captureStdout = output != nullptr;
    auto result = ::platform::process::DefaultProcessRunner().Run(argv, options);
    if (output != nullptr) {
        *output = std::move(result.output);
    }
    if (!result.started || result.timedOut) {
        return -1;
    }
    return result.signal != 0 ? 128 + result.signal : result.exitCode;
}

// A temporary distribution medium with the launcher's folder Tools (the current folder),
// Skyvane's file and Slidepress's folder beside it; a home folder; and a stub xdg-open
// first on PATH that records each argument it gets as a line of the file opened().
class Medium {
public:
    Medium() {
        fs::create_directories(tools());
        fs::create_directories(home());
        WriteFile(skyvane(),
                  std::string("\x7f"
                              "ELF\0\1\2 skyvane program",
                              22),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        WriteFile(slidepress() / "Slidepress", "slidepress program", fs::perms::owner_all);
        WriteFile(slidepress() / "readme.txt", "Read me\n",
                  fs::perms::owner_read | fs::perms::owner_write);
        WriteFile(slidepress() / ".settings", "hidden", fs::perms::owner_read);
        WriteFile(slidepress() / "help" / "de" / "index.html", "<p>Hilfe</p>",
                  fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(slidepress() / "plugins");
        WriteFile(stubs() / "xdg-open",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + opened().native() +
                      "'; done\n",
                  fs::perms::owner_all);
    }
    const fs::path& root() const { return m_folder.path(); }
    fs::path tools() const { return root() / "medium" / "Tools"; }
    fs::path skyvane() const { return root() / "medium" / "Skyvane" / "Skyvane"; }
    fs::path slidepress() const { return root() / "medium" / "TAVEX Slidepress Kelda"; }
    fs::path home() const { return root() / "home"; }
    fs::path desktop() const { return home() / "Desktop"; }
    fs::path stubs() const { return root() / "stubs"; }
    fs::path opened() const { return root() / "opened"; }
    fs::path record() const { return root() / "dialogs"; }

    // A new target folder below the root whose path has exactly length characters,
    // padded with folders of 'ü' (two bytes each) so that characters and bytes differ.
    fs::path MakeTarget(size_t length) const {
        std::wstring path = platform::shell::WideFromPath(root()) + L"/";
        for (size_t i = 0, n = length - path.size(); i < n; ++i) {
            path.push_back(i % 61 == 60 && i + 1 != n ? L'/' : L'\u00FC');
        }
        const fs::path target = platform::shell::PathFromWide(path);
        fs::create_directories(target);
        return target;
    }

    // Environment for a program run: home, XDG configuration and the stub first on PATH.
    std::vector<std::unique_ptr<ScopedEnv>> Environment() const {
        std::vector<std::unique_ptr<ScopedEnv>> env;
        env.push_back(std::make_unique<ScopedEnv>("HOME", home().native()));
        env.push_back(
            std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (home() / ".config").native()));
        env.push_back(std::make_unique<ScopedEnv>(
            "PATH", stubs().native() + ":" + std::string(std::getenv("PATH"))));
        return env;
    }

private:
    skvtest::TempFolder m_folder{"skv-vandock"};
};

}  // namespace tavex::vandock::test
