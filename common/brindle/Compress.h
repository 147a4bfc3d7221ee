#pragma once

#include <memory>

#include "common/brindle/FileUtility.h"
#include "platform/cabinet/Cabinet.h"

namespace tavex::brindle::compress {

class ICompress {
public:
    virtual ~ICompress() = default;
    // Packs every file below `sourceFolder` into the cabinet at `cabinetPath`; stored names are
    // relative to the cabinet's folder, which must hold the source folder.
    virtual bool Compress(const wchar_t* sourceFolder, const wchar_t* cabinetPath) = 0;
};

class CCompressImpl : public ICompress {
public:
    explicit CCompressImpl(
        platform::cabinet::ICabinetBackend& backend = platform::cabinet::SystemCabinet());
    bool Compress(const wchar_t* sourceFolder, const wchar_t* cabinetPath) override;

private:
    platform::cabinet::ICabinetBackend& backend_;
    std::unique_ptr<common::IFileUtility> fileUtility_;
};

std::unique_ptr<ICompress> CreateCompressor();

}  // namespace tavex::brindle::compress

namespace tavex::brindle::decompress {

class IDecompress {
public:
    virtual ~IDecompress() = default;
    // Unpacks every file of the cabinet below `destinationFolder`.
    virtual bool Decompress(const wchar_t* cabinetPath, const wchar_t* destinationFolder) = 0;
};

class CDecompressImpl : public IDecompress {
public:
    explicit CDecompressImpl(
        platform::cabinet::ICabinetBackend& backend = platform::cabinet::SystemCabinet());
    bool Decompress(const wchar_t* cabinetPath, const wchar_t* destinationFolder) override;

private:
    platform::cabinet::ICabinetBackend& backend_;
};

}  // namespace tavex::brindle::decompress
