#pragma once
// Starting desktop openers (xdg-open and the like) without waiting for them.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavex::platform::shell {

// Starts openers from an argument vector (posix_spawnp, never a shell) and returns at once.
// One thread shared by the whole program reaps every opener when it ends, also after the
// COpener that started it is gone; an opener still running at the program's end is left to
// run on its own.
class COpener {
public:
    // How an opener ended: its exit status (128 + the signal's number when a signal ended
    // it) and how long it ran. Called on the reaper's thread.
    using OnEnded = std::function<void(int status, std::chrono::milliseconds elapsed)>;

    COpener();
    // No callback of this opener runs once this has returned.
    ~COpener();
    COpener(const COpener&) = delete;
    COpener& operator=(const COpener&) = delete;

    // False when the program cannot be started. onEnded, when given, hears how it ended.
    bool Start(const std::vector<std::string>& argv, OnEnded onEnded = {});
    // xdg-open with the target (a file, folder or URL) as its one argument.
    bool Open(const std::string& target, OnEnded onEnded = {});

private:
    struct Liveness;
    std::shared_ptr<Liveness> m_liveness;
};

}  // namespace tavex::platform::shell
