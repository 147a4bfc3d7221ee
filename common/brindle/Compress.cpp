/*
 * Packs a folder tree into a cabinet and unpacks a cabinet into a folder, with an ICabinetBackend
 * doing the cabinet work. Compress lists the source files with the file utility, turns each path
 * into a name relative to the cabinet's folder and hands the list to Pack. Decompress passes both
 * paths straight to Unpack. Every path reaches the backend as ANSI text, and each failure prints
 * the failing step and its code to standard output before false is returned.
 */
#include "common/brindle/Compress.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/util/TextUtility.h"

namespace tavex::brindle {
namespace {

using platform::cabinet::CabinetStatus;
using platform::cabinet::CabinetStep;

void Print(const char* format, int code) {
    std::printf(format, code);
    std::fflush(stdout);
}

void Print(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The folder part of a path (without the last '/') and its last component.
void SplitPath(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    // "/data/out.cab" gives "/data" and "out.cab", and "/out.cab" gives "/" and "out.cab".
    // "out.cab" gives an empty folder, which Compress rejects.
    const auto slash = path.rfind(L'/');
    if (slash == std::wstring::npos) {
        folder.clear();
        name = path;
        return;
    }
    folder = slash == 0 ? L"/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

}  // namespace

namespace compress {

CCompressImpl::CCompressImpl(platform::cabinet::ICabinetBackend& backend)
    : backend_(backend), fileUtility_(std::make_unique<common::CFileUtilityImpl>()) {}

bool CCompressImpl::Compress(const wchar_t* sourceFolder, const wchar_t* cabinetPath) {
    if (sourceFolder == nullptr || cabinetPath == nullptr)
        return false;
    std::wstring cabinetFolder, cabinetName;
    SplitPath(cabinetPath, cabinetFolder, cabinetName);
    if (cabinetFolder.empty() || cabinetName.empty() ||
        !fileUtility_->IsDirectory(cabinetFolder.c_str())) {
        Print("Error!");
        return false;
    }

    std::vector<std::wstring> files, folders;
    fileUtility_->ListFiles(sourceFolder, files, folders);

    // Stored names are relative to the cabinet's folder, with '\' between folders.
    const std::wstring prefix = cabinetFolder == L"/" ? cabinetFolder : cabinetFolder + L"/";
    std::vector<platform::cabinet::CabinetSource> sources;
    bool outside = false;
    for (const std::wstring& file : files) {
        // A file outside the cabinet's folder can get no relative name, so the whole pack is
        // abandoned before the backend is called. With cabinet "/data/x.cab", "/data/src/a/b.txt"
        // is stored as src\a\b.txt, but "/other/c.txt" stops the loop.
        if (file.compare(0, prefix.size(), prefix) != 0 || file.size() == prefix.size()) {
            outside = true;
            break;
        }
        std::string stored = tavex::common::WideToAnsi(file.substr(prefix.size()));
        for (char& c : stored) {
            if (c == '/')
                c = '\\';
        }
        sources.push_back({tavex::common::WideToAnsi(file), stored});
    }

    CabinetStatus status;
    bool ok = false;
    if (outside) {
        // The abandoned pack is reported as a failed add with the open-source code, so it prints
        // the same message as a backend add failure.
        status = {CabinetStep::kAddFile, platform::cabinet::pack_error::kOpenSource};
    } else {
        ok = backend_.Pack(tavex::common::WideToAnsi(cabinetPath), sources, status);
    }
    if (ok)
        return true;
    // kCreate and kFlush have messages of their own, and every other step prints the add-file
    // message.
    switch (status.step) {
        case CabinetStep::kCreate:
            Print("FCIコンテキストの作成に失敗しました。 ErrorCode %d", status.code);
            break;
        case CabinetStep::kFlush:
            Print("キャビネットファイルの作成に失敗しました。 ErrorCode %d", status.code);
            break;
        default:
            Print("ファイルの追加に失敗しました。 ErrorCode %d", status.code);
            break;
    }
    Print("StartFci failed.");
    return false;
}

std::unique_ptr<ICompress> CreateCompressor() {
    return std::make_unique<CCompressImpl>();
}

}  // namespace compress

namespace decompress {

CDecompressImpl::CDecompressImpl(platform::cabinet::ICabinetBackend& backend) : backend_(backend) {}

bool CDecompressImpl::Decompress(const wchar_t* cabinetPath, const wchar_t* destinationFolder) {
    if (cabinetPath == nullptr || destinationFolder == nullptr || *destinationFolder == L'\0') {
        return false;
    }
    const std::wstring cabinet = cabinetPath;
    // A cabinet path with no '/' is refused without calling the backend.
    if (cabinet.find(L'/') == std::wstring::npos)
        return false;
    CabinetStatus status;
    if (backend_.Unpack(tavex::common::WideToAnsi(cabinet),
                        tavex::common::WideToAnsi(destinationFolder), status)) {
        return true;
    }
    if (status.step == CabinetStep::kCreate) {
        Print("FDIコンテキストの作成に失敗しました。 ErrorCode %d", status.code);
    } else {
        Print("ファイルのコピーに失敗しました。 ErrorCode %d", status.code);
    }
    Print("StartFdi failed.");
    return false;
}

}  // namespace decompress
}  // namespace tavex::brindle
