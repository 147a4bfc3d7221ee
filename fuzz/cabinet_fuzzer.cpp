// The cabinet unpacker: whatever the cabinet holds, nothing lands outside the target folder
// and nothing is made there but folders and regular files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/brindle/Compress.h"
#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

using skv_fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The unpacker reports its failures on standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        skv_fuzz::Fail("cannot silence standard output");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The cabinet and the target side by side in a folder of their own.
    const fs::path folder = skv_fuzz::RunFolder() / "cabinet";
    const fs::path cabinet = folder / "input.cab";
    const fs::path target = folder / "target";
    fs::remove_all(folder);
    fs::create_directories(target);
    skv_fuzz::WriteBytes(cabinet, data, size);

    tavex::brindle::decompress::CDecompressImpl unpacker;
    unpacker.Decompress(cabinet.wstring().c_str(), target.wstring().c_str());

    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        Check(entry.path() == cabinet || entry.path() == target,
              "the unpacker wrote beside the target folder");
    }
    Check(fs::is_directory(fs::symlink_status(target)), "the target folder was replaced");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target)) {
        const fs::file_status status = entry.symlink_status();
        Check(fs::is_regular_file(status) || fs::is_directory(status),
              "the unpacker made something other than a file or a folder");
    }
    return 0;
}
