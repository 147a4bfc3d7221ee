#include <gtest/gtest.h>

#include "capture/Mp2Encoder.h"

TEST(Mp2EncoderCreate, RefusesUnsupportedRate) {
    EXPECT_EQ(Mp2Encoder::Create(96000), nullptr);
}
