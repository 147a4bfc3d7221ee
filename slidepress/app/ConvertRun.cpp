/*
 * Holds the parts of a Convert&Save run that can be tested apart from the widgets.
 * ComputeControlState turns the dialog's mode and field contents into enabled flags, and
 * MessageForResult maps a run's result code to a string id and an icon. ProbeWritableFolder proves
 * that a local folder can be written by creating and removing a time-named subfolder.
 * CConvertWorker runs one ConvertController run on its own thread: the caller fills Request(),
 * calls Start, waits for Finished() and then calls Wait.
 */
#include "slidepress/app/ConvertRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "slidepress/DebugLog.h"
#include "slidepress/TextConvert.h"
#include "slidepress/app/Strings.h"

namespace slidepress::app {

// For example, local mode with a folder filled in and no source enables the three local controls
// and displayFolder, but not convertAndSave.
ControlState ComputeControlState(const ControlStateInput& input) {
    ControlState state;
    if (input.serverMode) {
        state.serverList = state.settings = state.serverLabel = true;
        // In server mode, displayFolder and convertAndSave need at least one server in the list;
        // convertAndSave also needs a source.
        if (input.serverCount > 0) {
            state.displayFolder = true;
            state.convertAndSave = !input.sourceEmpty;
        }
    } else {
        state.localFolder = state.localBrowse = state.localLabel = true;
        if (!input.localFolderEmpty) {
            state.displayFolder = true;
            state.convertAndSave = !input.sourceEmpty;
        }
    }
    return state;
}

std::optional<ResultMessage> MessageForResult(int result) {
    switch (result) {
        case kResultSuccess:
            return ResultMessage{kIdSucceeded, MessageIcon::eInformation};
        case kResultCancelled:
            // A cancelled run shows no message at all.
            return std::nullopt;
        case kResultMissingArgument:
        case kResultSourceNotFound:
        case kResultSourceUnreadable:
            return ResultMessage{kIdOpenFailed, MessageIcon::eError};
        case 12:
        case kResultWrongExtension:
            return ResultMessage{kIdUnsupportedFormat, MessageIcon::eError};
        case kResultFolderNotCreated:
            return ResultMessage{kIdFolderNotCreated, MessageIcon::eError};
        case kResultSendMissingArgument:
        case kResultInternetOpenFailed:
        case kResultFtpConnectFailed:
        case kResultSendFailed:
            return ResultMessage{kIdSaveFailed, MessageIcon::eError};
        case kResultDestinationNotOpened:
            return ResultMessage{kIdDestinationNotOpened, MessageIcon::eError};
        // Any code not listed here, including unknown ones, shows the generic conversion failure.
        default:
            return ResultMessage{kIdConvertFailed, MessageIcon::eError};
    }
}

namespace {

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills this local struct instead of a shared static buffer, so the worker thread
    // and the UI thread do not share the result.
    localtime_r(&now, &local);
    return local;
}

std::string ProbeName(const std::string& folder, const std::tm& t) {
    char stamp[32];
    // Fourteen digits, year first, then month, day, hour, minute and second; tm_year counts from
    // 1900 and tm_mon from 0, hence the corrections.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return folder + "/" + stamp;
}

}  // namespace

int ProbeWritableFolder(const std::wstring& folder, const std::function<std::tm()>& localTime) {
    LogScope scope("CSlidepressDlg::CheckWritable");
    // A caller may pass its own clock; without one the real local time is used.
    const auto now = localTime ? localTime : LocalNow;
    const std::string base = ToNarrow(folder);
    std::string probe = ProbeName(base, now());
    struct stat info {};
    // lstat also finds a dangling symbolic link. While the name is taken, the loop waits 50 ms and
    // takes the time again, so it ends once the clock has moved on to a second whose name is free.
    while (::lstat(probe.c_str(), &info) == 0) {
        ::usleep(50000);
        probe = ProbeName(base, now());
    }
    // The probe folder is created with owner-only rights and removed at once.
    if (::mkdir(probe.c_str(), 0700) != 0) {
        if (errno != EEXIST) {
            LogError("CSlidepressDlg::CheckWritable", "CreateDirectoryW() failed. (%d)", errno);
            return kResultFolderNotCreated;
        }
        return kResultSuccess;
    }
    ::rmdir(probe.c_str());
    return kResultSuccess;
}

CConvertWorker::~CConvertWorker() {
    if (m_thread.joinable()) {
        // The request's cancel flag is set before the join, so the destructor does not leave the
        // thread running.
        m_request.cancel = true;
        m_thread.join();
    }
}

bool CConvertWorker::Start(std::function<void()> onFinished) {
    try {
        // The callback is moved into the thread's lambda; the ConvertController is created on the
        // worker thread itself.
        m_thread = std::thread([this, onFinished = std::move(onFinished)] {
            LogScope scope("ConvertThreadProc");
            ConvertController controller(m_platform);
            m_result = controller.ConvertionStart(m_request);
            // m_finished is set before onFinished runs, so the callback, running on the worker
            // thread, already sees Finished() as true.
            m_finished = true;
            if (onFinished) {
                onFinished();
            }
        });
    } catch (const std::system_error&) {
        // Thread creation failure is reported as false instead of throwing.
        return false;
    }
    return true;
}

int CConvertWorker::Wait() {
    // A second call, or a call after a failed Start, does not join again and just returns the
    // stored result, which stays kResultInternalFailure when no run ended.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_result;
}

}  // namespace slidepress::app
