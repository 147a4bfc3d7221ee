/*
 * Ends, in the background, the jobs whose POST was still unanswered when a Cancel came. Take
 * starts one thread per POST and gives it a shared Work. The thread reads the answer and, for a
 * 201 with a job ID in Location, sends a DELETE. Work's current request and limit let WaitUntil
 * cut every wait short from another thread. A program-wide multiset of host and port, filled on
 * Take and emptied at the end of each thread, answers Ending for all instances.
 */
#include "model/projection/LateJobEnds.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

#include "common/log/AppLog.h"
#include "common/util/TextUtility.h"
#include "model/projection/WinHTTP.h"

namespace tavex::pathwick::model {

namespace http = tavex::platform::http;
using tavex::common::AnsiToWide;
using namespace tavex::common;  // log levels

namespace {

// The projectors whose jobs are being ended, across the links of the program: a projector
// takes a new connection on whichever link is free.
class CEndingProjectors {
public:
    void Add(const http::Connection& connection) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending.insert({connection.Host(), connection.Port()});
    }
    void Remove(const http::Connection& connection) {
        // Find then erase removes one entry only, so a projector taken twice still counts as
        // ending until both works end.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_ending.find({connection.Host(), connection.Port()});
        if (found != m_ending.end()) {
            m_ending.erase(found);
        }
    }
    bool Has(const std::string& host, std::uint16_t port) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ending.count({host, port}) != 0;
    }

private:
    std::mutex m_mutex;
    std::multiset<std::pair<std::string, std::uint16_t>> m_ending;
};

CEndingProjectors& EndingProjectors() {
    // One set for the whole program, shared by all CLateJobEnds objects; as a function-local
    // static its initialization is thread-safe.
    static CEndingProjectors ending;
    return ending;
}

}  // namespace

struct CLateJobEnds::Work {
    std::unique_ptr<http::Request> post;
    std::shared_ptr<const http::Connection> connection;
    std::string jobPath;
    std::mutex mutex;                  // guards current and limit
    http::Request* current = nullptr;  // the request being waited on
    Clock::time_point limit = Clock::time_point::max();
    std::atomic<bool> done{false};

    // The request waited on from now on, within the limit set so far.
    void Begin(http::Request* request) {
        std::lock_guard<std::mutex> lock(mutex);
        current = request;
        // A request begun after a Limit, such as the DELETE, is still bounded by it.
        if (limit != Clock::time_point::max()) {
            request->LimitWaits(limit);
        }
    }
    void End() {
        std::lock_guard<std::mutex> lock(mutex);
        current = nullptr;
    }
    void Limit(Clock::time_point deadline) {
        std::lock_guard<std::mutex> lock(mutex);
        // The limit only moves earlier: a later deadline never extends one already set.
        limit = std::min(limit, deadline);
        if (current != nullptr) {
            current->LimitWaits(limit);
        }
    }
};

CLateJobEnds::~CLateJobEnds() {
    // A deadline of now cuts every wait at once, so the destructor returns as soon as the threads
    // notice it.
    WaitUntil(Clock::now());
}

void CLateJobEnds::Take(std::unique_ptr<http::Request> post,
                        std::shared_ptr<const http::Connection> connection, std::string jobPath) {
    // The Cancel's grace is over: the answer is awaited as long as the request itself allows.
    post->ClearWaitLimit();
    auto work = std::make_shared<Work>();
    work->post = std::move(post);
    work->connection = std::move(connection);
    work->jobPath = std::move(jobPath);
    // Marked before the thread starts, so Ending reports the projector as soon as Take returns.
    EndingProjectors().Add(*work->connection);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Finished threads are joined on each Take so that m_works does not grow with ended works.
    Reap();
    m_works.push_back({work, std::thread([work, grace = m_grace] { Run(work, grace); })});
}

void CLateJobEnds::Reap() {
    for (auto it = m_works.begin(); it != m_works.end();) {
        if (it->work->done) {
            it->thread.join();
            it = m_works.erase(it);
        } else {
            ++it;
        }
    }
}

bool CLateJobEnds::Ending(const std::string& host, std::uint16_t port) {
    return EndingProjectors().Has(host, port);
}

void CLateJobEnds::WaitUntil(Clock::time_point deadline) {
    std::vector<Running> works;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Works taken after this swap are not waited for by this call.
        works.swap(m_works);
    }
    // Every wait of the work ends by the deadline, so each thread ends soon after it.
    for (Running& running : works) {
        running.work->Limit(deadline);
    }
    for (Running& running : works) {
        running.thread.join();
    }
}

void CLateJobEnds::Run(const std::shared_ptr<Work>& work, std::chrono::milliseconds grace) {
    http::Request& post = *work->post;
    work->Begin(&post);
    const bool answered = post.ReceiveResponse();
    work->End();
    std::string status;
    std::string location;
    // Without an answer or a status nothing is known of a job, so nothing is deleted.
    if (!answered || !post.QueryStatusCode(status)) {
        SKV_LOG(kLogWarning,
                L"The job's POST left by a Cancel got no answer (error %d): no job to delete.\n",
                post.LastError());
    } else if (status != "201" || !post.QueryHeader("Location", location) ||
               CWinHTTP::ParseJobID(location).empty()) {
        SKV_LOG(kLogDebug, L"The job's POST left by a Cancel was answered %s: no job to delete.\n",
                AnsiToWide(status).c_str());
    } else {
        // The DELETE path is jobPath followed by the ID parsed from Location; other statuses were
        // turned away just above.
        const std::string path = work->jobPath + CWinHTTP::ParseJobID(location);
        http::Request erase(*work->connection, "DELETE", path);
        // The DELETE waits at most the grace, and Begin may tighten that further to a WaitUntil
        // deadline already set.
        erase.LimitWaits(Clock::now() + grace);
        work->Begin(&erase);
        const bool sent = erase.Send("", nullptr, 0, 0);
        const bool received = sent && erase.ReceiveResponse();
        work->End();
        std::string deleted;
        if (received) {
            erase.QueryStatusCode(deleted);
        }
        SKV_LOG(sent ? kLogDebug : kLogWarning,
                L"The job %s, made by a POST answered after a Cancel, %s. DELETE status=%s "
                L"error=%d\n",
                AnsiToWide(path).c_str(), sent ? L"is deleted" : L"could not be deleted",
                AnsiToWide(deleted).c_str(), erase.LastError());
    }
    EndingProjectors().Remove(*work->connection);
    // Set last, after Remove, so a thread that Reap sees as done only has to return.
    work->done = true;
}

}  // namespace tavex::pathwick::model
