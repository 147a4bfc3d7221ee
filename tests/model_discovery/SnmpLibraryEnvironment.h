#pragma once

#include <gtest/gtest.h>

#include "model/discovery/SimpleNetworkManagementProtocol.h"

namespace skvtest {

// Sets the SNMP library up once for the test process and shuts it down at the end.
class SnmpLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_snmp.Initialize(); }
    void TearDown() override { m_snmp.Finalize(); }

private:
    tavex::pathwick::model::CSimpleNetworkManagementProtocol m_snmp;
};

}  // namespace skvtest
