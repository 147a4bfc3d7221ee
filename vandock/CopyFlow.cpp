/*
 * Copies a program from the medium, found beside the current folder, into a folder the user picks.
 * It then offers a desktop shortcut and opens the copy's folder. VandockMain turns the switches
 * into a ProgramState whose string ids pick file names and texts through LoadVandockString.
 * RunCopyFlow goes through SourcePath, the folder dialog, CopyProgramFiles, the shortcut question
 * and OpenFolder in that order. It stops without a message when the dialog is cancelled or the
 * copy fails.
 */
#include "vandock/CopyFlow.h"

#include <filesystem>
#include <system_error>

#include "platform/shell/WideText.h"
#include "vandock/StringTable.h"

namespace tavex::vandock {

namespace fs = std::filesystem;
using platform::shell::PathFromWide;
using platform::shell::Utf8FromWide;
using platform::shell::WideFromPath;

namespace {

// The prompt text is cut to this many wchar_t before it is shown.
constexpr size_t kMaxPromptChars = 150;

// True when inner is outer or lies below it.
bool IsInside(const fs::path& inner, const fs::path& outer) {
    // weakly_canonical normalises the path and resolves its existing part, so a target that does
    // not exist yet still compares. The prefix test works per path element: /a/b is inside /a, but
    // /a/bc is not inside /a/b. An error on either path counts as not inside.
    std::error_code error;
    const fs::path a = fs::weakly_canonical(inner, error);
    if (error) {
        return false;
    }
    const fs::path b = fs::weakly_canonical(outer, error);
    if (error) {
        return false;
    }
    auto [end, unused] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end == b.end();
}

bool CopyOneFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::is_regular_file(from, error)) {
        return false;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    return !error;
}

bool CopyFolderContents(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // A target inside the source would make the recursive copy reach into its own output.
    if (!fs::is_directory(from, error) || IsInside(to, from)) {
        return false;
    }
    // Links are copied as links, not followed.
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                 fs::copy_options::copy_symlinks,
             error);
    return !error;
}

}  // namespace

std::wstring SourcePath(const std::wstring& currentDirectory, const std::wstring& source) {
    // An overlong current folder gives an empty source, which CopyProgramFiles then rejects.
    if (currentDirectory.size() >= kMaxPathChars) {
        return {};
    }
    const size_t slash = currentDirectory.rfind(L'/');
    if (slash == std::wstring::npos) {
        return {};
    }
    // For example, /media/disk/run and Skyvane/Skyvane give /media/disk/Skyvane/Skyvane.
    std::wstring path = currentDirectory.substr(0, slash + 1) + source;
    if (path.size() >= kMaxPathChars) {
        return {};
    }
    return path;
}

bool CopyProgramFiles(const ProgramState& state, const std::wstring& source,
                      const std::wstring& target) {
    if (source.empty() || target.empty()) {
        return false;
    }
    if (state.kind == ProgramKind::eOneFile) {
        return CopyOneFile(PathFromWide(source),
                           PathFromWide(target + L"/" + LoadVandockString(state.copiedFileId)));
    }
    return CopyFolderContents(
        PathFromWide(source),
        PathFromWide(target + L"/" + LoadVandockString(kIdSlidepressFolder) + L"/"));
}

void CreateDesktopShortcut(const ProgramState& state, const std::wstring& target,
                           platform::shell::IShell& shell) {
    std::wstring program;
    std::wstring workingFolder;
    if (state.kind == ProgramKind::eOneFile) {
        program = target + L"/" + LoadVandockString(state.copiedFileId);
        workingFolder = target + L"/";
    } else {
        const std::wstring folder = target + L"/" + LoadVandockString(kIdSlidepressFolder);
        program = folder + LoadVandockString(state.programFileId);
        workingFolder = folder + L"/";
    }
    const std::wstring shortcutName = LoadVandockString(state.shortcutId);
    platform::shell::DesktopShortcut shortcut;
    // The displayed name is the stem of the shortcut string: /Skyvane.desktop gives Skyvane.
    shortcut.name = PathFromWide(shortcutName).stem().native();
    shortcut.program = PathFromWide(program);
    shortcut.workingFolder = PathFromWide(workingFolder);
    shortcut.icon = kShortcutIcon;
    // The desktop path and the shortcut string are joined with no separator added.
    const fs::path file = PathFromWide(WideFromPath(shell.DesktopFolder()) + shortcutName);
    shell.CreateShortcut(file, shortcut);
}

void RunCopyFlow(const ProgramState& state, const std::wstring& currentDirectory,
                 platform::ui::IDialogs& dialogs, platform::shell::IShell& shell) {
    const std::wstring source = SourcePath(currentDirectory, LoadVandockString(state.sourceId));

    const auto target = dialogs.ChooseFolder(LoadVandockString(state.promptId, kMaxPromptChars),
                                             WideFromPath(shell.DesktopFolder()));
    // No folder chosen, an empty one, or one over 160 characters ends the flow silently.
    if (!target || target->empty() || target->size() > kMaxTargetChars) {
        return;
    }
    if (!CopyProgramFiles(state, source, *target)) {
        return;
    }
    if (dialogs.AskOkCancel(LoadVandockString(state.questionId),
                            LoadVandockString(state.captionId))) {
        CreateDesktopShortcut(state, *target, shell);
    }
    const std::wstring opened = state.kind == ProgramKind::eOneFile
                                    ? *target + L"/"
                                    : *target + L"/" + LoadVandockString(kIdSlidepressFolder);
    shell.OpenFolder(PathFromWide(opened));
}

int VandockMain(const std::vector<std::wstring>& args) {
    ProgramState state;
    if (!ParseSwitches(args, state)) {
        return 0;
    }
    auto dialogs = platform::ui::CreateDialogs(Utf8FromWide(LoadVandockString(kIdTitle, 100)));
    platform::shell::CLinuxShell shell;
    std::error_code error;
    const fs::path current = fs::current_path(error);
    // When current_path fails, the dialog still appears, but the empty source makes the copy fail.
    RunCopyFlow(state, error ? std::wstring() : WideFromPath(current), *dialogs, shell);
    // Returns 1 whether or not anything was copied.
    return 1;
}

}  // namespace tavex::vandock
