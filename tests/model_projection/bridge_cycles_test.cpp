// The capture bridge over the real capture library: a private Xvfb for pictures, a private
// pulseaudio with a null sink for sound. Every delivered frame is checked by decoding it.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/Result.h"
#include "model/projection/ScreenCapture.h"
#include "tests/capture/audio_test_util.h"
#include "tests/model_projection/executor_test_support.h"
#include "tests/support/PulseTestServer.h"
#include "tests/support/ThreadCount.h"
#include "tests/support/XvfbServer.h"
#include "tools/fake-projector/FakeProjector.h"

namespace tavex::pathwick::model {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using tavex::pathwick::common::CResult;
using tavex::pathwick::model::CProjectionExecutor;

// Reads a big-endian 32-bit value: the bytes 00 00 02 64 give 612, the total of a default
// SoundFrame.
std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The libjpeg error manager must stay the first member: callbacks receive the manager's address in
// c->err, and the casts below turn it back into the whole JpegError to reach jump.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// True when libjpeg decodes the whole picture without an error or a warning.
bool DecodesCleanly(const std::uint8_t* data, std::size_t size) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    // Fatal libjpeg errors jump back to the setjmp below instead of ending the process.
    error.manager.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
    };
    // Negative levels are libjpeg warnings, such as corrupt data it could skip, and jumping on
    // them makes a warning fail the check too; messages at level 0 and above are ignored.
    error.manager.emit_message = [](j_common_ptr c, int level) {
        if (level < 0) {
            std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
        }
    };
    // setjmp returns 0 on the first pass; a jump from either callback comes back here with 1, and
    // the decompressor is destroyed before failure is reported.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // One scanline buffer of width times components samples is reused for every row. Reading every
    // row makes an error late in the picture fail the check as well.
    std::vector<JSAMPLE> row(static_cast<std::size_t>(info.output_width) * info.output_components);
    JSAMPROW rows[] = {row.data()};
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Walks every KWPF frame of each buffer: JPEG pictures must decode, MP2 frames must start
// with a frame sync.
class CheckingListener : public IScreenCaptureEventListener {
public:
    // Byte buffers and each buffer of a frame map are checked alike, whatever the map key.
    void OnScreenCapturedEvent(const Bytes& buffer, CResult&) override { Check(buffer); }
    void OnScreenCapturedEvent(const CapturedFrameMap& data, CResult&) override {
        for (const auto& [kind, buffer] : data) {
            Check(buffer);
        }
    }
    // Waits until at least `pictures` more pictures have decoded than had decoded when the call
    // began; returns false if the limit passes first.
    bool WaitForPicturesAndSound(int pictures, std::chrono::seconds limit) {
        std::unique_lock lock(m_mutex);
        const int wantPictures = m_pictures + pictures;
        return m_changed.wait_for(lock, limit, [&] { return m_pictures >= wantPictures; });
    }

    // This counts every sound frame since the listener was made, so a frame seen in an earlier
    // capture already satisfies the wait.
    bool WaitForSound(std::chrono::seconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_sounds > 0; });
    }

    // These are public so the test can read the counters after locking m_mutex; Check updates them
    // under the same lock.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_pictures = 0;
    int m_sounds = 0;
    int m_bad = 0;

private:
    // A buffer may hold several frames back to back. Each frame is checked at offset `at`, and the
    // first malformed frame ends the walk of that buffer with one added to m_bad.
    void Check(const Bytes& buffer) {
        std::lock_guard lock(m_mutex);
        std::size_t at = 0;
        while (at < buffer.size()) {
            // 36 bytes is the smallest header, so a shorter tail cannot be a frame.
            if (buffer.size() - at < 36) {
                ++m_bad;
                return;
            }
            const std::uint8_t* frame = buffer.data() + at;
            const std::uint32_t total = Be32(frame);
            const std::uint32_t header = Be32(frame + 32);
            // The total must exceed the header offset, so the payload is non-empty and `at` always
            // advances, and the frame must fit in what is left. For example, a 612-byte frame with
            // header 36 has a 576-byte payload.
            if (total <= header || total > buffer.size() - at ||
                std::string(reinterpret_cast<const char*>(frame + 4), 4) != "kwpf") {
                ++m_bad;
                return;
            }
            const std::string fourcc(reinterpret_cast<const char*>(frame + 8), 4);
            const std::uint8_t* payload = frame + header;
            const std::size_t length = total - header;
            // A picture counts only when libjpeg decodes it fully. A sound frame needs more than
            // four bytes and must start with a frame sync: 0xFF, then a byte whose top three bits
            // are set.
            if (fourcc == "jpeg") {
                DecodesCleanly(payload, length) ? ++m_pictures : ++m_bad;
            } else if (fourcc == "mp2 ") {
                (length > 4 && payload[0] == 0xFF && (payload[1] & 0xE0) == 0xE0) ? ++m_sounds
                                                                                  : ++m_bad;
            } else {
                ++m_bad;
            }
            at += total;
        }
        // Waiters are woken once per buffer, after all of its frames have been counted.
        m_changed.notify_all();
    }
};

using skvtest::ThreadCount;
using skvtest::ThreadCountOnceAtMost;

// How long a picture or sound may take to come on a busy machine.
constexpr auto kPatience = 60s;

TEST(BridgeCyclesTest, FiftyStartStopCyclesWithPictureAndSound) {
    // DISPLAY points the picture capture at this private X server, whose size matches the 1280x800
    // captures below.
    skvtest::XvfbServer xvfb("1280x800x24");
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    skvtest::PulseTestServer pulse;
    ASSERT_TRUE(pulse.Ready()) << pulse.Log();
    // The sink's monitor delivers only while something plays.
    const std::string wav = pulse.Dir().File("tone.wav");
    soundtest::WriteWav(wav, 48000, soundtest::MakeTone(48000, 1000.0, 120.0, 0.5));
    pulse.Play(wav);

    // One executor streams to the fake projector beside the checking listener.
    namespace fake = tavex::tools::fakeprojector;
    fake::FakeProjector projector;
    ASSERT_TRUE(projector.Start());
    executor_test::RecordingEngine engine;
    auto record = executor_test::LoopbackProjector(std::to_wstring(projector.Port()));
    // The executor streams to the fake projector over loopback, and RecordingEngine records what
    // it reports.
    auto executor = std::make_unique<CProjectionExecutor>(&engine);
    CResult result;
    // On failure the result codes are printed to show why the session could not be set up.
    ASSERT_TRUE(executor->Initiate(&record, result)) << ::testing::PrintToString(result.GetCodes());
    ASSERT_TRUE(executor->StartRequest(result));
    // Capture begins only after the engine has recorded exactly one capabilities entry.
    ASSERT_TRUE(engine.WaitFor([&] { return engine.capabilities.size() == 1; }));

    // The listener is declared outside the bridge's scope so it outlives the bridge that calls it.
    CheckingListener listener;
    {
        CScreenCapture bridge;
        ASSERT_TRUE(bridge.Initiate(nullptr));
        bridge.AddListener(&listener);
        // Each buffer reaches both the checking listener and the executor; the executor's frames
        // are later checked again at the projector.
        bridge.AddListener(executor.get());
        // This is the thread count before any capture, the ceiling that each stopped cycle must
        // return to.
        const int threads = ThreadCount();
        // Every model type, 0 (padded pictures) included.
        for (int cycle = 0; cycle < 50; ++cycle) {
            SCOPED_TRACE(cycle);
            // Odd cycles ask for high resolution, and cycle % 4 steps the model type through 0 to
            // 3. Over 50 cycles, types 0 and 1 run 13 times each and types 2 and 3 run twelve
            // times each.
            const bool highResolution = cycle % 2 == 1;
            ASSERT_TRUE(bridge.StartCapture(1280, 800, highResolution, true, cycle % 4));
            // Each cycle must bring at least one more decoded picture before it is stopped.
            EXPECT_TRUE(listener.WaitForPicturesAndSound(1, kPatience));
            ASSERT_TRUE(bridge.StopCapture());
            EXPECT_LE(ThreadCountOnceAtMost(threads), threads);  // no pump thread is left behind
        }
        // The player may start late; one more capture waits for its sound.
        ASSERT_TRUE(bridge.StartCapture(1280, 800, false, true, 1));
        EXPECT_TRUE(listener.WaitForSound(kPatience));
        ASSERT_TRUE(bridge.StopCapture());
        // Listeners are removed and the bridge finalized before it leaves scope; the executor
        // stays alive until after StopRequest.
        bridge.RemoveListener(&listener);
        bridge.RemoveListener(executor.get());
        bridge.Finalize();
    }
    // The request is stopped only after the bridge is destroyed, and the wait lasts until the
    // projector's last upload is marked finished.
    EXPECT_TRUE(executor->StopRequest(result));
    ASSERT_TRUE(projector.WaitForUploads(
        [](const auto& uploads) { return !uploads.empty() && uploads.back().finished; },
        executor_test::kWait));
    executor.reset();
    EXPECT_EQ(projector.Violations(), std::vector<std::string>());
    // Pictures are decoded again from the projector's uploads, so each must survive the executor
    // and the upload intact; at least one per cycle is expected.
    int received = 0;
    for (const auto& upload : projector.Uploads()) {
        for (const auto& frame : upload.frames) {
            if (frame.fourcc == "jpeg") {
                ++received;
                EXPECT_TRUE(DecodesCleanly(frame.payload.data(), frame.payload.size()));
            }
        }
    }
    EXPECT_GE(received, 50);
    // The listener is read under its own lock, the same lock Check writes the counters under.
    std::lock_guard lock(listener.m_mutex);
    EXPECT_GE(listener.m_pictures, 50);
    EXPECT_GT(listener.m_sounds, 0);
    EXPECT_EQ(listener.m_bad, 0);
    // DISPLAY is cleared so later tests in the process do not inherit the private server, which is
    // already gone.
    unsetenv("DISPLAY");
}

// Sound frames the fake projector received, in order, across every upload.
std::vector<Bytes> ReceivedSound(const std::vector<tavex::tools::fakeprojector::Upload>& uploads) {
    // Only the MP2 payloads are kept, so joining them gives a plain MP2 stream.
    std::vector<Bytes> sound;
    for (const auto& upload : uploads) {
        for (const auto& frame : upload.frames) {
            if (frame.fourcc == "mp2 ") {
                sound.emplace_back(frame.payload.begin(), frame.payload.end());
            }
        }
    }
    return sound;
}

// A sink at 24 kHz gives MPEG-2 low-sampling-frequency Layer II frames: the projector takes
// them and ffmpeg decodes the tone at that rate.
TEST(BridgeSoundTest, SoundFromA24kHzSinkReachesTheProjectorAndDecodes) {
    // The sink, the tone and the decode all use this rate; MPEG Layer II allows 24 kHz only as an
    // MPEG-2 low-sampling-frequency rate.
    constexpr int kRate = 24000;
    skvtest::XvfbServer xvfb("1280x800x24");
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    skvtest::PulseTestServer pulse(kRate);
    ASSERT_TRUE(pulse.Ready()) << pulse.Log();
    const std::string wav = pulse.Dir().File("tone.wav");
    soundtest::WriteWav(wav, kRate, soundtest::MakeTone(kRate, 1000.0, 120.0, 0.5));
    pulse.Play(wav);

    namespace fake = tavex::tools::fakeprojector;
    fake::FakeProjector projector;
    ASSERT_TRUE(projector.Start());
    executor_test::RecordingEngine engine;
    auto record = executor_test::LoopbackProjector(std::to_wstring(projector.Port()));
    auto executor = std::make_unique<CProjectionExecutor>(&engine);
    CResult result;
    ASSERT_TRUE(executor->Initiate(&record, result)) << ::testing::PrintToString(result.GetCodes());
    ASSERT_TRUE(executor->StartRequest(result));
    ASSERT_TRUE(engine.WaitFor([&] { return engine.capabilities.size() == 1; }));
    {
        CScreenCapture bridge;
        ASSERT_TRUE(bridge.Initiate(nullptr));
        bridge.AddListener(executor.get());
        ASSERT_TRUE(bridge.StartCapture(1280, 800, false, true, 1));
        // Two seconds of sound after the tone has started: 1152 samples a frame.
        const bool enough = projector.WaitForUploads(
            [](const auto& uploads) { return ReceivedSound(uploads).size() >= 60; }, 30s);
        // A failed assertion returns from the test, so the wait's result is checked only after
        // capture has stopped and the bridge has been finalized.
        ASSERT_TRUE(bridge.StopCapture());
        bridge.RemoveListener(executor.get());
        bridge.Finalize();
        ASSERT_TRUE(enough) << ReceivedSound(projector.Uploads()).size() << " sound frames";
    }
    EXPECT_TRUE(executor->StopRequest(result));
    ASSERT_TRUE(projector.WaitForUploads(
        [](const auto& uploads) { return !uploads.empty() && uploads.back().finished; },
        executor_test::kWait));
    executor.reset();
    EXPECT_EQ(projector.Violations(), std::vector<std::string>());

    Bytes mp2;
    // Each frame header is checked before the frames are joined into one stream.
    for (const Bytes& frame : ReceivedSound(projector.Uploads())) {
        ASSERT_GE(frame.size(), 4u);
        // In the MPEG audio header, bit 3 of the second byte is the version bit, 0 for MPEG-2.
        // Bits 3 and 2 of the third byte are the sampling-rate index, where 1 means 24 kHz under
        // MPEG-2.
        EXPECT_EQ(frame[1] & 0x08, 0) << "not a low-sampling-frequency frame";
        EXPECT_EQ((frame[2] >> 2) & 0x03, 1) << "not 24 kHz";
        mp2.insert(mp2.end(), frame.begin(), frame.end());
    }
    const std::string file = pulse.Dir().File("sound.mp2");
    const std::string raw = pulse.Dir().File("sound.raw");
    soundtest::WriteFile(file, mp2);
    // ffprobe prints the codec name and sample rate as one bare CSV line, so the whole output can
    // be compared.
    const auto probe = soundtest::Run({"ffprobe", "-v", "error", "-show_entries",
                                       "stream=codec_name,sample_rate", "-of", "csv=p=0", file},
                                      pulse.Dir());
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "mp2,24000\n");
    // ffmpeg decodes to headerless signed 16-bit little-endian stereo; -nostdin keeps it from
    // reading the terminal, and -y lets it overwrite the output file.
    const auto decoded = soundtest::Run(
        {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file, "-f", "s16le", "-ac", "2", raw},
        pulse.Dir());
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // With -v error, an empty stderr means the decoder reported no error for any frame.
    EXPECT_EQ(decoded.err, "");
    auto pcm = soundtest::ReadS16(raw);
    // The raw data holds two interleaved channels, so more than 2 * 24000 = 48000 values means
    // over one second of sound.
    ASSERT_GT(pcm.size(), 2u * kRate);
    // 2 * 24000 / 2 = 24000 values are kept, which is 12000 per channel at 24 kHz.
    pcm.erase(pcm.begin(), pcm.end() - 2 * kRate / 2);  // the last half second
    // Channel 0 must carry the 1000 Hz tone to within 2 Hz after encoding and decoding at 24 kHz.
    EXPECT_NEAR(soundtest::ToneFrequency(soundtest::Channel(pcm, 0, 0), kRate), 1000.0, 2.0);
    unsetenv("DISPLAY");
}

}  // namespace
}  // namespace tavex::pathwick::model
