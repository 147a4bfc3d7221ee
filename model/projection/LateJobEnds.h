#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/Http.h"

namespace tavex::pathwick::model {

// Ends, each on a thread of its own, the projection jobs whose POST went out before a Cancel
// and was not answered within the Cancel's grace: the answer is read with the request's own
// time-outs, and the job it made is deleted, its DELETE waiting at most the grace for its
// answer, as every exchange after a Cancel. The link meanwhile is free for the next
// connection.
class CLateJobEnds {
public:
    using Clock = std::chrono::steady_clock;

    explicit CLateJobEnds(std::chrono::milliseconds grace) : m_grace(grace) {}
    // Whatever is still running is stopped at once.
    ~CLateJobEnds();
    CLateJobEnds(const CLateJobEnds&) = delete;
    CLateJobEnds& operator=(const CLateJobEnds&) = delete;

    // Takes the POST (sent, its reply not read yet) and the connection it was made on; the job
    // is deleted at jobPath followed by the job ID of the answer's Location.
    void Take(std::unique_ptr<tavex::platform::http::Request> post,
              std::shared_ptr<const tavex::platform::http::Connection> connection,
              std::string jobPath);
    // Whether a job taken for the projector at host and port is still being ended, on any
    // link of the program.
    static bool Ending(const std::string& host, std::uint16_t port);
    // Waits until every job taken is ended, or until `deadline`: then every wait still in
    // progress ends (a job whose POST is answered later stays on the projector).
    void WaitUntil(Clock::time_point deadline);

private:
    struct Work;
    static void Run(const std::shared_ptr<Work>& work, std::chrono::milliseconds grace);
    // Joins the threads whose work is over.
    void Reap();

    const std::chrono::milliseconds m_grace;
    std::mutex m_mutex;  // guards m_works
    struct Running {
        std::shared_ptr<Work> work;
        std::thread thread;
    };
    std::vector<Running> m_works;
};

}  // namespace tavex::pathwick::model
