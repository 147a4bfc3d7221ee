#pragma once

#include <string>

namespace tavex::common {

// The local time as "YYYY/MM/DD hh:mm:ss.mmm".
std::wstring LocalTimeText();
// The local time as 17 digits, "YYYYMMDDhhmmssmmm".
std::wstring LocalTimeStamp();

}  // namespace tavex::common
