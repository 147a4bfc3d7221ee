/*
 * Run appends the argument vector under the mutex, then calls the handler outside the lock, so a
 * handler may itself call Calls or SetProcesses. ListProcesses answers with whatever SetProcesses
 * last stored, which is empty at first. Both readers return copies, so a test can inspect them
 * while other threads keep running.
 */
#pragma once
// Test double: records every argument vector and answers from a handler.

#include <functional>
#include <mutex>

#include "platform/process/Process.h"

namespace platform::process {

class FakeProcessRunner : public IProcessRunner {
public:
    using Handler = std::function<RunResult(const std::vector<std::string>&, const RunOptions&)>;

    // Without a handler every run succeeds with no output.
    explicit FakeProcessRunner(Handler handler = {}) : m_handler(std::move(handler)) {}

    RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) override {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(argv);
        }
        if (m_handler) {
            return m_handler(argv, options);
        }
        RunResult ok;
        ok.started = true;
        ok.exitCode = 0;
        return ok;
    }
    std::vector<ProcessEntry> ListProcesses() override {
        std::lock_guard lock(m_mutex);
        return m_processes;
    }

    void SetProcesses(std::vector<ProcessEntry> processes) {
        std::lock_guard lock(m_mutex);
        m_processes = std::move(processes);
    }
    std::vector<std::vector<std::string>> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    Handler m_handler;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_calls;
    std::vector<ProcessEntry> m_processes;
};

}  // namespace platform::process
