// The start-up log blocks about the machine, field by field.
#include <gtest/gtest.h>

#include <string>

#include "app/SystemInformation.h"

namespace tavex::pathwick {
namespace {

using tavex::common::OSInformation;

// Builds one fixed record whose memory sizes scale with `gib`: `gib << 30` turns GiB into bytes,
// so Record(1, ...) gives totalPhys 1073741824, availPhys a quarter of that (268435456) and
// totalPageFile twice it (2147483648), which are the numbers in the "small" memory line. Of the
// osVersion values, only 2, 7601, 6 and 1 appear in the expected lines; the leading 276 appears in
// none.
OSInformation Record(std::uint64_t gib, std::wstring additional) {
    OSInformation info;
    info.osVersion = {276, 6, 1, 7601, 2, std::move(additional)};
    info.system.processorArchitecture = 9;
    info.system.numberOfProcessors = 8;
    info.system.processorType = 8664;
    info.system.processorLevel = 6;
    // 0x9e0a is 40458 in decimal (36864 + 3584 + 10), and the expected CPU line shows
    // ProcessorRevision=40458, so the revision is printed in decimal.
    info.system.processorRevision = 0x9e0a;
    info.memory.length = 56;
    info.memory.memoryLoad = 37;
    info.memory.totalPhys = gib << 30;
    info.memory.availPhys = (gib << 30) / 4;
    info.memory.totalPageFile = (gib << 30) * 2;
    info.memory.availPageFile = 1;
    // 0x7FFFFFFE0000 is 140737488224256, the TotalVirtualMemory value in both expected memory
    // lines.
    info.memory.totalVirtual = 0x7FFFFFFE0000ULL;
    info.memory.availVirtual = 0;
    return info;
}

// `label` names the test instance, `width` and `height` are the screen size passed to the
// formatter, and the four strings are the expected lines in output order.
struct InfoCase {
    const char* label;
    OSInformation info;
    int width, height;
    std::wstring os, cpu, memory, display;
};

class SystemInformationLines : public ::testing::TestWithParam<InfoCase> {};

TEST_P(SystemInformationLines, FollowTheFourFormats) {
    const InfoCase& c = GetParam();
    // Index 0 is the OS block, 1 the CPU block, 2 the memory block and 3 the display block, and
    // each line starts and ends with a newline.
    const auto lines = FormatSystemInformation(c.info, c.width, c.height);
    EXPECT_EQ(lines[0], c.os);
    EXPECT_EQ(lines[1], c.cpu);
    EXPECT_EQ(lines[2], c.memory);
    EXPECT_EQ(lines[3], c.display);
}

// Record fixes every CPU field, so both cases expect this same CPU block.
const std::wstring kCpu =
    L"\n[CPU Information]\nProcessorType=8664 NumberOfProcessors=8 ProcessorArchitecture=9 "
    L"ProcessorLevel=6 ProcessorRevision=40458\n";

// The second case uses 64 GiB, so TotalPhysicalMemory is 68719476736, which is past the 32-bit
// range. The additional text "100% 日本 %s" must come out unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemInformationLines,
    ::testing::Values(
        InfoCase{"small", Record(1, L"Linux 6.1.0-18-amd64"), 1366, 768,
                 L"\n[OS Information]\nPlatformID=2 BuildNumber=7601 MajorVersion=6 "
                 L"MinorVersion=1 AdditionalInfo=Linux 6.1.0-18-amd64\n",
                 kCpu,
                 L"\n[Memory Information]\nMemoryStatusLength=56 MemoryLoad=37[percent] "
                 L"TotalPhysicalMemory=1073741824[byte] FreePhysicalMemory=268435456[byte] "
                 L"TotalPagingFile=2147483648[byte] FreePaginFile=1[byte] "
                 L"TotalVirtualMemory=140737488224256[byte] FreeVirtualMemory=0[byte]\n",
                 L"\n[Display Information]\nScreenWidth=1366 ScreenHeight=768\n"},
        // Sizes past 4 GiB print whole; a percent sign in the text is only text.
        InfoCase{"large memory, odd text", Record(64, L"100% 日本 %s"), 0, 0,
                 L"\n[OS Information]\nPlatformID=2 BuildNumber=7601 MajorVersion=6 "
                 L"MinorVersion=1 AdditionalInfo=100% 日本 %s\n",
                 kCpu,
                 L"\n[Memory Information]\nMemoryStatusLength=56 MemoryLoad=37[percent] "
                 L"TotalPhysicalMemory=68719476736[byte] FreePhysicalMemory=17179869184[byte] "
                 L"TotalPagingFile=137438953472[byte] FreePaginFile=1[byte] "
                 L"TotalVirtualMemory=140737488224256[byte] FreeVirtualMemory=0[byte]\n",
                 L"\n[Display Information]\nScreenWidth=0 ScreenHeight=0\n"}),
    [](const ::testing::TestParamInfo<InfoCase>& info) {
        // Test names accept only letters, digits and underscores, so every other character becomes
        // '_'; "large memory, odd text" becomes "large_memory__odd_text".
        std::string name;
        for (const char c : std::string(info.param.label)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// The record of this machine fills every block: no field left at its zero default where the
// kernel always has an answer.
TEST(SystemInformationLines, ThisMachineFillsTheBlocks) {
    // Uses the live record of the host. Only the display line can be compared whole, because it
    // depends on nothing but the 800 x 600 arguments.
    const auto lines = FormatSystemInformation(tavex::common::GetOSInformation(), 800, 600);
    EXPECT_NE(lines[0].find(L"PlatformID=2 "), std::wstring::npos);
    EXPECT_EQ(lines[1].find(L"NumberOfProcessors=0 "), std::wstring::npos);
    EXPECT_EQ(lines[2].find(L"TotalPhysicalMemory=0["), std::wstring::npos);
    EXPECT_EQ(lines[3], L"\n[Display Information]\nScreenWidth=800 ScreenHeight=600\n");
}

}  // namespace
}  // namespace tavex::pathwick
