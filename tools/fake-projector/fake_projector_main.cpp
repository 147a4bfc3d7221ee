// fake-projector: plays a projector's HTTP interface on 127.0.0.1 until interrupted, printing
// every request and every fault it finds in what it receives.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

#include "tools/fake-projector/FakeProjector.h"

using namespace tavex::tools::fakeprojector;

namespace {

// Written only by OnSignal; the volatile sig_atomic_t type is what a signal handler may safely
// store to, and the wait loop in main rereads it after each pause() returns.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

// Returns 2 so callers can either return it from main or hand it to std::exit, which gives bad
// arguments their own exit status, apart from 1 for a failed listen and 3 for violations.
int Usage() {
    std::cerr
        << "usage: fake-projector [--address IPV4] [--port N] [--power on|standby] [--input MODE]\n"
           "  [--wake-gets N | --never-wake] [--wake-delay-ms N] [--resolution NAME]\n"
           "  [--model NAME] [--silent] [--hang-property-after-stream]\n"
           "  [--save-pictures DIR] [--reply-delay-ms N] [--post-reply-delay-ms N]\n"
           "  [--post-reply-when-file PATH] [--never-answer-delete] [--refuse] [--busy]\n"
           "  [--post-status N] [--drop-after-chunks N] [--stall-after-chunks N]\n"
           "  [--no-kwpf-check]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int port = 0;
    int postStatus = 0;
    bool busy = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option by advancing i, so the for loop then skips it; an
        // option given last with no value prints usage and exits with status 2.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(Usage());
            }
            return argv[++i];
        };
        // std::atoi turns text that is not a number into 0 without any error, so "--port abc"
        // becomes port 0 and "--post-status x" leaves the projection POST unscripted.
        const auto number = [&]() { return std::atoi(value().c_str()); };
        // The port stays 0 unless given; the start-up line prints projector.Port() rather than
        // this value.
        if (arg == "--port")
            port = number();
        else if (arg == "--address")
            options.listenAddress = value();
        else if (arg == "--power")
            options.powerMode = value();
        else if (arg == "--input")
            options.inputMode = value();
        else if (arg == "--wake-gets")
            options.wakeGets = number();
        else if (arg == "--never-wake")
            options.wakeGets = std::numeric_limits<int>::max();
        else if (arg == "--silent")
            options.silent = true;
        else if (arg == "--hang-property-after-stream")
            options.hangPropertyWhileJobOpen = true;
        else if (arg == "--wake-delay-ms")
            options.wakeDelay = std::chrono::milliseconds(number());
        else if (arg == "--resolution")
            options.resolution = value();
        else if (arg == "--model")
            options.modelName = value();
        else if (arg == "--save-pictures")
            options.pictureFolder = value();
        else if (arg == "--reply-delay-ms")
            options.replyDelay = std::chrono::milliseconds(number());
        else if (arg == "--post-reply-delay-ms")
            options.postReplyDelay = std::chrono::milliseconds(number());
        else if (arg == "--post-reply-when-file")
            options.postReplyGate = value();
        else if (arg == "--never-answer-delete")
            options.neverAnswerDelete = true;
        else if (arg == "--refuse")
            options.refuse = true;
        else if (arg == "--busy")
            busy = true;
        else if (arg == "--post-status")
            postStatus = number();
        else if (arg == "--drop-after-chunks")
            options.dropStreamAfterChunks = number();
        else if (arg == "--stall-after-chunks")
            options.stallStreamAfterChunks = number();
        else if (arg == "--no-kwpf-check")
            options.checkKwpf = false;
        else
            return Usage();
    }
    // Checked only after every option is read; the range check is what keeps the cast to
    // std::uint16_t before Start from wrapping.
    if (port < 0 || port > 65535)
        return Usage();
    options.maxRecordedFrames = 16;  // a long run keeps counting without holding every frame
    // std::endl flushes after each event, so the lines appear at once even when stdout is a pipe.
    options.onEvent = [](const std::string& line) { std::cout << line << std::endl; };

    FakeProjector projector(options);
    // --busy wins over --post-status, since only one branch scripts POST /service/projection, and
    // a --post-status of 0 scripts nothing.
    if (busy) {
        projector.Script("POST", "/service/projection",
                         {403, "{\"errors\":[{\"message\":\"exclusive_mode\"}]}", "", false},
                         1 << 30);
    } else if (postStatus != 0) {
        projector.Script("POST", "/service/projection", {postStatus, "{}", "", false}, 1 << 30);
    }
    // The handlers are installed before listening, so a SIGINT or SIGTERM that arrives early sets
    // g_stop instead of ending the process, and the loop below sees it before its first pause().
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (!projector.Start(static_cast<std::uint16_t>(port))) {
        std::cerr << "cannot listen on " << options.listenAddress << ":" << port << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    std::cout << "listening on " << options.listenAddress << ":" << projector.Port() << std::endl;
    while (!g_stop)
        pause();
    // The projector is stopped before Uploads() and Violations() are read, so the summary covers
    // the whole run.
    projector.Stop();
    for (const auto& upload : projector.Uploads()) {
        std::cout << "upload " << upload.path << ": " << upload.chunkSizes.size() << " chunks, "
                  << upload.frameCount << " frames, "
                  << (upload.endBytesSeen ? "ended properly" : "not ended") << "\n";
    }
    const auto violations = projector.Violations();
    std::cout << violations.size() << " violations\n";
    // Any recorded violation gives exit status 3, so a calling script can tell a faulty upload
    // from a clean run.
    return violations.empty() ? 0 : 3;
}
