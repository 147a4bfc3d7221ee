/*
 * Runs projector searches on a private worker thread. The public Find calls take the synchronizer
 * lock, record their parameters and queue a command. Run pops commands one at a time, clears the
 * found list, runs a broadcast, unicast or ad hoc search, then reports to the listeners. Broadcast
 * searches send SNMP requests on each local IPv4 adapter and gather replies through
 * OnSNMPResponse. Unicast searches go to CUnicastEngine, and ad hoc searches poll the wireless LAN
 * manager and merge what it sees by SSID. Initiate must succeed before any Find call, Abort works
 * through an atomic flag checked inside the search loops, and Terminate plus the destructor end
 * the thread.
 */
#include "model/discovery/ProjectorDiscoveryImpl.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "common/log/AppLog.h"
#include "common/util/TextUtility.h"

namespace tavex::pathwick::model {

using common::CProjector;
using common::CScopedProjectorList;
using tavex::common::CSynchronizerLock;
using tavex::common::kLogError;
using tavex::common::kLogFatal;
using tavex::common::kLogTrace;
using tavex::common::kLogWarning;

namespace {

// Lets a unique_ptr own the getifaddrs list, so freeifaddrs runs on every return path once the
// list was obtained.
struct InterfaceListDeleter {
    void operator()(ifaddrs* list) const {
        if (list != nullptr)
            freeifaddrs(list);
    }
};

// Splits a duration into whole seconds and leftover microseconds for select. For example, 2500 ms
// becomes 2500000 µs, giving tv_sec 2 and tv_usec 500000. Callers clamp to zero first, so no
// negative value reaches it.
timeval ToTimeval(std::chrono::steady_clock::duration wait) {
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    timeval value{};
    value.tv_sec = static_cast<time_t>(micro / 1000000);
    value.tv_usec = static_cast<suseconds_t>(micro % 1000000);
    return value;
}

}  // namespace

// Delegates with no manager or settings; the kind is not checked against which pointers were
// given.
CProjectorDiscoveryImpl::CProjectorDiscoveryImpl(int kind, CSimpleNetworkManagementProtocol* snmp)
    : CProjectorDiscoveryImpl(kind, snmp, nullptr, nullptr) {}

CProjectorDiscoveryImpl::CProjectorDiscoveryImpl(int kind, IWirelessLANManager* manager,
                                                 ISettings* settings)
    : CProjectorDiscoveryImpl(kind, nullptr, manager, settings) {}

// The kind decides the wiring: a broadcast machine registers itself for SNMP replies, a unicast
// machine builds its engine, and an ad hoc machine needs neither. The thread starts last, after
// every member is set, so Run never sees a half-built object.
CProjectorDiscoveryImpl::CProjectorDiscoveryImpl(int kind, CSimpleNetworkManagementProtocol* snmp,
                                                 IWirelessLANManager* manager, ISettings* settings)
    : m_kind(kind), m_snmp(snmp), m_manager(manager), m_settings(settings) {
    if (m_kind == eBroadcast && m_snmp != nullptr)
        m_snmp->SetListener(this);
    if (m_kind == eUnicast && m_snmp != nullptr)
        m_unicastEngine = std::make_unique<CUnicastEngine>(m_snmp);
    m_thread = tavex::common::CThreadImpl::CreateInstance(this);
    m_thread->Start();
}

// Terminate queues the end behind any pending searches and Join waits for them. Only after that is
// the SNMP listener unhooked and the lists freed, so no reply or search touches them afterwards.
CProjectorDiscoveryImpl::~CProjectorDiscoveryImpl() {
    Terminate();
    m_thread->Join();
    if (m_kind == eBroadcast && m_snmp != nullptr)
        m_snmp->SetListener(nullptr);
    m_unicastEngine.reset();
    CProjector::ClearProjectorList(m_foundList);
    CProjector::ClearProjectorList(m_addressList);
}

// Calling it again after success returns true at once. A state other than idle (for example
// terminated) fails with code 2. Only an ad hoc machine does real work here: it resolves the
// adapter GUID from the first adapter the settings select. An empty GUID text leaves m_adapterGuid
// as it was and still counts as success.
bool CProjectorDiscoveryImpl::Initiate(CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    if (m_initiated.load())
        return true;
    if (m_eState.load() != eIdle) {
        SKV_LOG(kLogFatal, L"m_eState != eIdle\n");
        result.AddWithText(2, L"", nullptr);
        return false;
    }
    if (m_kind == eAdHoc) {
        CScopedProjectorList adapters;
        if (m_settings == nullptr || !m_settings->SelectWirelessAdapter(adapters.get(), result)) {
            return false;
        }
        const IProjector* first = adapters.get().empty() ? nullptr : adapters.get().front();
        const std::wstring text = first != nullptr ? first->GetWlanAdapterGuidText() : L"";
        if (!text.empty()) {
            // A GUID text that cannot be parsed fails with code 1 and leaves the machine idle, so
            // Initiate may be retried.
            if (!first->GetWlanAdapterGuid(&m_adapterGuid)) {
                SKV_LOG(kLogError, L"Invalid adapter GUID. %s\n", text.c_str());
                result.AddWithText(1, L"", nullptr);
                return false;
            }
            m_adapterGuidText = text;
        }
    }
    m_initiated.store(true);
    m_eState.store(eRunning);
    return true;
}

// Callers hold the synchronizer lock. Find calls made before Initiate, or after Terminate, fail
// here with code 2.
bool CProjectorDiscoveryImpl::QueueSearch(Command command, CResult& result) {
    if (m_eState.load() != eRunning || m_terminateQueued) {
        SKV_LOG(kLogFatal, L"m_eState != eRunning\n");
        result.AddWithText(2, L"", nullptr);
        return false;
    }
    // A cancel from here on concerns this search.
    m_abort.store(false);
    if (m_unicastEngine != nullptr)
        m_unicastEngine->ClearAbort();
    m_commands.push_back(command);
    m_synchronizer.Notify();
    return true;
}

// The projectors argument is not filled: the results reach the event listener from the worker
// thread. The addresses are kept only when the search will be queued, and the unicast search
// empties them after use.
bool CProjectorDiscoveryImpl::FindInfraProjectors(ProjectorList& /*projectors*/,
                                                  ProjectorList addresses, CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    if (m_eState.load() == eRunning && !m_terminateQueued) {
        CProjector::AppendProjectorList(m_addressList, addresses);
        m_isList = true;
    }
    return QueueSearch(eFindUnicast, result);
}

// The range bounds replace any earlier ones and switch the next unicast search from list mode to
// range mode.
bool CProjectorDiscoveryImpl::FindInfraProjectors(ProjectorList& /*projectors*/, std::wstring first,
                                                  std::wstring last, CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    if (m_eState.load() == eRunning && !m_terminateQueued) {
        m_rangeStart = std::move(first);
        m_rangeEnd = std::move(last);
        m_isList = false;
    }
    return QueueSearch(eFindUnicast, result);
}

bool CProjectorDiscoveryImpl::FindInfraProjectors(ProjectorList& /*projectors*/, CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    return QueueSearch(eFindBroadcast, result);
}

bool CProjectorDiscoveryImpl::FindAdHocProjectors(ProjectorList& /*projectors*/, CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    return QueueSearch(eFindAdHoc, result);
}

// Takes no lock on purpose: the worker holds the synchronizer for a whole search, so a locked
// Abort would wait until the search had ended. The flag is cleared again by the next QueueSearch.
void CProjectorDiscoveryImpl::Abort() {
    m_abort.store(true);
    if (m_unicastEngine != nullptr)
        m_unicastEngine->Abort();
}

// Queues the end command at most once but notifies every time. Commands already queued still run
// before the thread stops.
void CProjectorDiscoveryImpl::Terminate() {
    CSynchronizerLock lock(&m_synchronizer);
    if (!m_terminateQueued) {
        m_commands.push_back(eTerminate);
        m_terminateQueued = true;
    }
    m_synchronizer.Notify();
}

void CProjectorDiscoveryImpl::AddListener(IModelEventListener* listener) {
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_listenerLock);
    m_modelListener = listener;
}

void CProjectorDiscoveryImpl::RemoveListener(IModelEventListener* listener) {
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (m_modelListener == listener)
        m_modelListener = nullptr;
}

void CProjectorDiscoveryImpl::AddEventListener(IProjectorDiscoveryEventListener* listener) {
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_listenerLock);
    m_eventListener = listener;
}

void CProjectorDiscoveryImpl::RemoveEventListener(IProjectorDiscoveryEventListener* listener) {
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (m_eventListener == listener)
        m_eventListener = nullptr;
}

// The worker holds the lock at all times except while it reports, and while the synchronizer
// waits.
unsigned int CProjectorDiscoveryImpl::Run(tavex::common::CThread* /*thread*/) {
    CSynchronizerLock lock(&m_synchronizer);
    for (;;) {
        CResult result;
        while (m_commands.empty())
            m_synchronizer.Wait();
        const int command = m_commands.front();
        m_commands.pop_front();
        // Command values line up with the State values, so eFindUnicast (3) reads as
        // eUnicastSearch and eTerminate (5) as eTerminated.
        m_eState.store(command);
        if (command == eEndThread)
            return 1;
        // eTerminate and any out-of-range value end the thread with 0; only eEndThread ends it
        // with 1.
        if (command >= eTerminate || command < 0)
            return 0;
        // eNothing runs no search. Its fresh result holds no error, so it reports nothing.
        const bool searched = command != eNothing;
        if (searched) {
            // Clearing first makes each report carry only the finds of this one search.
            CProjector::ClearProjectorList(m_foundList);
            // The Start methods' return values are ignored; failures travel in result. An
            // exception becomes code 6, so a search that throws still reports and the thread keeps
            // running.
            try {
                if (command == eFindBroadcast) {
                    StartFindBroadcastProjectors(result);
                } else if (command == eFindUnicast) {
                    StartFindInfraUnicastProjectors(result);
                } else {
                    StartFindAdHocProjectors(result);
                }
            } catch (...) {
                SKV_LOG(kLogFatal, L"Search failed. Command=%d\n", command);
                result.AddWithText(6, L"", nullptr);
            }
            m_eState.store(eRunning);
        }
        if (result.IsError())
            m_eState.store(eRunning);
        // Reports leave the lock free: the receiver may call this machine or wait for a
        // thread that does.
        lock.Unlock();
        try {
            if (searched || result.IsError())
                Report(searched, result);
        } catch (...) {
            SKV_LOG(kLogFatal, L"Report failed. Command=%d\n", command);
        }
        lock.Lock();
    }
}

// The found list goes out after every search, even when it is empty. The model listener hears of a
// search only when result holds an error, and it gets a copy of that result.
void CProjectorDiscoveryImpl::Report(bool searched, const CResult& result) {
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (searched && m_eventListener != nullptr)
        m_eventListener->OnDiscoveredProjectorsEvent(&m_foundList);
    if (result.IsError() && m_modelListener != nullptr)
        m_modelListener->OnResult(kModelResultEvent, CResult(result));
}

bool CProjectorDiscoveryImpl::GetNetworkInterface(std::vector<std::wstring>& interfaces,
                                                  CResult& result) {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        SKV_LOG(kLogError, L"Result of getifaddrs()=%d\n", -1);
        result.AddWithText(8, L"", nullptr);
        return false;
    }
    const std::unique_ptr<ifaddrs, InterfaceListDeleter> list(raw);
    // Only IPv4 entries whose adapter is up, can broadcast and is not loopback are kept. An
    // address that inet_ntop cannot format is skipped, and an empty outcome still returns true.
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const unsigned int flags = entry->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_BROADCAST) == 0 || (flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr)
            interfaces.push_back(tavex::common::AnsiToWide(text));
    }
    return true;
}

// An empty adapter list fails with code 84. The abort check sits before sending, so an abort
// during the adapter lookup sends nothing.
bool CProjectorDiscoveryImpl::StartFindBroadcastProjectors(CResult& result) {
    std::vector<std::wstring> interfaces;
    if (!GetNetworkInterface(interfaces, result))
        return false;
    if (interfaces.empty()) {
        SKV_LOG(kLogTrace, L"LAN Adapter is not found.\n");
        result.AddWithText(84, L"", nullptr);
        return false;
    }
    if (m_abort.load())
        return false;
    SendBroadcastAndReceive(interfaces, result);
    return true;
}

void CProjectorDiscoveryImpl::SendBroadcastAndReceive(const std::vector<std::wstring>& interfaces,
                                                      CResult& result) {
    if (m_snmp == nullptr) {
        SKV_LOG(kLogError, L"\n");
        result.AddWithText(1, L"", nullptr);
        return;
    }
    // Each adapter gets the Orlune request, then the Vintra request. The first failed send closes
    // the sessions and ends the search without listening, and because of the short-circuit the
    // Vintra request is then not sent on that adapter.
    for (const std::wstring& address : interfaces) {
        if (!m_snmp->SendBroadcastMessageForOrlune(address, result) ||
            !m_snmp->SendBroadcastMessageForVintra(address, result)) {
            m_snmp->CloseBroadcastSessions();
            return;
        }
    }
    // Listening ends at the first wait that finds nothing once the quiet time has passed
    // since the last request went out, and at the limit even while replies keep coming.
    // Until then it waits in short slices, so that an abort is seen soon and no time is
    // spent polling.
    const auto start = std::chrono::steady_clock::now();
    // The limit is read once, so SetBroadcastSearchLimit during a search affects only later ones.
    const auto limit = m_broadcastLimit.load();
    for (;;) {
        const int count = m_snmp->GetDescriptorCount();
        // With no open session there is nothing to wait on, so listening ends at once.
        if (count <= 0)
            break;
        fd_set readable = m_snmp->GetDescriptorSet();
        // Example: at 1.2 s elapsed, remaining is 1.8 s and the wait is capped at the 100 ms
        // slice. At 3.4 s it is negative, so select only polls: an empty poll ends the search,
        // while a poll with replies goes round again until the limit.
        const auto remaining = kBroadcastQuietTime - (std::chrono::steady_clock::now() - start);
        timeval wait =
            ToTimeval(remaining <= std::chrono::steady_clock::duration::zero()
                          ? std::chrono::steady_clock::duration::zero()
                          : std::min<std::chrono::steady_clock::duration>(remaining, kListenSlice));
        const int ready = select(count, &readable, nullptr, nullptr, &wait);
        if (ready > 0)
            m_snmp->ReadBroadcastReplies(readable);
        // An interrupted select is not an error: the loop goes on to its time and abort checks.
        if (ready < 0 && errno != EINTR)
            break;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (ready == 0 && elapsed >= kBroadcastQuietTime)
            break;
        if (elapsed >= limit) {
            SKV_LOG(kLogWarning, L"Listening for broadcast replies ends at its limit of %lld ms.\n",
                    static_cast<long long>(limit.count()));
            break;
        }
        if (m_abort.load())
            break;
    }
    m_snmp->CloseBroadcastSessions();
}

// Takes the synchronizer lock, so it cannot change the found list while a caller is between
// commands. Replies that arrive after an abort are dropped.
void CProjectorDiscoveryImpl::OnSNMPResponse(std::wstring code, std::wstring name,
                                             std::wstring ipAddress,
                                             std::wstring internalUniqueId) {
    CSynchronizerLock lock(&m_synchronizer);
    if (m_abort.load())
        return;
    std::unique_ptr<IProjector> projector(CProjector::CreateProjector());
    projector->SetCode(std::move(code));
    projector->SetName(std::move(name));
    projector->SetIPAddress(std::move(ipAddress));
    projector->SetInternalUniqueID(std::move(internalUniqueId));
    // A second reply from a known IP address is merged into the kept entry, and the new object is
    // freed by the unique_ptr. Only a new address adds an entry, which m_foundList then owns.
    IProjector* known = CProjector::FindProjectorByIPAddress(m_foundList, projector.get());
    if (known != nullptr) {
        CProjector::MergeProjector(projector.get(), known);
    } else {
        m_foundList.push_back(projector.release());
    }
}

// Only a unicast machine built with SNMP has an engine; any other machine fails with code 1. A
// list search consumes the address list whatever its outcome, while the range bounds stay set for
// the next range search.
bool CProjectorDiscoveryImpl::StartFindInfraUnicastProjectors(CResult& result) {
    if (m_unicastEngine == nullptr) {
        SKV_LOG(kLogError, L"\n");
        result.AddWithText(1, L"", nullptr);
        return false;
    }
    bool found = false;
    if (m_isList) {
        found = m_unicastEngine->SearchList(m_foundList, m_addressList, result);
        CProjector::ClearProjectorList(m_addressList);
    } else {
        found = m_unicastEngine->SearchRange(m_foundList, m_rangeStart, m_rangeEnd, result);
    }
    if (!found) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    return true;
}

// After the scan starts, it polls every 500 ms until 4 s have passed, which gives about eight
// polls. An abort is seen within one interval plus one manager call. A failed poll ends the
// search, but the projectors merged so far stay in the found list and are reported.
bool CProjectorDiscoveryImpl::StartFindAdHocProjectors(CResult& result) {
    if (m_manager == nullptr) {
        SKV_LOG(kLogError, L"\n");
        result.AddWithText(1, L"", nullptr);
        return false;
    }
    if (!m_manager->StartAdHocProjectorsScan(m_adapterGuid, result))
        return false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (std::chrono::steady_clock::now() - start >= kAdHocSearchTime)
            return true;
        if (m_abort.load())
            return true;
        std::this_thread::sleep_for(kAdHocPollInterval);
        CScopedProjectorList seen;
        if (!m_manager->FindAdHocProjectors(seen.get(), result, m_adapterGuid))
            return false;
        MergeProjectorListBySSID(seen.get());
    }
}

// Keeps the first projector seen for each SSID; later entries with that SSID are ignored even if
// their other fields differ. Null entries are skipped.
void CProjectorDiscoveryImpl::MergeProjectorListBySSID(const ProjectorList& seen) {
    for (const IProjector* projector : seen) {
        if (projector == nullptr)
            continue;
        bool known = false;
        for (const IProjector* kept : m_foundList) {
            if (kept->GetSSID() == projector->GetSSID()) {
                known = true;
                break;
            }
        }
        if (!known) {
            // The entry is copied because the caller's scoped list frees its own objects. It is
            // released only after push_back succeeds, so a throwing push_back still frees the
            // copy.
            std::unique_ptr<IProjector> copy(CProjector::CreateProjector());
            CProjector::CopyProjector(projector, copy.get());
            m_foundList.push_back(copy.get());
            copy.release();
        }
    }
}

}  // namespace tavex::pathwick::model
