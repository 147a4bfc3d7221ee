/*
 * Builds the text of a desktop-entry launcher and writes it to disk as an executable file that is
 * either old or complete, never half-written. FormatDesktopEntry passes each value through
 * EscapeDesktopString, while the program path goes through QuoteExecArgument, which applies
 * Exec-key quoting and then the general escaping. WriteExecutableFile writes into a hidden
 * temporary file in the target folder, sets its mode, syncs and closes it, and only then renames
 * it over the target.
 */
#include "platform/shell/DesktopEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/fd/UniqueFd.h"

namespace tavex::platform::shell {

namespace {

using ::platform::fd::UniqueFd;

// Short writes are continued and EINTR is retried. A write that returns zero counts as failure, so
// the loop cannot spin forever.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

// Each value stays on one line: a line feed becomes the two characters \n, and a backslash is
// doubled so that later unescaping restores it.
std::string EscapeDesktopString(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Traced for my "app"%: quoting gives "my \"app\"%%", with % doubled so it is not read as a field
// code. The escaping step then doubles each backslash, giving "my \\"app\\"%%", because string
// unescaping happens before the Exec value is split into arguments.
std::string QuoteExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted.push_back('\\');
        } else if (c == '%') {
            quoted.push_back('%');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return EscapeDesktopString(quoted);
}

std::string FormatDesktopEntry(const DesktopShortcut& shortcut) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + EscapeDesktopString(shortcut.name) + "\n";
    // The whole path is a single quoted argument, so spaces in it do not split the command.
    text += "Exec=" + QuoteExecArgument(shortcut.program.native()) + "\n";
    text += "Path=" + EscapeDesktopString(shortcut.workingFolder.native()) + "\n";
    if (!shortcut.icon.empty()) {
        text += "Icon=" + EscapeDesktopString(shortcut.icon) + "\n";
    }
    text += "Terminal=false\n";
    return text;
}

bool WriteExecutableFile(const std::filesystem::path& file, std::string_view text) {
    std::error_code error;
    const auto folder = file.parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            return false;
        }
    }
    // The temporary file sits in the same folder, so the rename stays on one file system and
    // replaces the target in one step. mkostemp overwrites XXXXXX in place, which is why the
    // string's own writable buffer is passed.
    std::string temporary = (folder / ("." + file.filename().native() + ".XXXXXX")).native();
    UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        return false;
    }
    // Some file systems report a failed write only when the file is closed.
    const bool written = WriteAll(fd.Get(), text) && fchmod(fd.Get(), 0755) == 0 &&
                         fsync(fd.Get()) == 0 && fd.Close() == 0;
    if (!written || rename(temporary.c_str(), file.c_str()) != 0) {
        // Any failure removes the temporary file, so no hidden leftovers pile up in the folder.
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tavex::platform::shell
