/*
 * Builds KWPF-framed test data and a gtest fixture that links a projection client to a fake
 * projector over loopback. PictureFrame and SoundFrame put the same 36-byte header in front of a
 * JPEG-shaped or MP2 payload. A test calls StartProjector before using m_record, since only that
 * call fills in the address and port. SetUp makes the link's pauses add to m_slept instead of
 * waiting, and TearDown fails the test if a started projector logged any violation.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ProjectorImpl.h"
#include "model/projection/WinHTTPProjectionImpl.h"
#include "tools/fake-projector/FakeProjector.h"

namespace projection_test {

using tavex::pathwick::common::CProjectorImpl;
using tavex::pathwick::common::CResult;
using tavex::pathwick::model::CWinHTTPProjectionImpl;
namespace fake = tavex::tools::fakeprojector;

// A KWPF picture frame (normal header, "jpeg") whose payload is a JPEG-shaped byte run.
inline std::vector<unsigned char> PictureFrame(std::size_t payloadSize) {
    // payloadSize must be at least 2, because the first two and last two bytes are overwritten
    // with the JPEG start and end markers; the filler between them is 0x11.
    std::vector<unsigned char> payload(payloadSize, 0x11);
    payload[0] = 0xff;
    payload[1] = 0xd8;
    payload[payloadSize - 2] = 0xff;
    payload[payloadSize - 1] = 0xd9;
    // The header is 4 length bytes, 8 tag bytes, 16 zero bytes and 8 offset bytes, 36 in all, so a
    // 100-byte payload gives a total of 136; the length is written big-endian and counts the
    // header itself.
    const std::uint32_t total = static_cast<std::uint32_t>(36 + payloadSize);
    std::vector<unsigned char> frame = {
        static_cast<unsigned char>(total >> 24), static_cast<unsigned char>(total >> 16),
        static_cast<unsigned char>(total >> 8), static_cast<unsigned char>(total)};
    for (char c : std::string("kwpfjpeg"))
        frame.push_back(static_cast<unsigned char>(c));
    frame.insert(frame.end(), 16, 0);  // start and stop
    // The last four of these bytes read big-endian as 36, the offset at which the payload starts.
    frame.insert(frame.end(), {0, 0, 0, 0, 0, 0, 0, 36});
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// One MPEG-1 Layer II frame header at 192 kbit/s, 48 kHz: 576 bytes.
inline std::vector<unsigned char> SoundFrame(std::size_t payload = 576) {
    // The payload must be at least 3 bytes, because the first three are overwritten with the frame
    // header; the rest stay zero.
    std::vector<unsigned char> mp2(payload, 0);
    mp2[0] = 0xff;
    mp2[1] = 0xfd;
    mp2[2] = 0xa4;
    // Same 36-byte header as PictureFrame; the default 576-byte payload gives a total of 612.
    const std::uint32_t total = static_cast<std::uint32_t>(36 + payload);
    std::vector<unsigned char> frame = {
        static_cast<unsigned char>(total >> 24), static_cast<unsigned char>(total >> 16),
        static_cast<unsigned char>(total >> 8), static_cast<unsigned char>(total)};
    // The trailing space keeps the fourcc at four bytes.
    for (char c : std::string("kwpfmp2 "))
        frame.push_back(static_cast<unsigned char>(c));
    frame.insert(frame.end(), 16, 0);
    frame.insert(frame.end(), {0, 0, 0, 0, 0, 0, 0, 36});
    frame.insert(frame.end(), mp2.begin(), mp2.end());
    return frame;
}

// A fake projector on loopback and a projection link to it whose pauses take no time.
class ProjectionTest : public ::testing::Test {
protected:
    // If Start fails, the gtest assertion returns from this function early and m_record keeps no
    // address or port.
    void StartProjector(const fake::Options& options = {}) {
        m_projector = std::make_unique<fake::FakeProjector>(options);
        ASSERT_TRUE(m_projector->Start());
        // The record points at loopback and at the port the fake projector actually bound.
        m_record.SetIPAddress(L"127.0.0.1");
        m_record.SetPort(std::to_wstring(m_projector->Port()));
    }
    void SetUp() override {
        m_link.reset(CWinHTTPProjectionImpl::Create());
        // Pauses in the client only add to m_slept, so tests run without waiting and can check how
        // long the link would have slept.
        m_link->Client().SetSleepFunction([this](std::chrono::milliseconds ms) { m_slept += ms; });
    }
    void TearDown() override {
        if (m_projector) {
            // This is checked only when StartProjector ran; an empty list means the projector
            // recorded no violation.
            EXPECT_EQ(m_projector->Violations(), std::vector<std::string>());
        }
    }

    std::unique_ptr<fake::FakeProjector> m_projector;
    std::unique_ptr<CWinHTTPProjectionImpl> m_link;
    CProjectorImpl m_record;
    std::chrono::milliseconds m_slept{0};
};

}  // namespace projection_test
