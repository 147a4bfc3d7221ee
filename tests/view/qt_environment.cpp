/*
 * Registers the shared Qt test environment once for the whole test binary.
 */
#include "tests/view/QtTestEnvironment.h"

namespace {
[[maybe_unused]] ::testing::Environment* const g_qt =
    ::testing::AddGlobalTestEnvironment(new skvtest::QtEnvironment);
}  // namespace
