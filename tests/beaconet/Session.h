#pragma once

#include "beaconet/Beaconet.h"
#include "tests/beaconet/ScriptedProjector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

namespace beaconet_test {

inline constexpr const char* kLoopback = "127.0.0.1";

inline long OpenFdCount() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return std::distance(begin(entries), end(entries));
}

// Each test starts from a fresh library state and leaves none behind.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        PJLSetRecvTimeOut(10);  // a fault fails the test instead of hanging it
        ASSERT_EQ(PJLInit(), 0);
    }
    void TearDown() override {
        PJLDisconnect();
        PJLDestroy();
    }
};

}  // namespace beaconet_test
