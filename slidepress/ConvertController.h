#pragma once
// One Convert&Save run: slides exported through the presentation program into a private
// temporary folder, then copied to a folder or sent to a share or an FTP server.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/office/Office.h"
#include "platform/process/Process.h"
#include "platform/transfer/Transfer.h"
#include "slidepress/ConnectProfile.h"

namespace slidepress {

enum ResultCode : int {
    kResultSuccess = 0,
    kResultCancelled = 1,
    kResultMissingArgument = 10,
    kResultAutomationFailed = 11,
    kResultSourceNotFound = 13,
    kResultWrongExtension = 14,
    kResultSourceUnreadable = 15,
    kResultFolderNotCreated = 17,
    kResultInternalFailure = 18,
    kResultSendMissingArgument = 20,
    kResultInternetOpenFailed = 21,
    kResultFtpConnectFailed = 22,
    kResultSendFailed = 23,
};

struct Resolution {
    const char* name;
    int width;
    int height;
};
inline constexpr Resolution kResolutions[] = {{"XGA", 1024, 768}, {"WXGA", 1280, 800}};

enum DestinationKind : int { kDestinationLocal = 0, kDestinationServer = 1 };

struct ConvertRequest {
    std::wstring sourcePath;
    int destinationKind = kDestinationLocal;
    std::wstring localFolder;
    ConnectProfileData profile;       // the current profile, copied for the worker
    std::atomic<bool> cancel{false};  // set by the UI thread, read by every step of the run
    int resolutionIndex = 1;          // 0 XGA, 1 WXGA
    bool keepAspect = true;
};

struct PptToJpegParam {
    std::wstring source;
    std::wstring outputFolder;
    int width = 0;
    int height = 0;
    bool keepAspect = true;
};

// What the run reaches outside the program.
struct SlidepressPlatform {
    platform::office::IOffice& office;
    platform::process::IProcessRunner& processes;
    platform::transfer::IFtpClient& ftp;
    platform::transfer::ISmbClient& smb;
    // Opens a folder or URL; false when the opener cannot be started or says at once that
    // it cannot open the target.
    std::function<bool(const std::string&)> openInShell;
    std::filesystem::path tempRoot;  // empty: $TMPDIR or /tmp
};

// The machine's programs and libraries.
SlidepressPlatform& DefaultPlatform();

int fnjgCheckPptExtension(const std::wstring& sourcePath);
int fnjgCheckFileOpen(const std::wstring& sourcePath);
bool actCheckPptRunning(platform::process::IProcessRunner& processes,
                        const std::string& processName);
int fnjgConvetPptToJpeg(SlidepressPlatform& platform, const PptToJpegParam* param,
                        const std::atomic<bool>* cancel);
std::pair<int, int> FitToAspect(int tableWidth, int tableHeight, float masterWidth,
                                float masterHeight);

// The source's file name without its extension; empty when it is no usable folder name
// ("", ".", "..", or control characters in it).
std::wstring ItemNameOf(const std::wstring& sourcePath);

class ConvertController {
public:
    explicit ConvertController(SlidepressPlatform& platform) : m_platform(platform) {}

    int ConvertionStart(ConvertRequest& request);
    // Makes a new private folder (mode 0700) and returns its path.
    bool actGetTempFolderPath(std::wstring& folder);
    int actExecConvertPptToJpeg(const std::wstring& source, const std::wstring& tempFolder,
                                int resolutionIndex, bool keepAspect,
                                const std::atomic<bool>& cancel);
    static bool DeleteFolderAll(const std::wstring& folder);

    // A set cancel flag stops the transfer within about a second; it then fails.
    int actExecCopyToLocal(const std::wstring& tempFolder, const std::wstring& itemName,
                           const std::wstring& localFolder,
                           const std::atomic<bool>* cancel = nullptr);
    int actExecSendToServer(const std::wstring& tempFolder, const std::wstring& itemName,
                            const ConnectProfileData& profile,
                            const std::atomic<bool>* cancel = nullptr);
    bool OpenDestination(const ConvertRequest& request);

private:
    SlidepressPlatform& m_platform;
};

}  // namespace slidepress
