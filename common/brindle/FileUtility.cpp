/*
 * Answers file-system questions with POSIX stat, lstat and directory reads, converting each wide
 * path to ANSI text first. ListFiles recurses into subfolders and pairs each file with its folder.
 */
#include "common/brindle/FileUtility.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "common/util/TextUtility.h"

namespace tavex::brindle::common {
namespace {

struct DirClose {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

bool CFileUtilityImpl::IsDirectory(const wchar_t* path) {
    struct stat st {};
    return path != nullptr && stat(tavex::common::WideToAnsi(path).c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

bool CFileUtilityImpl::Exists(const wchar_t* path) {
    struct stat st {};
    return path != nullptr && stat(tavex::common::WideToAnsi(path).c_str(), &st) == 0;
}

bool CFileUtilityImpl::ListFiles(const wchar_t* folder, std::vector<std::wstring>& files,
                                 std::vector<std::wstring>& folders) {
    if (folder == nullptr)
        return false;
    std::wstring base = folder;
    // Trailing slashes are dropped so that joined paths get one '/', but "/" itself is kept.
    while (base.size() > 1 && base.back() == L'/')
        base.pop_back();
    const std::string narrowBase = tavex::common::WideToAnsi(base);
    std::unique_ptr<DIR, DirClose> dir(opendir(narrowBase.c_str()));
    if (!dir)
        return false;
    const std::wstring prefix = base == L"/" ? base : base + L"/";
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // lstat reports a symbolic link as neither folder nor regular file, so links are skipped,
        // and so is an entry that cannot be read.
        if (lstat((narrowBase + "/" + name).c_str(), &st) != 0)
            continue;
        const std::wstring path = prefix + tavex::common::AnsiToWide(name);
        if (S_ISDIR(st.st_mode)) {
            // A subfolder that cannot be opened adds nothing, and its failure does not change this
            // call's result.
            ListFiles(path.c_str(), files, folders);
        } else if (S_ISREG(st.st_mode)) {
            files.push_back(path);
            folders.push_back(prefix);
        }
    }
    return true;
}

}  // namespace tavex::brindle::common
