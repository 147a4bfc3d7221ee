// The connection engine with its real executors, capture and display on the X server of
// $DISPLAY, streaming to fake projectors on loopback. Checks what each projector received and
// measures the frame rate and the delay from a screen change to its frame.
//   projection-demo --out DIR [--seconds S] [--sound]
// Without --sound: two projectors ("XGA" of model type 0, and "WXGA"); with it: one, sound on.
// Writes DIR/<name>-first.jpg (first full picture) and DIR/sound.mp2 (sound frames joined).
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/IModel.h"
#include "common/Projector.h"
#include "model/projection/ConnectEngine.h"
#include "model/projection/ConnectEngineAdapters.h"
#include "tools/fake-projector/FakeProjector.h"
#include "tools/projection-demo/DelayMeter.h"
#include "tools/projection-demo/MarkerWindow.h"

namespace {

using namespace tavex::tools::projectiondemo;
using tavex::pathwick::common::CProjector;
using tavex::pathwick::common::CResult;
using tavex::pathwick::common::IProjector;
using tavex::pathwick::common::ProjectorList;
using tavex::pathwick::model::CConnectEngine;
using tavex::pathwick::model::CProjectionHistorySettings;
using tavex::pathwick::model::IModelEventListener;
using tavex::pathwick::model::IPSettings;
using tavex::pathwick::model::ISettings;
using tavex::pathwick::model::MakeDefaultConnectEngineParts;
using tavex::pathwick::model::WlanConnectionInfo;
using tavex::tools::fakeprojector::FakeProjector;
using tavex::tools::fakeprojector::Options;
using tavex::tools::fakeprojector::Upload;
using Clock = std::chrono::steady_clock;

// Status that each pause and resume notice must carry for Run's pause and resume checks to pass.
constexpr int kNoticeDone = 9;

// User settings of one stored projector: sound as asked, never high resolution.
class DemoSettings : public ISettings {
public:
    explicit DemoSettings(bool sound) : m_sound(sound) {}
    bool Initialize(CResult&) override { return true; }
    // No client WLAN settings exist or can be stored; the projectors are reached by address and
    // port on loopback.
    bool LoadClientWlanSettings(IProjector*, WlanConnectionInfo&, IPSettings&, CResult&) override {
        return false;
    }
    bool SaveClientWlanSettings(const IProjector*, const WlanConnectionInfo&, const IPSettings&,
                                CResult&) override {
        return false;
    }
    bool ExistClientWlanSettings() override { return false; }
    bool DeleteClientWlanSettings() override { return true; }
    // Appends the single stored projector, made by CProjector::CreateProjector, to the caller's
    // list, with the constructor's sound flag and high resolution off.
    bool LoadUserSettings(ProjectorList& list, CResult&) override {
        IProjector* projector = CProjector::CreateProjector();
        projector->SetSound(m_sound);
        projector->SetHighResolution(false);
        list.push_back(projector);
        return true;
    }
    bool StoreUserSettings(ProjectorList, CResult&) override { return true; }
    void ApplyPortNumbers(ProjectorList&) override {}
    void StorePortNumbers(ProjectorList) override {}
    bool LoadProjectionHistorySettings(CProjectionHistorySettings&, CResult&) override {
        return true;
    }
    bool StoreProjectionHistorySettings(CProjectionHistorySettings&, CResult&) override {
        return true;
    }
    bool LoadWirelessAdapterList(ProjectorList&, CResult&) override { return false; }
    bool SelectWirelessAdapter(ProjectorList&, CResult&) override { return false; }
    bool ExtractHelpFiles(CResult&) override { return true; }
    bool CheckAdHocAvailable(CResult&) override { return false; }
    bool IsAdHocAvailable() override { return false; }
    bool Finalize(CResult&) override { return true; }

private:
    bool m_sound;
};

// Counts the engine's pause/resume notices.
class Notices : public IModelEventListener {
public:
    void OnUpdatedInfraProjectorList(ProjectorList&) override {}
    void OnUpdatedAdHocProjectorList(ProjectorList&) override {}
    void OnUpdatedDiscoveryStatus(int) override {}
    void OnUpdatedConnectionStatus(int) override {}
    void OnUpdatedDisconnectionStatus(int) override {}
    void OnUpdatedResetConnectionStatus(int) override {}
    // The engine calls this; it appends under the mutex and wakes any WaitPauseResume.
    void OnUpdatedPauseResumeStatus(int status) override {
        std::lock_guard lock(m_mutex);
        m_pauseResume.push_back(status);
        m_changed.notify_all();
    }
    void OnNotifiedProjectorList(ProjectorList) override {}
    void OnNotifiedProjectorListAux(ProjectorList) override {}
    void OnResult(int, const CResult&) override {}

    // Waits for the count-th pause/resume notice; its status, or -1 after 10 s.
    int WaitPauseResume(std::size_t count) {
        // count is 1-based and notices accumulate: WaitPauseResume(2) waits until two notices have
        // arrived and returns the second's status, whatever the first was.
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return m_pauseResume.size() >= count; })) {
            return -1;
        }
        return m_pauseResume[count - 1];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Statuses in arrival order, never cleared.
    std::vector<int> m_pauseResume;
};

// Notes when each frame of a fake projector's uploads arrived, on its own thread.
class ArrivalRecorder {
public:
    // The thread starts here, yet m_thread is declared last, so every member that Loop touches is
    // built before Loop runs.
    explicit ArrivalRecorder(FakeProjector& projector)
        : m_projector(projector), m_thread([this] { Loop(); }) {}
    ~ArrivalRecorder() { Stop(); }
    // A second call only sets the flag again, since a joined thread is no longer joinable. Run
    // calls this before the destructor so that the arrivals are final when it reads them.
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    std::vector<Arrival> Arrivals() {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }

private:
    void Loop() {
        // Each wait ends when the callback returns true or after 100 ms, so a raised m_stop is
        // seen within about that time.
        while (!m_stop) {
            m_projector.WaitForUploads(
                [this](const std::vector<Upload>& uploads) {
                    const Clock::time_point now = Clock::now();
                    std::lock_guard lock(m_mutex);
                    // m_seen[u] counts the frames of upload u already noted, so each call records
                    // only new ones. If upload 0 had 3 noted and now has 5, frames 3 and 4 are
                    // added. Frames found in one call share that call's time, so arrival times are
                    // only as fine as these wake-ups.
                    m_seen.resize(uploads.size(), 0);
                    for (std::size_t u = 0; u < uploads.size(); ++u) {
                        for (std::size_t f = m_seen[u]; f < uploads[u].frames.size(); ++f) {
                            m_arrivals.push_back({now, uploads[u].frames[f]});
                        }
                        m_seen[u] = uploads[u].frames.size();
                    }
                    // Returning true ends WaitForUploads; false keeps it waiting until the 100 ms
                    // timeout.
                    return m_stop.load();
                },
                std::chrono::milliseconds(100));
        }
    }

    FakeProjector& m_projector;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::size_t> m_seen;
    std::vector<Arrival> m_arrivals;
    std::thread m_thread;
};

// recorder holds a reference to *fake; because it is declared after fake, it is destroyed first.
struct DemoProjector {
    std::string name;
    std::unique_ptr<FakeProjector> fake;
    std::unique_ptr<ArrivalRecorder> recorder;
};

// Counts failed Check calls; Run's exit code is 0 only when this stays 0.
int g_failures = 0;
// The demo's own report; stdout goes to a log, as the capture and the executors print there.
FILE* g_report = stdout;

// Prints one result line to the report and counts failures; a failure never stops the run.
void Check(bool ok, const std::string& what) {
    std::fprintf(g_report, "  [%s] %s\n", ok ? " ok " : "FAIL", what.c_str());
    if (!ok) {
        ++g_failures;
    }
}

// Drops every byte up to space, control characters included, so a body such as { "exclusive":
// "on", "update": "auto" } still matches the compact form; spaces inside values are dropped too.
std::string WithoutSpaces(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return c <= ' '; }),
               text.end());
    return text;
}

// Sum of frameCount over a snapshot of the uploads so far.
std::size_t FramesOf(FakeProjector& fake) {
    std::size_t count = 0;
    for (const Upload& upload : fake.Uploads()) {
        count += upload.frameCount;
    }
    return count;
}

// True once the frames over all uploads reach count; false after 20 s.
bool WaitForFrames(FakeProjector& fake, std::size_t count) {
    return fake.WaitForUploads(
        [&](const std::vector<Upload>& uploads) {
            std::size_t total = 0;
            for (const Upload& upload : uploads) {
                total += upload.frameCount;
            }
            return total >= count;
        },
        std::chrono::seconds(20));
}

// What one projector logged, checked and printed.
void CheckProjector(DemoProjector& projector, const std::filesystem::path& out, bool sound) {
    // Called after the engine is gone. It prints the request log and adds checks for the exclusive
    // POST, the wire format, the first picture, the end bytes, the DELETE and, with sound, the
    // sound frames.
    FakeProjector& fake = *projector.fake;
    std::fprintf(g_report, "%s (port %u):\n", projector.name.c_str(), fake.Port());
    for (const std::string& line : fake.RequestLines()) {
        std::fprintf(g_report, "    %s\n", line.c_str());
    }
    bool exclusive = false;
    for (const auto& request : fake.Requests()) {
        if (request.method == "POST" &&
            WithoutSpaces(request.body) == R"({"exclusive":"on","update":"auto"})") {
            exclusive = true;
            std::fprintf(g_report, "    POST body: %s\n", request.body.c_str());
        }
    }
    Check(exclusive, "POST {\"exclusive\":\"on\",\"update\":\"auto\"}");
    const std::vector<std::string> violations = fake.Violations();
    for (const std::string& violation : violations) {
        std::fprintf(g_report, "    violation: %s\n", violation.c_str());
    }
    Check(violations.empty(), "whole KWPF frames only, no wire-format violation");

    const std::vector<Upload> uploads = fake.Uploads();
    std::size_t pictures = 0, soundFrames = 0;
    // Starts false when there are no uploads, so an empty log fails the end-bytes check.
    bool allEnded = !uploads.empty();
    // Points into uploads, which outlives every use of it in this function.
    const tavex::tools::fakeprojector::KwpfFrame* first = nullptr;
    std::ofstream mp2;
    // sound.mp2 is written only with --sound, from the mp2 frames in the order the uploads list
    // them.
    if (sound) {
        mp2.open(out / "sound.mp2", std::ios::binary);
    }
    for (const Upload& upload : uploads) {
        allEnded = allEnded && upload.endBytesSeen;
        for (const auto& frame : upload.frames) {
            if (frame.fourcc == "jpeg") {
                ++pictures;
                if (first == nullptr) {
                    first = &frame;
                }
            } else if (frame.fourcc == "mp2 ") {
                ++soundFrames;
                if (sound) {
                    mp2.write(reinterpret_cast<const char*>(frame.payload.data()),
                              static_cast<std::streamsize>(frame.payload.size()));
                }
            }
        }
    }
    std::fprintf(g_report, "    %zu upload(s), %zu picture frames, %zu sound frames\n",
                 uploads.size(), pictures, soundFrames);
    // The first jpeg frame must sit at (0,0); its size is printed afterwards, where 0x0 stands for
    // the whole screen.
    Check(first != nullptr && first->left == 0 && first->top == 0,
          "first picture frame covers the screen from its top left corner");
    if (first != nullptr) {
        const auto path = out / (projector.name + "-first.jpg");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(first->payload.data()),
                   static_cast<std::streamsize>(first->payload.size()));
        std::fprintf(
            g_report,
            "    first picture: KWPF size %ux%u (0x0: whole screen) at (%u,%u), %zu bytes -> %s\n",
            first->width, first->height, first->left, first->top, first->payload.size(),
            path.c_str());
    }
    Check(allEnded, "every upload ends with the end bytes");
    bool deleted = false;
    for (const std::string& line : fake.RequestLines()) {
        // rfind at position 0 is a prefix test: any request line that begins with this path
        // counts.
        deleted |= line.rfind("DELETE /service/projection/", 0) == 0;
    }
    Check(deleted, "DELETE /service/projection/<job>");
    if (sound) {
        Check(soundFrames > 0, "sound frames received");
    }
}

void Measure(DemoProjector& projector, const std::vector<MarkerChange>& changes,
             Clock::time_point from, Clock::time_point to, double scale) {
    // Counts only jpeg arrivals stamped inside [from, to], which covers the marker loop plus its
    // 500 ms tail. For example, 55 such frames over 5.5 s report 10.0 frames/s.
    const std::vector<Arrival> arrivals = projector.recorder->Arrivals();
    std::size_t pictures = 0;
    for (const Arrival& arrival : arrivals) {
        pictures += arrival.frame.fourcc == "jpeg" && arrival.at >= from && arrival.at <= to;
    }
    const double seconds = std::chrono::duration<double>(to - from).count();
    const std::vector<double> delays = MatchDelays(changes, arrivals, scale);
    std::fprintf(g_report,
                 "%s: %.1f frames/s (%zu picture frames in %.1f s); screen change to frame: "
                 "median %.0f ms, 95th percentile %.0f ms (%zu of %zu changes seen)\n",
                 projector.name.c_str(), pictures / seconds, pictures, seconds,
                 Percentile(delays, 50), Percentile(delays, 95), delays.size(), changes.size());
    Check(pictures > 0, projector.name + " received pictures while streaming");
    // Passes when at least half of the changes got a delay: 20 changes need 10.
    Check(delays.size() * 2 >= changes.size(),
          projector.name + " showed at least half of the marker changes");
}

int Run(const std::filesystem::path& out, double seconds, bool sound) {
    // Order matters. The fakes start and begin recording first, then the display opens and the
    // screen size is read before the engine starts, and the recorders stop only after the engine's
    // block ends.
    std::vector<DemoProjector> projectors;
    // Returns false without adding anything when the fake cannot start; a recorder attaches only
    // to a started fake.
    auto add = [&](const char* name, const char* resolution, const char* model) {
        Options options;
        options.resolution = resolution;
        options.modelName = model;
        DemoProjector projector{name, std::make_unique<FakeProjector>(options), nullptr};
        if (!projector.fake->Start()) {
            std::fprintf(stderr, "projection-demo: cannot start fake projector %s\n", name);
            return false;
        }
        projector.recorder = std::make_unique<ArrivalRecorder>(*projector.fake);
        projectors.push_back(std::move(projector));
        return true;
    };
    if (sound) {
        if (!add("XGA", "XGA", "VT KR7310Z")) {
            return 1;
        }
    } else if (!add("XGA", "XGA", "VT KR7310Z") || !add("WXGA", "WXGA", "VT R6531Z")) {
        return 1;
    }

    MarkerWindow marker;
    if (!marker.Ok()) {
        std::fprintf(stderr, "projection-demo: cannot open the display\n");
        return 1;
    }
    const auto screenBefore = marker.ScreenSize();
    std::fprintf(g_report, "screen before: %dx%d\n", screenBefore.first, screenBefore.second);

    DemoSettings settings(sound);
    Notices notices;
    std::vector<MarkerChange> changes;
    Clock::time_point streamFrom, streamTo;
    std::pair<int, int> screenDuring;
    {
        // The engine lives only in this block, so it is destroyed before the recorders stop and
        // before the screen size is read again.
        CConnectEngine engine(nullptr, &settings, MakeDefaultConnectEngineParts());
        engine.AddListener(&notices);
        CResult result;
        if (!engine.Initiate(result)) {
            std::fprintf(stderr, "projection-demo: the engine did not start\n");
            return 1;
        }
        ProjectorList list;
        for (const DemoProjector& projector : projectors) {
            IProjector* entry = CProjector::CreateProjector();
            // Widens byte by byte, which is enough for the ASCII names used here.
            entry->SetName(std::wstring(projector.name.begin(), projector.name.end()));
            entry->SetIPAddress(L"127.0.0.1");
            entry->SetPort(std::to_wstring(projector.fake->Port()));
            list.push_back(entry);
        }
        const bool connected = engine.Connect(list, result);
        Check(connected, "engine connects " + std::to_string(list.size()) + " projector(s)");
        // Each projector must show two frames within 20 s; after the first failure, no further
        // waits run.
        bool streaming = connected;
        for (DemoProjector& projector : projectors) {
            streaming = streaming && WaitForFrames(*projector.fake, 2);
        }
        Check(streaming, "pictures reach every projector");
        if (streaming) {
            // Read while streaming; its width later turns a picture's width into a scale.
            screenDuring = marker.ScreenSize();
            std::fprintf(g_report,
                         "streaming for %.1f s, screen %dx%d, marker changes every 250 ms\n",
                         seconds, screenDuring.first, screenDuring.second);
            streamFrom = Clock::now();
            // Makes one change every 250 ms, plus the time Next takes, so 5 s gives about 20
            // changes.
            while (Clock::now() - streamFrom < std::chrono::duration<double>(seconds)) {
                changes.push_back(marker.Next());
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            // Time for the last change to arrive.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // streamTo includes the 500 ms tail, so late frames of the last change still count.
            streamTo = Clock::now();

            // Pause must succeed and notice 1 must equal kNoticeDone; resume is checked as notice
            // 2 because the list keeps growing.
            Check(engine.Pause(result) && notices.WaitPauseResume(1) == kNoticeDone, "pause");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Taken 500 ms after the pause. The resume check wants at least one frame beyond this
            // count, and only on the first projector.
            const std::size_t atResume = FramesOf(*projectors.front().fake);
            Check(engine.Resume(result) && notices.WaitPauseResume(2) == kNoticeDone, "resume");
            Check(WaitForFrames(*projectors.front().fake, atResume + 1),
                  "pictures flow again after the resume");
        }
        Check(engine.Disconnect(list, result), "disconnect");
        for (DemoProjector& projector : projectors) {
            // Waits up to 10 s for each projector's last upload to show its end bytes. The result
            // is not checked here; CheckProjector tests allEnded.
            projector.fake->WaitForUploads(
                [](const std::vector<Upload>& uploads) {
                    return !uploads.empty() && uploads.back().endBytesSeen;
                },
                std::chrono::seconds(10));
        }
        Check(engine.Finalize(result), "finalize");
        // The entries came from CProjector::CreateProjector and are handed back after Finalize.
        CProjector::ClearProjectorList(list);
    }
    for (DemoProjector& projector : projectors) {
        // Stopped before any Arrivals call, so the lists no longer change.
        projector.recorder->Stop();
    }
    const auto screenAfter = marker.ScreenSize();
    std::fprintf(g_report, "screen after: %dx%d\n", screenAfter.first, screenAfter.second);
    // Compares against the size read before the engine started.
    Check(screenAfter == screenBefore, "screen size restored");

    for (DemoProjector& projector : projectors) {
        CheckProjector(projector, out, sound);
    }
    // ScreenSize gives 0x0 when it cannot connect, and then nothing is measured.
    if (!changes.empty() && screenDuring.first > 0) {
        std::fprintf(g_report, "measurements:\n");
        for (DemoProjector& projector : projectors) {
            // Capture pixels per screen pixel, from the first full picture.
            double scale = 1.0;
            // Only the first jpeg arrival is used, whether or not it decodes. A picture 1024
            // pixels wide on a 1920 screen gives 0.533; a failed decode leaves the scale at 1.0.
            for (const Arrival& arrival : projector.recorder->Arrivals()) {
                if (arrival.frame.fourcc != "jpeg") {
                    continue;
                }
                if (const auto picture = DecodeJpeg(arrival.frame.payload)) {
                    scale = double(picture->width) / screenDuring.first;
                }
                break;
            }
            Measure(projector, changes, streamFrom, streamTo, scale);
        }
    }
    std::fprintf(g_report, "projection-demo: %s\n",
                 g_failures == 0 ? "all checks passed"
                                 : (std::to_string(g_failures) + " check(s) failed").c_str());
    return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    double seconds = 5;
    bool sound = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a == "--seconds" && i + 1 < argc) {
            // atof yields 0 for text that is not a number, which the check below rejects.
            seconds = std::atof(argv[++i]);
        } else if (a == "--sound") {
            sound = true;
        } else {
            std::fprintf(stderr, "usage: projection-demo --out DIR [--seconds S] [--sound]\n");
            return 2;
        }
    }
    if (out.empty() || seconds <= 0) {
        std::fprintf(stderr, "usage: projection-demo --out DIR [--seconds S] [--sound]\n");
        return 2;
    }
    // Creates DIR and any missing parents.
    std::filesystem::create_directories(out);
    const std::filesystem::path log = out / "engine.log";
    // The report keeps a duplicate of the original stdout. Fd 1 is then pointed at engine.log, so
    // everything else printed to stdout lands in the log.
    const int reportFd = dup(STDOUT_FILENO);
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (reportFd < 0 || logFd < 0 || (g_report = fdopen(reportFd, "w")) == nullptr) {
        std::perror("projection-demo");
        return 1;
    }
    // Flushes text already buffered for stdout before fd 1 changes, so that text reaches the
    // original target.
    std::fflush(stdout);
    dup2(logFd, STDOUT_FILENO);
    // Fd 1 now refers to the log, so the separate descriptor is no longer needed.
    close(logFd);
    // Line buffered, so each report line is written as soon as it ends.
    std::setvbuf(g_report, nullptr, _IOLBF, 0);
    std::fprintf(g_report, "projection-demo: what the engine prints goes to %s\n", log.c_str());
    return Run(out, seconds, sound);
}
