/*
 * Registers the SNMP library environment with googletest, which takes ownership, before any test
 * runs.
 */
#include <gtest/gtest.h>

#include "tests/model_discovery/SnmpLibraryEnvironment.h"

namespace {

const ::testing::Environment* const kSnmpLibrary =
    ::testing::AddGlobalTestEnvironment(new skvtest::SnmpLibraryEnvironment);

}  // namespace
