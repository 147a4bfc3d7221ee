#pragma once

#include <string>

#include "common/util/VersionNumber.h"

namespace tavex::common {

// "a.b.c.d" with exactly four pieces of digits only (an empty piece is 0); anything else
// gives 0.0.0.0. A part beyond 32 bits is held at 4294967295.
VersionNumber ParseVersionString(const std::wstring& text);
// "a.b.c.d", each part printed as a signed 32-bit decimal.
std::wstring FormatVersionString(const VersionNumber& version);
// The running program's version; true when it is known.
bool GetOwnFileVersion(VersionNumber& version);

}  // namespace tavex::common
