#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace skv_fuzz {

// A fresh folder from mkdtemp, removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The run's temporary folder: one per process, removed at exit.
const std::filesystem::path& RunFolder();

// Replaces the file with exactly these bytes; aborts when it cannot (the harness is broken).
void WriteBytes(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);
// The whole file; empty when it is missing.
std::string ReadBytes(const std::filesystem::path& file);

// Stops the run with a message when a harness check fails (libFuzzer saves the input).
[[noreturn]] void Fail(const std::string& message);
inline void Check(bool condition, const char* message) {
    if (!condition)
        Fail(message);
}

// A TCP peer on 127.0.0.1 that answers every connection with the bytes given last: it writes
// them (whole, or in pieces of the given size), closes its sending side, then reads whatever
// the client sends until the client closes. A reply that the client never reads whole ends
// when the client closes.
//
// Closing first leaves each connection waiting a minute in the kernel; a new connection with
// the same ports meets that one and stalls. The peer listens on many ports and moves to the
// next with every reply, so that the same ports come round again only after far longer.
class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // The port to connect to for the reply given last.
    std::uint16_t Port();
    // The answer for the next connection; piece 0 writes it in one call.
    void SetReply(std::string reply, std::size_t piece);

private:
    static constexpr std::size_t kPorts = 64;

    void Run();
    void Answer(int socket);

    int m_listeners[kPorts];
    std::uint16_t m_ports[kPorts];
    std::size_t m_current = 0;
    int m_stopEvent = -1;
    std::mutex m_mutex;
    std::string m_reply;
    std::size_t m_piece = 0;
    std::thread m_thread;
};

}  // namespace skv_fuzz
