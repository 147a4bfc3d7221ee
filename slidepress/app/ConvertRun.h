#pragma once
// The pieces of one Convert&Save run that are not widgets: which controls are enabled, the
// message of a result, the write probe of a local folder, and the worker thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "slidepress/ConvertController.h"
#include "slidepress/app/Prompts.h"

namespace slidepress::app {

// What the main dialog's control state depends on.
struct ControlStateInput {
    bool serverMode = false;
    int serverCount = 0;
    bool localFolderEmpty = true;
    bool sourceEmpty = true;
};

// Enabled state of the mode-dependent controls.
struct ControlState {
    bool serverList = false;      // 1009
    bool settings = false;        // 1050
    bool serverLabel = false;     // 1042
    bool localFolder = false;     // 1011
    bool localBrowse = false;     // 1016
    bool localLabel = false;      // 1041
    bool displayFolder = false;   // 1019
    bool convertAndSave = false;  // 1018

    bool operator==(const ControlState&) const = default;
};

ControlState ComputeControlState(const ControlStateInput& input);

struct ResultMessage {
    unsigned stringId;
    MessageIcon icon;
};

// The message a run's result shows; none for a cancelled run.
std::optional<ResultMessage> MessageForResult(int result);

// Result code for a destination that cannot be opened.
constexpr int kResultDestinationNotOpened = 30;

// Creates and removes at once a folder named by the local time in the folder, proving that
// it can be written: 0, or 17 when the folder cannot be created there.
int ProbeWritableFolder(const std::wstring& folder,
                        const std::function<std::tm()>& localTime = nullptr);

// One run of ConvertController::ConvertionStart on its own thread. The request is filled
// before Start; the worker holds its own copy of everything it reads.
class CConvertWorker {
public:
    explicit CConvertWorker(SlidepressPlatform& platform) : m_platform(platform) {}
    ~CConvertWorker();
    CConvertWorker(const CConvertWorker&) = delete;
    CConvertWorker& operator=(const CConvertWorker&) = delete;

    ConvertRequest& Request() { return m_request; }
    // Starts the thread; onFinished runs on it after the run.
    bool Start(std::function<void()> onFinished);
    void Cancel() { m_request.cancel = true; }
    // Set when the run has ended.
    const std::atomic<bool>& Finished() const { return m_finished; }
    // Joins the thread and returns the run's result; the UI thread calls it once Finished()
    // is set, so it does not block.
    int Wait();

private:
    SlidepressPlatform& m_platform;
    ConvertRequest m_request;
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_result{kResultInternalFailure};
    std::thread m_thread;
};

}  // namespace slidepress::app
