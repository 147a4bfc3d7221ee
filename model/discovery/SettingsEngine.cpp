/*
 * Keeps the user's settings, per-projector port numbers, projection history and ad hoc connection
 * settings, and decides whether wireless features may be used. User settings live in a key-value
 * file read and written through CSimpleDataImpl: a missing file is created with the defaults, and
 * each write holds exactly the six keys. m_lock serializes file access and the in-memory port
 * table; the port table is filled from the history when it loads and applied to the history before
 * it is stored. Root status or a NetworkManager permission answer gates the wireless calls. Help
 * extraction is forced when the program version is newer than the stored one.
 */
#include "model/discovery/SettingsEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "common/Projector.h"
#include "common/log/AppLog.h"
#include "common/util/FileUtility.h"
#include "common/util/PathUtility.h"
#include "common/util/SimpleData.h"
#include "common/util/SystemUtility.h"
#include "common/util/TextUtility.h"
#include "common/util/VersionUtility.h"
#include "model/discovery/ProjectionHistoryFile.h"
#include "model/discovery/WlanConnectionSettings.h"

namespace tavex::pathwick::model {
namespace {

using common::CProjector;
using common::CScopedProjectorList;
using tavex::common::AnsiToWide;
using tavex::common::CSimpleDataImpl;
using enum tavex::common::LogLevel;
using tavex::common::VersionNumber;
using tavex::common::WideToAnsi;

// Flags are stored as the texts "true" and "false". On load, any other text, even "TRUE", reads as
// false, and a missing or empty key keeps the default.
constexpr char kKeyTransmitHighRes[] = "transmit_high_res";
constexpr char kKeyTransmitSound[] = "transmit_sound";
constexpr char kKeyAdapterName[] = "wlan_adapter_name";
constexpr char kKeyAdapterGuid[] = "wlan_adapter_guid";
constexpr char kKeyStoreHistory[] = "store_projection_history";
constexpr char kKeyCurrentVersion[] = "current_version";

constexpr int kCodeNotAdministrator = 76;
constexpr int kCodeUserSettingsRead = 63;
constexpr int kCodeUserSettingsWrite = 77;

// The port given to any projector that has no entry in the port table.
constexpr wchar_t kDefaultPort[] = L"80";

const char* BooleanText(bool on) {
    return on ? "true" : "false";
}

// True when `program` is newer, comparing the parts as unsigned numbers, major first.
bool IsNewer(const VersionNumber& program, const VersionNumber& stored) {
    return std::tie(program.major, program.minor, program.build, program.revision) >
           std::tie(stored.major, stored.minor, stored.build, stored.revision);
}

platform::wlan::AdapterPermissionAnswer QuerySystemBusPermission() {
    return platform::wlan::QueryAdapterPermission();
}

// NetworkManager decides by the calling user, whatever capabilities the process holds: only
// root is spared the question.
bool IsRoot() {
    return ::geteuid() == 0;
}

// Fills each hook left null, so the engine can call all three without null checks. findResource is
// passed through as given.
SettingsPlatform WithDefaults(SettingsPlatform platform) {
    if (platform.isAdministrator == nullptr)
        platform.isAdministrator = &IsRoot;
    if (platform.queryAdapterPermission == nullptr)
        platform.queryAdapterPermission = &QuerySystemBusPermission;
    if (platform.getProgramVersion == nullptr)
        platform.getProgramVersion = &tavex::common::GetOwnFileVersion;
    return platform;
}

// Why a file that exists could not be loaded, for the log.
std::string UnreadableReason(const std::wstring& path) {
    const std::string narrow = WideToAnsi(path);
    struct stat status = {};
    // Checked in order: a failing stat or open gives the system's error text. When both succeed,
    // the size tells an empty file from one whose content could not be parsed.
    if (::stat(narrow.c_str(), &status) != 0) {
        return std::strerror(errno);
    }
    const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    return status.st_size == 0 ? "it is empty" : "it is not a JSON object of texts";
}

// Why the file could not be written, for the log.
std::string UnwritableReason(const std::wstring& path) {
    return tavex::common::FolderExists(path) ? "a folder stands in its place"
                                             : "it could not be replaced";
}

}  // namespace

std::wstring CSettingsEngine::GetUserSettingsFilePath() {
    return tavex::common::MakeFilePath(true, L"user_settings", L".json",
                                       tavex::common::MakeSettingsFolderPath());
}

CSettingsEngine::CSettingsEngine(IWirelessLANManager* manager, SettingsPlatform platform)
    : m_manager(manager),
      m_platform(WithDefaults(std::move(platform))),
      m_userSettingsPath(GetUserSettingsFilePath()),
      m_historyPath(CProjectionHistoryFile::GetProjectionHistoryFilePath()),
      m_adHocSettingsPath(CWlanConnectionSettings::GetAdHocSettingsFilePath()),
      m_helpExtractor(m_platform.findResource) {}

// Waits for any running help extraction before freeing the port table, which the engine owns.
CSettingsEngine::~CSettingsEngine() {
    m_helpExtractor.Wait();
    CProjector::ClearProjectorList(m_portTable);
}

// Text fields become empty and high resolution and sound are switched on; the other fields keep
// what CreateProjector gave them.
void CSettingsEngine::ResetUserSettings(IProjector* settings) {
    settings->SetCode(L"");
    settings->SetName(L"");
    settings->SetIPAddress(L"");
    settings->SetPort(L"");
    settings->SetWlanAdapterName(L"");
    settings->SetSSID(L"");
    settings->SetHighResolution(true);
    settings->SetSound(true);
}

// Always succeeds; the permission outcome is kept only in the members that MayUseWireless reads.
bool CSettingsEngine::Initialize(CResult& /*result*/) {
    CheckAdministrator();
    return true;
}

void CSettingsEngine::CheckAdministrator() {
    using platform::wlan::AdapterPermission;
    if (m_platform.isAdministrator()) {
        SKV_LOG(kLogDebug, L"Adapter changes: root.\n");
        m_administrator = true;
        m_wirelessServiceMissing = false;
        return;
    }
    const platform::wlan::AdapterPermissionAnswer answer = m_platform.queryAdapterPermission();
    SKV_LOG(kLogDebug, L"Adapter changes through NetworkManager: %S.\n", answer.detail.c_str());
    // A denied answer leaves both flags false, so the wireless calls then fail with code 76.
    m_administrator = answer.permission == AdapterPermission::kGranted;
    // Not running or not answering: the manager's service check reports the failure.
    m_wirelessServiceMissing = answer.permission == AdapterPermission::kServiceNotRunning ||
                               answer.permission == AdapterPermission::kServiceNotAnswering;
}

// A missing or unanswering service still lets the call go ahead, so the manager itself reports
// that the service is unavailable rather than this class reporting a permission error.
bool CSettingsEngine::MayUseWireless() const {
    return m_administrator || m_wirelessServiceMissing;
}

bool CSettingsEngine::LoadClientWlanSettings(IProjector* projector, WlanConnectionInfo& connection,
                                             IPSettings& ipSettings, CResult& result) {
    std::lock_guard lock(m_lock);
    return CWlanConnectionSettings::LoadClientWlanSettings(m_adHocSettingsPath, projector,
                                                           connection, ipSettings, result);
}

bool CSettingsEngine::SaveClientWlanSettings(const IProjector* projector,
                                             const WlanConnectionInfo& connection,
                                             const IPSettings& ipSettings, CResult& result) {
    std::lock_guard lock(m_lock);
    return CWlanConnectionSettings::SaveClientWlanSettings(m_adHocSettingsPath, projector,
                                                           connection, ipSettings, result);
}

bool CSettingsEngine::ExistClientWlanSettings() {
    std::lock_guard lock(m_lock);
    return tavex::common::FileExists(m_adHocSettingsPath);
}

bool CSettingsEngine::DeleteClientWlanSettings() {
    std::lock_guard lock(m_lock);
    // unlink, not remove: a folder of that name is not deleted.
    return !m_adHocSettingsPath.empty() && ::unlink(WideToAnsi(m_adHocSettingsPath).c_str()) == 0;
}

// A missing file pushes the defaults and returns whether writing them worked; the entry is in the
// list either way. A file that cannot be read pushes nothing and fails with code 63. Otherwise
// each non-empty key overrides its default, and the caller owns the pushed object.
bool CSettingsEngine::LoadUserSettings(ProjectorList& userSettings, CResult& result) {
    std::lock_guard lock(m_lock);
    IProjector* settings = CProjector::CreateProjector();
    ResetUserSettings(settings);

    if (!tavex::common::FileExists(m_userSettingsPath)) {
        // A first run: the defaults go to a new file.
        userSettings.push_back(settings);
        return WriteUserSettings(settings, result);
    }

    CSimpleDataImpl data(m_userSettingsPath);
    if (!data.Load()) {
        delete settings;
        SKV_LOG(kLogError, L"Cannot read %s: %S\n", m_userSettingsPath.c_str(),
                UnreadableReason(m_userSettingsPath).c_str());
        result.Add(kCodeUserSettingsRead, nullptr);
        return false;
    }
    if (const std::string value = data.GetValue(kKeyTransmitHighRes); !value.empty())
        settings->SetHighResolution(value == "true");
    if (const std::string value = data.GetValue(kKeyTransmitSound); !value.empty())
        settings->SetSound(value == "true");
    if (const std::string value = data.GetValue(kKeyAdapterName); !value.empty())
        settings->SetWlanAdapterName(AnsiToWide(value));
    if (const std::string value = data.GetValue(kKeyAdapterGuid); !value.empty())
        settings->SetWlanAdapterGuidText(AnsiToWide(value));
    if (const std::string value = data.GetValue(kKeyStoreHistory); !value.empty())
        settings->SetStoreProjectionHistory(value == "true");
    if (const std::string value = data.GetValue(kKeyCurrentVersion); !value.empty())
        settings->SetVersion(tavex::common::ParseVersionString(AnsiToWide(value)));
    userSettings.push_back(settings);
    return true;
}

// Only the first entry is written; an empty list or a null first entry fails with code 77. The
// objects stay the caller's.
bool CSettingsEngine::StoreUserSettings(ProjectorList userSettings, CResult& result) {
    std::lock_guard lock(m_lock);
    if (userSettings.empty() || userSettings.front() == nullptr) {
        result.Add(kCodeUserSettingsWrite, nullptr);
        return false;
    }
    return WriteUserSettings(userSettings.front(), result);
}

// An empty path fails with code 77 without trying to save.
bool CSettingsEngine::WriteUserSettings(const IProjector* settings, CResult& result) {
    // A new object: the file holds exactly these six keys, whatever stood in it before.
    CSimpleDataImpl data(m_userSettingsPath);
    data.SetValue(kKeyTransmitHighRes, BooleanText(settings->GetHighResolution()));
    data.SetValue(kKeyTransmitSound, BooleanText(settings->GetSound()));
    data.SetValue(kKeyAdapterName, WideToAnsi(settings->GetWlanAdapterName()));
    data.SetValue(kKeyAdapterGuid, WideToAnsi(settings->GetWlanAdapterGuidText()));
    data.SetValue(kKeyStoreHistory, BooleanText(settings->GetStoreProjectionHistory()));
    data.SetValue(kKeyCurrentVersion,
                  WideToAnsi(tavex::common::FormatVersionString(settings->GetVersion())));
    if (m_userSettingsPath.empty() || !data.Save()) {
        SKV_LOG(kLogError, L"Cannot write %s: %S\n", m_userSettingsPath.c_str(),
                UnwritableReason(m_userSettingsPath).c_str());
        result.Add(kCodeUserSettingsWrite, nullptr);
        return false;
    }
    return true;
}

// Returns the first table entry that Equals the projector, by a linear scan, or null.
IProjector* CSettingsEngine::FindPort(const IProjector* projector) const {
    for (IProjector* entry : m_portTable) {
        if (entry->Equals(projector))
            return entry;
    }
    return nullptr;
}

// Sets the port on every non-null projector in the caller's list, using the table entry's port or
// "80" when there is none.
void CSettingsEngine::ApplyPortNumbers(ProjectorList& projectors) {
    std::lock_guard lock(m_lock);
    for (IProjector* projector : projectors) {
        if (projector == nullptr)
            continue;
        const IProjector* entry = FindPort(projector);
        projector->SetPort(entry != nullptr ? entry->GetPort() : kDefaultPort);
    }
}

// Updates the port of a known projector, or else adds a table entry copying only the code, name,
// IP address and port.
void CSettingsEngine::StorePortNumbers(ProjectorList projectors) {
    std::lock_guard lock(m_lock);
    for (const IProjector* projector : projectors) {
        if (projector == nullptr)
            continue;
        if (IProjector* entry = FindPort(projector)) {
            entry->SetPort(projector->GetPort());
            continue;
        }
        IProjector* entry = CProjector::CreateProjector();
        entry->SetCode(projector->GetCode());
        entry->SetName(projector->GetName());
        entry->SetIPAddress(projector->GetIPAddress());
        entry->SetPort(projector->GetPort());
        m_portTable.push_back(entry);
    }
}

// While history storage is turned off, it returns true and leaves history untouched. The file is
// read only while the cache says it is not loaded; a successful load feeds its ports into the port
// table. As long as the cache stays unloaded, history is not written and the load's outcome is
// returned.
bool CSettingsEngine::LoadProjectionHistorySettings(CProjectionHistorySettings& history,
                                                    CResult& result) {
    std::lock_guard lock(m_lock);
    CScopedProjectorList settings;
    if (!LoadUserSettings(settings.get(), result)) {
        SKV_LOG(kLogTrace, L"LoadUserSettings() is failed.\n");
        return false;
    }
    if (!settings.get().front()->GetStoreProjectionHistory())
        return true;

    bool loaded = true;
    if (m_history.notLoaded) {
        loaded =
            CProjectionHistoryFile::LoadProjectionHistorySettings(m_historyPath, m_history, result);
        if (loaded && !m_history.notLoaded)
            StorePortNumbers(m_history.projectors);
    }
    if (m_history.notLoaded)
        return loaded;
    history = m_history;
    return loaded;
}

// Ports from the table are written into the caller's projectors before the file is stored. The
// return value is the write's outcome, and the cached history is left as it was.
bool CSettingsEngine::StoreProjectionHistorySettings(CProjectionHistorySettings& history,
                                                     CResult& result) {
    std::lock_guard lock(m_lock);
    CScopedProjectorList settings;
    if (!LoadUserSettings(settings.get(), result)) {
        SKV_LOG(kLogTrace, L"LoadUserSettings() is failed.\n");
        return false;
    }
    if (!settings.get().front()->GetStoreProjectionHistory())
        return true;
    ApplyPortNumbers(history.projectors);
    CResult own;  // the write's codes stay here
    return CProjectionHistoryFile::StoreProjectionHistorySettings(m_historyPath, history, own);
}

// Without permission, as MayUseWireless decides, it fails with code 76 before the manager is
// asked.
bool CSettingsEngine::LoadWirelessAdapterList(ProjectorList& adapters, CResult& result) {
    if (!MayUseWireless()) {
        SKV_LOG(kLogWarning, L"User do not have administrator.\n");
        result.Add(kCodeNotAdministrator, nullptr);
        return false;
    }
    return m_manager->GetWLANAdapterList(result, adapters);
}

bool CSettingsEngine::SelectWirelessAdapter(ProjectorList& adapters, CResult& result) {
    if (!MayUseWireless()) {
        SKV_LOG(kLogWarning, L"User do not have administrator.\n");
        result.Add(kCodeNotAdministrator, nullptr);
        return false;
    }
    CScopedProjectorList stored;
    if (!LoadUserSettings(stored.get(), result))
        return false;
    // selected starts as a copy of the stored settings, so the manager can see the stored adapter
    // and overwrite only what it chooses.
    const IProjector* settings = stored.get().front();

    // The manager takes its own lock and may wait on the platform: not under ours.
    IProjector* selected = CProjector::CreateProjector();
    CProjector::CopyProjector(settings, selected);
    if (!m_manager->GetSelectedWLANAdapter(result, settings, selected)) {
        delete selected;
        return false;
    }
    // A selection with neither name nor GUID counts as no adapter: it is freed and nothing is
    // pushed.
    if (selected->IsWlanAdapterNameEmpty() && selected->IsWlanAdapterGuidEmpty()) {
        delete selected;
        return false;
    }
    // From here on the caller owns selected, and it stays in the list even if the write below
    // fails.
    adapters.push_back(selected);

    // Either field matching is enough. For example, a stored "wlan0" reported with another GUID
    // writes nothing.
    if (selected->GetWlanAdapterName() == settings->GetWlanAdapterName() ||
        selected->GetWlanAdapterGuidText() == settings->GetWlanAdapterGuidText()) {
        return true;  // the same adapter: nothing to write
    }
    // Another adapter: store it into the settings as they stand now, which another thread
    // may have changed meanwhile.
    std::lock_guard lock(m_lock);
    CScopedProjectorList current;
    if (!LoadUserSettings(current.get(), result))
        return false;
    // Only the two adapter fields are replaced, so the other settings keep their current values.
    current.get().front()->SetWlanAdapterName(selected->GetWlanAdapterName());
    current.get().front()->SetWlanAdapterGuidText(selected->GetWlanAdapterGuidText());
    return WriteUserSettings(current.get().front(), result);
}

// Extraction is forced when the settings cannot be read, when the program version cannot be got,
// or when the program is newer than the stored version. In the last case the new version is stored
// so later runs do not force it again. Extraction starts after the lock is released, and the call
// always returns true.
bool CSettingsEngine::ExtractHelpFiles(CResult& /*result*/) {
    bool force = false;
    {
        std::lock_guard lock(m_lock);
        CResult own;  // nothing of the decision reaches the caller
        CScopedProjectorList settings;
        VersionNumber program;
        if (!LoadUserSettings(settings.get(), own)) {
            SKV_LOG(kLogTrace, L"LoadUserSettings() is failed.\n");
            force = true;
        } else if (!m_platform.getProgramVersion(program)) {
            force = true;
        } else if (IsNewer(program, settings.get().front()->GetVersion())) {
            force = true;
            settings.get().front()->SetVersion(program);
            WriteUserSettings(settings.get().front(), own);
        }
    }
    m_helpExtractor.Start(force);
    return true;
}

// Each refusal clears m_adHocAvailable, so Finalize does not close a manager that was never
// opened.
bool CSettingsEngine::CheckAdHocAvailable(CResult& result) {
    CheckAdministrator();  // asked afresh: NetworkManager may have started or changed its mind
    if (!MayUseWireless()) {
        m_adHocAvailable = false;
        SKV_LOG(kLogWarning, L"The user is not administrator.\n");
        result.Add(kCodeNotAdministrator, nullptr);
        return false;
    }
    const bool opened = m_manager->Open(result);
    m_adHocAvailable = opened;
    return opened;
}

bool CSettingsEngine::IsAdHocAvailable() {
    return m_adHocAvailable;
}

// Closes the manager only when the last CheckAdHocAvailable opened it; it always returns true.
bool CSettingsEngine::Finalize(CResult& result) {
    if (m_adHocAvailable)
        m_manager->Close(result);
    return true;
}

void CSettingsEngine::WaitForHelpExtraction() {
    m_helpExtractor.Wait();
}

}  // namespace tavex::pathwick::model
