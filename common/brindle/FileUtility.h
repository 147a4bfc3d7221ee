#pragma once

#include <string>
#include <vector>

namespace tavex::brindle::common {

class IFileUtility {
public:
    virtual ~IFileUtility() = default;
    // True when the path names a folder; false for a file or a path that cannot be read.
    virtual bool IsDirectory(const wchar_t* path) = 0;
    // True when the path names a file or a folder.
    virtual bool Exists(const wchar_t* path) = 0;
    // Appends every regular file below the folder, depth first, to `files`, and the path of
    // its folder with a trailing '/' at the same index of `folders`. Symbolic links are
    // neither followed nor listed. False when the folder cannot be enumerated.
    virtual bool ListFiles(const wchar_t* folder, std::vector<std::wstring>& files,
                           std::vector<std::wstring>& folders) = 0;
};

class CFileUtilityImpl : public IFileUtility {
public:
    bool IsDirectory(const wchar_t* path) override;
    bool Exists(const wchar_t* path) override;
    bool ListFiles(const wchar_t* folder, std::vector<std::wstring>& files,
                   std::vector<std::wstring>& folders) override;
};

}  // namespace tavex::brindle::common
