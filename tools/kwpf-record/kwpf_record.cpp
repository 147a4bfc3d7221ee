// kwpf-record: runs the picture push stream against the X screen for a number of seconds
// and writes every delivered KWPF buffer, one behind the other, to a file.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "capture/DebugSettings.h"
#include "capture/JpegPushStream.h"
#include "platform/x11/X11ScreenSource.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: kwpf-record --out FILE [--display :N] [--seconds S] [--max WxH]\n"
                 "                   [--interval MS] [--quality Q] [--table T] [--padding]\n"
                 "Writes the KWPF buffers the picture stream delivers in S seconds (default 5)\n"
                 "of the X display (default $DISPLAY), at most WxH (default 1280x800).\n"
                 "SIGINT or SIGTERM ends the recording early.\n");
}

// Appends each buffer the stream delivers to the file as it arrives; the mutex serialises writes
// from the stream's threads with Summary called from main.
class FileHandler : public ScreenCaptureHandler {
public:
    // An unopenable path throws here, and main turns that into exit status 1.
    explicit FileHandler(const std::string& path) : m_out(path, std::ios::binary) {
        if (!m_out) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    bool PrepareCaptureConfig() override { return true; }
    void OnStopCapture() override {}
    // Buffers are written back to back with no separator, since each KWPF frame begins with its
    // own total length; index 0 counts full pictures and index 1 every other kind, and a failed
    // write makes this return false.
    bool ProcessCaptureData(std::vector<uint8_t>& buffer, CaptureDataType kind) override {
        std::lock_guard lock(m_mutex);
        m_out.write(reinterpret_cast<const char*>(buffer.data()),
                    static_cast<std::streamsize>(buffer.size()));
        m_out.flush();  // the file can be read while it is recorded
        ++m_count[kind == eFullPicture ? 0 : 1];
        m_bytes += buffer.size();
        return static_cast<bool>(m_out);
    }
    bool TakeIOnlyRequest() override { return false; }
    // Taking the lock keeps the totals from being read while a late buffer is still being written.
    void Summary() {
        std::lock_guard lock(m_mutex);
        m_out.flush();
        std::printf("\nkwpf-record: %d full, %d partial pictures, %zu bytes\n", m_count[0],
                    m_count[1], m_bytes);
    }

private:
    std::mutex m_mutex;
    std::ofstream m_out;
    int m_count[2] = {0, 0};
    size_t m_bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::string display;
    double seconds = 5;
    int maxW = 1280, maxH = 800, quality = 70, table = 0;
    int intervalArg = 45;
    bool padding = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing i; a missing value prints usage and exits with
        // status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--out") {
            out = value();
        } else if (a == "--display") {
            display = value();
        } else if (a == "--seconds") {
            seconds = std::atof(value().c_str());
        } else if (a == "--max") {
            // Expects a form such as "1280x800"; anything that does not yield both numbers is a
            // usage error.
            if (std::sscanf(value().c_str(), "%dx%d", &maxW, &maxH) != 2) {
                Usage();
                return 2;
            }
        } else if (a == "--interval") {
            intervalArg = std::atoi(value().c_str());
        } else if (a == "--quality") {
            quality = std::atoi(value().c_str());
        } else if (a == "--table") {
            table = std::atoi(value().c_str());
        } else if (a == "--padding") {
            padding = true;
        } else {
            Usage();
            return 2;
        }
    }
    // All limits are checked together after parsing, so the order of the options does not matter.
    if (out.empty() || seconds <= 0 || maxW <= 0 || maxH <= 0 || maxW > 8192 || maxH > 8192 ||
        intervalArg <= 0 || intervalArg > 10000 || quality < 1 || quality > 100) {
        Usage();
        return 2;
    }
    uint32_t interval = static_cast<uint32_t>(intervalArg);
    // The stream's threads inherit the blocked signals; only the wait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocking SIGINT and SIGTERM before any stream thread exists makes those threads inherit the
    // mask, so the signals stay pending until sigtimedwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        // Called before the stream is created, so Create below is given interval, quality and
        // table as they stand after this call.
        DebugSettings::Instance().ApplyVideoOverrides(interval, quality, table);
        FileHandler handler(out);
        CJpegPushStream2::Environment env;
        env.source = std::make_shared<platform::x11::X11ScreenSource>(display);
        env.clock = &CaptureClock::System();
        env.waitBeforeFillBuffer = DebugSettings::Instance().GetWaitBeforeFillBuffer();
        env.useGrabThread = DebugSettings::Instance().GetUseCaptureThread();
        auto stream = CJpegPushStream2::Create(&handler, interval, table, quality,
                                               DebugSettings::Instance().GetIOnly(), maxW, maxH,
                                               padding, std::move(env));
        stream->Run();
        // The seconds become a timespec; for example 2.5 s is 2500000000 ns, giving {2,
        // 500000000}.
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(seconds));
        timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                         static_cast<long>(wait.count() % 1000000000)};
        // sigtimedwait returns the signal number when a stop signal arrives, and -1 with EAGAIN
        // when the time runs out; only EINTR starts the wait again.
        while (sigtimedwait(&stopSignals, nullptr, &timeout) < 0 && errno == EINTR) {
        }
        // The stream is paused and destroyed before Summary, so no buffer can change the counts
        // after they are printed.
        stream->Pause();
        stream.reset();
        handler.Summary();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kwpf-record: %s\n", e.what());
        return 1;
    }
    return 0;
}
