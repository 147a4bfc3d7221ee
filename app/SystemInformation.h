#pragma once

#include <array>
#include <string>

#include "common/util/SystemUtility.h"

namespace tavex::pathwick {

// The four start-up log blocks about the machine: OS, CPU, memory and display.
//
// Where the values come from on Linux (common/util/SystemUtility fills the record): the OS
// block is the fixed Windows version the program reports, with uname's system name and
// release as the additional text; the CPU block takes the processor count from
// sysconf(_SC_NPROCESSORS_ONLN) and architecture, type, level and revision from uname's
// machine; the memory block takes RAM and swap from sysinfo (free RAM is MemAvailable, load is
// the RAM in use in percent, the paging file is RAM plus swap, virtual memory is the address
// space or RLIMIT_AS less this process's VmSize); the display block is the primary screen's
// size in pixels. Memory sizes are printed in full 64 bits.
std::array<std::wstring, 4> FormatSystemInformation(const tavex::common::OSInformation& information,
                                                    int screenWidth, int screenHeight);

}  // namespace tavex::pathwick
