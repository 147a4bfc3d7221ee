#pragma once

// The global debug log as this library writes to it: nothing is written while no log is open.
#if __has_include("common/log/AppLog.h")
#include "common/log/AppLog.h"
#define LogBridgeWrite(...) ::tavex::common::LogWrite(__VA_ARGS__)
#else
namespace tavex::common {
enum LogLevel : int { kLogTrace = 0, kLogDebug = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };
}  // namespace tavex::common
#define LogBridgeWrite(...) static_cast<void>(0)
#endif
