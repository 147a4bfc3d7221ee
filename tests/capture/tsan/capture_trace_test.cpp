// The capture library's trace lines: standard output without a sink, whole lines to the sink
// with one, one line per thread however the pieces arrive.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureTrace.h"
#include "tests/capture/CaptureTraceRecorder.h"

using capture_test::CaptureTraceRecorder;

TEST(CaptureTrace, WithoutASinkTheTextGoesToStandardOutputAsItCame) {
    testing::internal::CaptureStdout();
    CaptureTrace("B:%4d[ms],", 7);
    CaptureTrace("GetCaptureBuffer = %ld\n", 3840L);
    // No second newline appears; the captured text ends with the single newline of the second
    // piece.
    CaptureTraceEndLine();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "B:   7[ms],GetCaptureBuffer = 3840\n");
}

TEST(CaptureTrace, WithASinkPiecesOfOneThreadMakeOneLineAndNothingReachesStandardOutput) {
    CaptureTraceRecorder recorder;
    testing::internal::CaptureStdout();
    // Pieces build one pending line, which reaches the sink only at CaptureTraceEndLine or at a
    // piece ending in a newline.
    CaptureTrace("B:%4d[ms],", 12);
    CaptureTrace("D:%3d[ms],", 1);
    CaptureTrace("J:%3d[ms],", 5);
    CaptureTraceEndLine();
    CaptureTraceEndLine();  // nothing pending: no empty line
    CaptureTrace("B:%4d[ms],", 0);
    CaptureTrace("Skipped tiny screen capture : nTinySkipCount=%d\n", 4);
    // A piece that is a whole line by itself becomes its own entry.
    CaptureTrace("AudioBuffer overflow.\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{
                                   "B:  12[ms],D:  1[ms],J:  5[ms],\n",
                                   "B:   0[ms],Skipped tiny screen capture : nTinySkipCount=4\n",
                                   "AudioBuffer overflow.\n"}));
}

TEST(CaptureTrace, ThreadsKeepTheirOwnLinesWhole) {
    CaptureTraceRecorder recorder;
    constexpr int kThreads = 4;
    constexpr int kCycles = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes 500 lines of three pieces. The sink must get every line whole, with
        // no piece from another thread, and each thread's lines in their order, which next[t]
        // tracks.
        threads.emplace_back([t] {
            for (int i = 0; i < kCycles; ++i) {
                CaptureTrace("T%d:", t);
                CaptureTrace("%d,", i);
                CaptureTrace("%d;", i);
                CaptureTraceEndLine();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<int> next(kThreads, 0);
    const auto lines = recorder.Take();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kCycles));
    for (const std::string& line : lines) {
        int t = -1, a = -1, b = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "T%d:%d,%d;", &t, &a, &b), 3) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(a, next[t]) << line;
        EXPECT_EQ(b, next[t]) << line;
        // Comparing the exact text rules out extra characters that sscanf would let through.
        EXPECT_EQ(line, "T" + std::to_string(t) + ":" + std::to_string(a) + "," +
                            std::to_string(a) + ";\n");
        ++next[t];
    }
}

TEST(CaptureTrace, AnEndlessPieceIsHandedOverInBoundedLines) {
    CaptureTraceRecorder recorder;
    const std::string piece(100, 'x');
    // 100 pieces of 100 characters make 10000 characters with no newline.
    for (int i = 0; i < 100; ++i) {
        CaptureTrace("%s", piece.c_str());
    }
    CaptureTraceEndLine();
    std::size_t total = 0;
    for (const std::string& line : recorder.Take()) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n');
        // A handed-over line may pass 4096 characters by at most one piece plus its newline.
        EXPECT_LE(line.size(), 4096u + 100u + 1u);
        total += line.size() - 1;
    }
    // The lengths without newlines must add up to all 10000 characters, so nothing was dropped.
    EXPECT_EQ(total, 100u * 100u);
}
