/*
 * Runs one conversion. It checks the source file and makes a private temporary folder. The
 * presentation program then exports each slide as a numbered JPEG into a subfolder named after the
 * source. That subfolder is copied to a local folder or sent to a server, and the temporary folder
 * is removed on every way out. ConvertionStart sets the order: ItemNameOf, then
 * actGetTempFolderPath, then actExecConvertPptToJpeg (which calls fnjgConvetPptToJpeg), then
 * actExecCopyToLocal or actExecSendToServer. The request's single cancel flag reaches every step,
 * and a failure seen after it is set becomes kResultCancelled. DefaultPlatform builds the shared
 * office, process, transfer and opener objects once, on first use.
 */
#include "slidepress/ConvertController.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <future>
#include <memory>

#include "platform/office/LibreOffice.h"
#include "platform/shell/Opener.h"
#include "platform/transfer/CurlFtp.h"
#include "platform/transfer/SmbClient.h"
#include "slidepress/DebugLog.h"
#include "slidepress/TextConvert.h"
#include "slidepress/Transfer.h"

namespace slidepress {

namespace fs = std::filesystem;

namespace {

// Lowers each wide character with towlower, so ".PPTX" and ".pptx" compare equal.
std::wstring Lower(std::wstring s) {
    for (auto& c : s) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return s;
}

// Only '/' counts as a separator. "/a/b/deck.pptx" gives "deck.pptx", a path without one comes
// back whole, and a path ending in '/' gives an empty name.
std::wstring FileNameOf(const std::wstring& path) {
    auto slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Counts the base-10 digits of a non-negative n: 0 to 9 give 1, 12 gives 2, 100 gives 3. Slide
// file names are zero-padded to this width so they sort in slide order.
int DecimalDigits(int n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Removes the temporary folder on every way out of a run.
class TempFolderGuard {
public:
    explicit TempFolderGuard(std::wstring folder) : m_folder(std::move(folder)) {}
    // DeleteFolderAll reports errors instead of throwing, so this destructor can run while an
    // exception unwinds.
    ~TempFolderGuard() { ConvertController::DeleteFolderAll(m_folder); }
    // Copying is disabled so that each folder is removed by exactly one guard.
    TempFolderGuard(const TempFolderGuard&) = delete;
    TempFolderGuard& operator=(const TempFolderGuard&) = delete;

private:
    std::wstring m_folder;
};

// Returns once xdg-open has started, false when it cannot be; a failure it ends with later
// is logged.
// xdg-open's own codes for a target it cannot open (no handler, a missing tool, the action
// failed) come within moments; a later end belongs to the program it started and is only
// logged. The wait for that verdict is short, so the window never hangs on the opener.
bool OpenWithDesktop(const std::string& target) {
    constexpr auto kVerdictWait = std::chrono::seconds(2);
    // A function-local static: one opener is built on first use and serves every later call.
    static tavex::platform::shell::COpener opener;
    // The promise is shared with the callback so that it stays alive if the callback fires after
    // this function has returned.
    auto verdict = std::make_shared<std::promise<int>>();
    std::future<int> early = verdict->get_future();
    const bool started =
        opener.Open(target, [verdict](int status, std::chrono::milliseconds elapsed) {
            if (status != 0) {
                LogError("OpenWithDesktop", "xdg-open ended with status %d after %d ms.", status,
                         static_cast<int>(elapsed.count()));
            }
            verdict->set_value(status);
        });
    if (!started) {
        return false;
    }
    // When no status arrives within two seconds, the target counts as opened.
    if (early.wait_for(kVerdictWait) != std::future_status::ready) {
        return true;
    }
    const int status = early.get();
    // Statuses 1 to 4 mean xdg-open refused the target and give false. Any other status gives
    // true: status 3 returns false, while 0 or 5 return true.
    return status < 1 || status > 4;
}

}  // namespace

SlidepressPlatform& DefaultPlatform() {
    // Each object is built once, on the first call. The office wrapper and the platform share the
    // same default process runner.
    static platform::office::LibreOffice office(platform::process::DefaultProcessRunner());
    static platform::transfer::CurlFtpClient ftp;
    static platform::transfer::SmbClient smb;
    static SlidepressPlatform platform{
        office, platform::process::DefaultProcessRunner(), ftp, smb, OpenWithDesktop, {}};
    return platform;
}

std::wstring ItemNameOf(const std::wstring& sourcePath) {
    // Gives the folder name the slides are written under. "/in/deck.v2.pptx" gives "deck.v2",
    // "/in/notes" stays "notes", and "/in/.pptx" becomes empty and is rejected.
    std::wstring name = FileNameOf(sourcePath);
    auto dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) {
        name = name.substr(0, dot);
    }
    // These names would make the output path point at the temporary folder itself or at its
    // parent.
    if (name.empty() || name == L"." || name == L"..") {
        return {};
    }
    for (wchar_t c : name) {
        // A control character (below 0x20, or DEL) rejects the whole name; it is not removed.
        if (c < 0x20 || c == 0x7F) {
            return {};
        }
    }
    return name;
}

int fnjgCheckPptExtension(const std::wstring& sourcePath) {
    LogScope scope("fnjgCheckPptExtension");
    try {
        if (sourcePath.empty()) {
            LogError("fnjgCheckPptExtension", "Invalid parameter.");
            return kResultMissingArgument;
        }
        const std::wstring name = FileNameOf(sourcePath);
        auto dot = name.find_last_of(L'.');
        // A name with no dot at all, such as "deck", has no extension.
        if (dot == std::wstring::npos) {
            return kResultWrongExtension;
        }
        // The extension keeps its dot and is compared lowercased, so "Talk.PPTX" passes and
        // "Talk.pptm" does not.
        const std::wstring ext = Lower(name.substr(dot));
        if (ext != L".ppt" && ext != L".pptx") {
            return kResultWrongExtension;
        }
        // A valid extension can still leave no usable item name, as with "/in/.pptx"; that case is
        // also reported as a wrong extension.
        if (ItemNameOf(sourcePath).empty()) {
            LogError("fnjgCheckPptExtension", "Unusable file name.");
            return kResultWrongExtension;
        }
        return kResultSuccess;
    } catch (const std::exception&) {
        return kResultInternalFailure;
    }
}

int fnjgCheckFileOpen(const std::wstring& sourcePath) {
    LogScope scope("fnjgCheckFileOpen");
    try {
        if (sourcePath.empty()) {
            LogError("fnjgCheckFileOpen", "Invalid parameter.");
            return kResultMissingArgument;
        }
        const std::string path = ToNarrow(sourcePath);
        // Opening for reading checks that this user can read the file; the stream is closed right
        // away.
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            int err = errno;
            LogError("fnjgCheckFileOpen", "fopen() failed. (%d)", err);
            // ENOENT means the file is missing. Any other errno, such as EACCES, is reported as
            // unreadable.
            return err == ENOENT ? kResultSourceNotFound : kResultSourceUnreadable;
        }
        std::fclose(file);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return kResultSourceUnreadable;  // a folder opens here but is no presentation
        }
        if (st.st_size == 0) {
            // The office program would open it as a new, blank presentation.
            LogError("fnjgCheckFileOpen", "The file is empty.");
            return kResultSourceUnreadable;
        }
        return kResultSuccess;
    } catch (const std::exception&) {
        return kResultInternalFailure;
    }
}

bool actCheckPptRunning(platform::process::IProcessRunner& processes,
                        const std::string& processName) {
    LogScope scope("actCheckPptRunning");
    // An empty list is treated as a failed enumeration. The program then counts as not running, so
    // the converter will quit the instance it starts.
    auto list = processes.ListProcesses();
    if (list.empty()) {
        LogError("actCheckPptRunning", "EnumProcesses() failed.");
        return false;
    }
    // Names are compared case-insensitively after widening, and the first match returns true.
    const std::wstring wanted = Lower(ToWide(processName));
    for (const auto& p : list) {
        const std::wstring name = ToWide(p.name);
        LogInfo(L"actCheckPptRunning", L"Process(PID: %d) [%s].", p.pid, name.c_str());
        if (Lower(name) == wanted) {
            return true;
        }
    }
    return false;
}

// Picks the largest size with the slide's aspect ratio that fits the table size. When R <= r the
// width is kept and the height follows; otherwise the height is kept. For 1280x800 and a 960x540
// master, r is about 1.778 and R is 1.6, giving 1280x720. A 720x540 master (r about 1.333) gives
// 1067x800. Adding 0.5 before the int cast rounds positive values to nearest.
std::pair<int, int> FitToAspect(int tableWidth, int tableHeight, float masterWidth,
                                float masterHeight) {
    // masterHeight must not be zero; the caller in this file checks that both master sizes are
    // positive.
    const float r = masterWidth / masterHeight;
    const float R = static_cast<float>(tableWidth) / static_cast<float>(tableHeight);
    if (R <= r) {
        return {tableWidth, static_cast<int>(static_cast<float>(tableWidth) / r + 0.5f)};
    }
    return {static_cast<int>(static_cast<float>(tableHeight) * r + 0.5f), tableHeight};
}

int fnjgConvetPptToJpeg(SlidepressPlatform& platform, const PptToJpegParam* param,
                        const std::atomic<bool>* cancel) {
    LogScope scope("fnjgConvetPptToJpeg");
    if (param == nullptr || cancel == nullptr || param->source.empty() ||
        param->outputFolder.empty() || param->width <= 0 || param->height <= 0) {
        LogError("fnjgConvetPptToJpeg", "Invalid parameter.");
        return kResultMissingArgument;
    }
    LogInfo(L"fnjgConvetPptToJpeg", L"PptToJpeg:Src[%s].", param->source.c_str());
    LogInfo(L"fnjgConvetPptToJpeg", L"PptToJpeg:Dst[%s].", param->outputFolder.c_str());
    LogInfo(L"fnjgConvetPptToJpeg", L"PptToJpeg:(%d)x(%d).", param->width, param->height);
    LogInfo(L"fnjgConvetPptToJpeg", L"PptToJpeg:Aspect[%s].",
            param->keepAspect ? L"true" : L"false");
    if (cancel->load()) {
        return kResultCancelled;
    }
    // Checked before the application object is created, so a program started by this run is not
    // mistaken for one the user already had open.
    const bool wasRunning = actCheckPptRunning(platform.processes, platform.office.ProcessName());

    std::unique_ptr<platform::office::IOfficeApplication> app;
    try {
        // A CreateApplication that throws is handled by the same null check as one that returns
        // nothing.
        app = platform.office.CreateApplication();
    } catch (const std::exception&) {
        app.reset();
    }
    if (!app) {
        LogError("fnjgConvetPptToJpeg", "_Application::CreateDispatch() failed.");
        return kResultAutomationFailed;
    }
    // A cancel ends the program's running step instead of waiting for the next slide.
    app->SetCancelFlag(cancel);

    int result = kResultInternalFailure;
    std::unique_ptr<platform::office::IPresentation> presentation;
    try {
        // The lambda lets each failure return early while still reaching the clean-up below, which
        // closes the presentation and quits the program.
        [&] {
            presentation = app->Open(ToNarrow(param->source));
            if (!presentation) {
                LogError("fnjgConvetPptToJpeg", "Presentations::Open() failed.");
                result = kResultAutomationFailed;
                return;
            }
            std::optional<int> count = presentation->SlideCount();
            // A count of zero exports nothing and still ends in success.
            if (!count || *count < 0) {
                LogError("fnjgConvetPptToJpeg", "_Presentation::GetSlides() failed.");
                result = kResultAutomationFailed;
                return;
            }
            char pattern[32];
            // Builds the format with the padding width. For example, 12 slides give
            // "slide%02ld.jpg" and files slide01.jpg to slide12.jpg; %% leaves a literal percent
            // sign for the second snprintf.
            std::snprintf(pattern, sizeof pattern, "slide%%0%dld.jpg", DecimalDigits(*count));
            const std::string folder = ToNarrow(param->outputFolder);
            for (int i = 1; i <= *count; ++i) {
                // Checked before each slide. A cancel stops the loop between exports, and the
                // slides already exported stay in the output folder.
                if (cancel->load()) {
                    result = kResultCancelled;
                    return;
                }
                auto slide = presentation->Item(i);
                if (!slide) {
                    LogError("fnjgConvetPptToJpeg", "Slides::Item() failed.");
                    result = kResultAutomationFailed;
                    return;
                }
                char name[64];
                std::snprintf(name, sizeof name, pattern, static_cast<long>(i));
                const std::string path = folder + "/" + name;
                auto master = slide->MasterSize();
                // Positive sizes are required because FitToAspect divides by the master height.
                if (!master || master->width <= 0 || master->height <= 0) {
                    LogError("fnjgConvetPptToJpeg", "_Slide::GetMaster() failed.");
                    result = kResultAutomationFailed;
                    return;
                }
                // With keepAspect off, the slide is stretched to the exact table size.
                auto size = param->keepAspect ? FitToAspect(param->width, param->height,
                                                            master->width, master->height)
                                              : std::make_pair(param->width, param->height);
                slide->Export(path, "jpg", size.first, size.second);
            }
            result = kResultSuccess;
        }();
    } catch (const std::exception& e) {
        LogError("fnjgConvetPptToJpeg", "Exception: %s", e.what());
        result = kResultInternalFailure;
    }
    if (result != kResultSuccess && cancel->load()) {
        result = kResultCancelled;  // the step failed because it was stopped
    }
    // Clean-up runs for every result. A failure here is only logged and never changes result.
    try {
        if (presentation) {
            presentation->Close();
        }
        // Only a program this call started is quit, so a presentation program the user already had
        // open stays open.
        if (!wasRunning) {
            app->Quit();
        }
    } catch (const std::exception&) {
        LogError("fnjgConvetPptToJpeg", "Clean-up failed.");
    }
    app.reset();
    return result;
}

bool ConvertController::actGetTempFolderPath(std::wstring& folder) {
    LogScope scope("ConvertController::actGetTempFolderPath");
    // A configured tempRoot comes first. Otherwise TMPDIR is used only when it is an absolute
    // path, and /tmp when it is not.
    fs::path root = m_platform.tempRoot;
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        root = (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
    }
    // mkdtemp replaces the six X characters in place in the string's buffer and creates the folder
    // with mode 0700. It fails rather than reuse an existing name.
    std::string pattern = (root / ".Slidepress.tempXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        LogError("ConvertController::actGetTempFolderPath", "mkdtemp() failed.");
        return false;
    }
    folder = ToWide(pattern);
    return true;
}

bool ConvertController::DeleteFolderAll(const std::wstring& folder) {
    LogScope scope("ConvertController::DeleteFolderAll");
    // An empty path is refused, so remove_all never runs on it.
    if (folder.empty()) {
        return false;
    }
    std::error_code ec;
    // The error_code overload does not throw, which lets the TempFolderGuard destructor call this.
    fs::remove_all(ToNarrow(folder), ec);
    if (ec) {
        LogError("ConvertController::DeleteFolderAll", "SHFileOperationW() failed.");
        return false;
    }
    return true;
}

int ConvertController::actExecConvertPptToJpeg(const std::wstring& source,
                                               const std::wstring& tempFolder, int resolutionIndex,
                                               bool keepAspect, const std::atomic<bool>& cancel) {
    LogScope scope("ConvertController::actExecConvertPptToJpeg");
    const std::wstring item = ItemNameOf(source);
    // Unusable names are rejected before anything is created, because the name becomes a folder
    // under tempFolder.
    if (item.empty()) {
        return kResultWrongExtension;
    }
    // kResolutions holds two entries, so only 0 (1024x768) and 1 (1280x800) pass.
    if (resolutionIndex < 0 || resolutionIndex >= static_cast<int>(std::size(kResolutions))) {
        LogError("ConvertController::actExecConvertPptToJpeg", "Invalid parameter.");
        return kResultMissingArgument;
    }
    const std::wstring output = tempFolder + L"/" + item;
    // Mode 0700 keeps the exported slides private; an existing folder of that name is reused.
    if (::mkdir(ToNarrow(output).c_str(), 0700) != 0 && errno != EEXIST) {
        LogError("ConvertController::actExecConvertPptToJpeg", "CreateDirectoryW() failed.");
        return kResultFolderNotCreated;
    }
    PptToJpegParam param;
    param.source = source;
    param.outputFolder = output;
    param.width = kResolutions[resolutionIndex].width;
    param.height = kResolutions[resolutionIndex].height;
    param.keepAspect = keepAspect;
    int result = fnjgConvetPptToJpeg(m_platform, &param, &cancel);
    if (result != kResultSuccess) {
        LogError("ConvertController::actExecConvertPptToJpeg", "fnjgConvetPptToJpeg() failed.");
    }
    return result;
}

int ConvertController::ConvertionStart(ConvertRequest& request) {
    LogScope scope("ConvertController::ConvertionStart");
    try {
        // Computed once; the same name later picks the folder that is copied or sent.
        const std::wstring item = ItemNameOf(request.sourcePath);
        if (item.empty()) {
            LogError("ConvertController::ConvertionStart", "Unusable file name.");
            // An empty source path is a missing argument. A non-empty path with no usable name
            // counts as a wrong extension.
            return request.sourcePath.empty() ? kResultMissingArgument : kResultWrongExtension;
        }
        std::wstring temp;
        if (!actGetTempFolderPath(temp)) {
            LogError("ConvertController::ConvertionStart", "actGetTempFolderPath() failed.");
            return kResultInternalFailure;
        }
        // Declared right after the folder exists, so the folder is removed on every return below
        // and when an exception unwinds to the catch.
        TempFolderGuard removeTemp(temp);
        int result = actExecConvertPptToJpeg(request.sourcePath, temp, request.resolutionIndex,
                                             request.keepAspect, request.cancel);
        if (result != kResultSuccess) {
            LogError("ConvertController::ConvertionStart", "actExecConvertPptToJpeg() failed.");
            return result;
        }
        // Any destinationKind other than kDestinationServer copies to localFolder.
        result = request.destinationKind == kDestinationServer
                     ? actExecSendToServer(temp, item, request.profile, &request.cancel)
                     : actExecCopyToLocal(temp, item, request.localFolder, &request.cancel);
        if (result != kResultSuccess) {
            LogError("ConvertController::ConvertionStart", "actExecDestOperation() failed.");
            // A transfer stopped by a cancel ends as cancelled, not as a failure.
            return request.cancel.load() ? kResultCancelled : result;
        }
        return kResultSuccess;
    } catch (const std::exception&) {
        LogError("ConvertController::ConvertionStart", "Exception.");
        return kResultInternalFailure;
    }
}

int ConvertController::actExecCopyToLocal(const std::wstring& tempFolder,
                                          const std::wstring& itemName,
                                          const std::wstring& localFolder,
                                          const std::atomic<bool>* cancel) {
    LogScope scope("ConvertController::actExecCopyToLocal");
    // Passes the item's folder inside tempFolder to the copier, together with the caller's cancel
    // pointer, which may be null.
    SendParam param;
    param.sourceFolder = tempFolder;
    param.destination = localFolder;
    param.itemName = itemName;
    param.cancel = cancel;
    int result = fnsdExecuteCopying(&param);
    if (result != kResultSuccess) {
        LogError("ConvertController::actExecCopyToLocal", "fnsdExecuteCopying() failed.");
    }
    return result;
}

int ConvertController::actExecSendToServer(const std::wstring& tempFolder,
                                           const std::wstring& itemName,
                                           const ConnectProfileData& profile,
                                           const std::atomic<bool>* cancel) {
    LogScope scope("ConvertController::actExecSendToServer");
    // Copies the profile's destination and credentials into the transfer parameters next to the
    // item's source folder.
    SendParam param;
    param.cancel = cancel;
    param.sourceFolder = tempFolder;
    param.destination = profile.destination;
    param.authentication = profile.authentication;
    param.userName = profile.userName;
    param.password = profile.password;
    param.itemName = itemName;
    int result = fnsdExecuteSending(m_platform, &param);
    if (result != kResultSuccess) {
        LogError("ConvertController::actExecSendToServer", "fnsdExecuteSending() failed.");
    }
    return result;
}

bool ConvertController::OpenDestination(const ConvertRequest& request) {
    LogScope scope("ConvertController::OpenDestination");
    try {
        // Opens the destination the run wrote to: the server with the profile's credentials,
        // otherwise the local folder. Any exception gives false.
        if (request.destinationKind == kDestinationServer) {
            return fnsdExecuteOpeningServer(m_platform, request.profile.destination,
                                            request.profile.authentication,
                                            request.profile.userName, request.profile.password);
        }
        return fnsdExecuteOpeningLocalFolder(m_platform, request.localFolder);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace slidepress
