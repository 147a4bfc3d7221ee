/*
 * Turns a filled OSInformation record and the primary screen's size into the four start-up log
 * blocks. Each block goes through FormatWindows with the same capacity and starts and ends with a
 * newline around a bracketed heading, so the blocks stay apart when written one after another. The
 * code only reads the record and keeps no state.
 */
#include "app/SystemInformation.h"

#include "common/log/WideFormat.h"

namespace tavex::pathwick {

namespace {

// The capacity, in wide characters, passed to each of the four FormatWindows calls; each block's
// text is a few hundred characters at most.
constexpr std::size_t kLineCapacity = 10240;

// Converts a 32-bit unsigned field for a %d conversion, which expects an int; a value above
// INT_MAX comes out negative, so 4294967295 prints as -1.
int AsInt(std::uint32_t value) {
    return static_cast<int>(value);
}

}  // namespace

// The array order is OS, CPU, memory, display, the order the header gives.
std::array<std::wstring, 4> FormatSystemInformation(const tavex::common::OSInformation& information,
                                                    int screenWidth, int screenHeight) {
    using tavex::common::FormatWindows;
    // References into the caller's record: only the additional text below is a copy.
    const tavex::common::OSVersionRecord& os = information.osVersion;
    const tavex::common::SystemRecord& cpu = information.system;
    const tavex::common::MemoryRecord& memory = information.memory;
    // Kept in a named local so the pointer from c_str() stays valid for the whole FormatWindows
    // call that reads it.
    const std::wstring additional = tavex::common::GetCSDVersionText(information);
    // The sizes are 64-bit here: I64u prints them whole where a 32-bit %ld would wrap.
    return {
        FormatWindows(kLineCapacity,
                      L"\n[OS Information]\nPlatformID=%d BuildNumber=%d MajorVersion=%d "
                      L"MinorVersion=%d AdditionalInfo=%s\n",
                      AsInt(os.platformId), AsInt(os.buildNumber), AsInt(os.majorVersion),
                      AsInt(os.minorVersion), additional.c_str()),
        FormatWindows(kLineCapacity,
                      L"\n[CPU Information]\nProcessorType=%d NumberOfProcessors=%d "
                      L"ProcessorArchitecture=%d ProcessorLevel=%d ProcessorRevision=%d\n",
                      AsInt(cpu.processorType), AsInt(cpu.numberOfProcessors),
                      static_cast<int>(cpu.processorArchitecture),
                      static_cast<int>(cpu.processorLevel),
                      static_cast<int>(cpu.processorRevision)),
        FormatWindows(kLineCapacity,
                      L"\n[Memory Information]\nMemoryStatusLength=%d MemoryLoad=%ld[percent] "
                      L"TotalPhysicalMemory=%I64u[byte] FreePhysicalMemory=%I64u[byte] "
                      L"TotalPagingFile=%I64u[byte] FreePaginFile=%I64u[byte] "
                      L"TotalVirtualMemory=%I64u[byte] FreeVirtualMemory=%I64u[byte]\n",
                      AsInt(memory.length), AsInt(memory.memoryLoad),
                      static_cast<unsigned long long>(memory.totalPhys),
                      static_cast<unsigned long long>(memory.availPhys),
                      static_cast<unsigned long long>(memory.totalPageFile),
                      static_cast<unsigned long long>(memory.availPageFile),
                      static_cast<unsigned long long>(memory.totalVirtual),
                      static_cast<unsigned long long>(memory.availVirtual)),
        FormatWindows(kLineCapacity, L"\n[Display Information]\nScreenWidth=%d ScreenHeight=%d\n",
                      screenWidth, screenHeight),
    };
}

}  // namespace tavex::pathwick
