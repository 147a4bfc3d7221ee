#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"

namespace tavex::pathwick::model {

// Unpacks the help pages from the program's help cabinet into the help folder, on a thread
// of its own. Every failure is logged and ends the run; nothing reaches the user.
class CHelpFileExtractor : public tavex::common::IRunnable {
public:
    // Where the cabinet's bytes come from: by resource type and id, nothing when missing.
    using ResourceFinder =
        std::function<std::optional<std::span<const std::uint8_t>>(std::string_view, int)>;

    // With no finder, the resources compiled into the program.
    explicit CHelpFileExtractor(ResourceFinder finder = {});
    CHelpFileExtractor(const CHelpFileExtractor&) = delete;
    CHelpFileExtractor& operator=(const CHelpFileExtractor&) = delete;
    // Waits for a running extraction.
    ~CHelpFileExtractor() override;

    // Runs the extraction on the thread; with `force` an existing help folder is replaced.
    // A run still going is waited for first, so every Start gets a run of its own.
    void Start(bool force);
    // Waits until the last started run has ended.
    void Wait();

    unsigned int Run(tavex::common::CThread* thread) override;

    // The folder the temporary cabinet may be made in: $TMPDIR when it is an absolute path,
    // else /tmp. False when the result would not fit a path.
    static bool GetHelpCabTempPath(std::wstring& path);

private:
    void Extract();

    ResourceFinder m_finder;
    tavex::common::CSynchronizerImpl m_synchronizer;
    std::unique_ptr<tavex::common::CThread> m_thread;
    std::mutex m_starting;  // one Start (wait, then start) at a time
    bool m_force = false;   // guarded by m_synchronizer
};

}  // namespace tavex::pathwick::model
