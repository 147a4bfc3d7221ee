#pragma once
// The shared temporary folder with the wide and native paths that the utilities take.

#include <filesystem>
#include <string>

#include "tests/support/TempFiles.h"

class TempFolder : public skvtest::TempFolder {
public:
    TempFolder() : skvtest::TempFolder("skv_util") {}
    std::string path() const { return skvtest::TempFolder::path().string(); }
    std::wstring wpath() const { return skvtest::TempFolder::path().wstring(); }
    // Wide path of an entry below the folder.
    std::wstring operator/(const std::string& relative) const {
        return (skvtest::TempFolder::path() / relative).wstring();
    }
    std::string native(const std::string& relative) const { return path() + "/" + relative; }
};

inline std::string ReadBytes(const std::string& path) {
    return skvtest::ReadText(path);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    skvtest::WriteText(path, bytes);
}
