// Runs one discovery operation and prints what it found; the namespace tests start it
// inside their PC namespace.
//   snmp_netns_probe <port> broadcast <local address>
//   snmp_netns_probe <port> range <first> <last>
//   snmp_netns_probe <port> list <entry>...     entry: an address, name=<host> or code=<code>
//   snmp_netns_probe <port> abort <first> <last> <next first> <next last>
//       an abort while idle, then a search of the first range aborted from another thread
//       while it starts, then a search of the second range with the same engine
//   snmp_netns_probe <port> cancel-first <first> <last>
//       one abort between queueing and the start of a search of the range, then the same
//       search queued again
//   snmp_netns_probe <port> machine-broadcast [<listening limit in ms>]
//       one broadcast search of the broadcast search machine over every adapter
//   snmp_netns_probe <port> engine-range <first> <last>
//   snmp_netns_probe <port> engine-list <entry>...
//       a range or list search of the discovery engine: every list it reports
// Each search is queued first (ClearAbort), as the search machine does.
// Lines: "projector\t<ip>\t<code>\t<name>\t<internal id>", "result\t<0|1>\t<codes>",
// "aborted\t<milliseconds>".
#include <sys/select.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Projector.h"
#include "common/log/AppLog.h"
#include "common/util/TextUtility.h"
#include "model/discovery/DiscoveryEngine.h"
#include "model/discovery/ProjectorDiscoveryImpl.h"
#include "model/discovery/SimpleNetworkManagementProtocol.h"
#include "model/discovery/UnicastEngine.h"

namespace {

using tavex::common::AnsiToWide;
using tavex::common::WideToAnsi;
using tavex::pathwick::common::CProjector;
using tavex::pathwick::common::CResult;
using tavex::pathwick::common::CScopedProjectorList;
using tavex::pathwick::common::IProjector;
using tavex::pathwick::common::ProjectorList;
using tavex::pathwick::model::CDiscoveryEngine;
using tavex::pathwick::model::CProjectorDiscoveryImpl;
using tavex::pathwick::model::CSimpleNetworkManagementProtocol;
using tavex::pathwick::model::CUnicastEngine;
using tavex::pathwick::model::DiscoveryEngineParts;
using tavex::pathwick::model::IModelEventListener;
using tavex::pathwick::model::IProjectorDiscovery;
using tavex::pathwick::model::IProjectorDiscoveryEventListener;
using tavex::pathwick::model::ISNMPCallbackListener;

// Fields in the order of the "projector" output line: address, code, name and internal id, each
// narrowed with WideToAnsi.
std::string ProjectorLine(const std::wstring& ip, const std::wstring& code,
                          const std::wstring& name, const std::wstring& id) {
    return "projector\t" + WideToAnsi(ip) + "\t" + WideToAnsi(code) + "\t" + WideToAnsi(name) +
           "\t" + WideToAnsi(id);
}

// Codes are joined with commas. A failure with codes 1 and 27 prints "result\t0\t1,27", and no
// codes leave the last field empty.
void PrintResult(bool ok, const CResult& result) {
    std::string codes;
    for (const int code : result.GetCodes()) {
        codes += (codes.empty() ? "" : ",") + std::to_string(code);
    }
    std::printf("result\t%d\t%s\n", ok ? 1 : 0, codes.c_str());
}

void PrintFound(const tavex::pathwick::common::ProjectorList& found) {
    for (const IProjector* projector : found) {
        std::printf("%s\n", ProjectorLine(projector->GetIPAddress(), projector->GetCode(),
                                          projector->GetName(), projector->GetInternalUniqueID())
                                .c_str());
    }
}

// Lines are kept rather than printed so Broadcast can sort them once listening ends.
// OnSNMPResponse takes the address third, while ProjectorLine takes it first.
class PrintingListener : public ISNMPCallbackListener {
public:
    void OnSNMPResponse(std::wstring code, std::wstring name, std::wstring ipAddress,
                        std::wstring internalUniqueId) override {
        lines.push_back(ProjectorLine(ipAddress, code, name, internalUniqueId));
    }
    std::vector<std::string> lines;
};

int Broadcast(CSimpleNetworkManagementProtocol& snmp, const std::string& local) {
    PrintingListener listener;
    snmp.SetListener(&listener);
    CResult result;
    bool ok = snmp.SendBroadcastMessageForOrlune(AnsiToWide(local), result);
    // The call stands before "&& ok" so the second family is still sent when the first send
    // failed. ok ends up true only if both succeeded.
    ok = snmp.SendBroadcastMessageForVintra(AnsiToWide(local), result) && ok;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Listens for three seconds in all, in select calls of at most 100 ms, so the deadline is
    // checked at least ten times a second. A failed send skips listening entirely.
    while (ok && std::chrono::steady_clock::now() < end) {
        // Taken fresh on each pass because select overwrites the set with the ready descriptors.
        fd_set readable = snmp.GetDescriptorSet();
        // Reset on each pass since select on Linux may change the timeout it is given.
        timeval wait{0, 100000};
        const int ready = select(snmp.GetDescriptorCount(), &readable, nullptr, nullptr, &wait);
        if (ready > 0)
            snmp.ReadBroadcastReplies(readable);
    }
    // Sessions are closed before printing, and the lines are sorted so the output does not depend
    // on the order the replies arrived in.
    snmp.CloseBroadcastSessions();
    std::sort(listener.lines.begin(), listener.lines.end());
    for (const std::string& line : listener.lines)
        std::printf("%s\n", line.c_str());
    PrintResult(ok, result);
    return 0;
}

int Range(CUnicastEngine& engine, const std::string& first, const std::string& last) {
    CScopedProjectorList found;
    CResult result;
    const bool ok = engine.SearchRange(found.get(), AnsiToWide(first), AnsiToWide(last), result);
    PrintFound(found.get());
    PrintResult(ok, result);
    return 0;
}

// An entry starting with "name=" or "code=" sets that field from the rest; substr(5) drops the
// five-character prefix. Any other entry is taken as an address. Each projector goes into the list
// before it is filled.
void FillList(ProjectorList& list, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        IProjector* projector = CProjector::CreateProjector();
        list.push_back(projector);
        // rfind with position 0 can only match at the start, so this is a prefix test.
        if (entry.rfind("name=", 0) == 0) {
            projector->SetName(AnsiToWide(entry.substr(5)));
        } else if (entry.rfind("code=", 0) == 0) {
            projector->SetCode(AnsiToWide(entry.substr(5)));
        } else {
            projector->SetIPAddress(AnsiToWide(entry));
        }
    }
}

// Collects the lists that a search machine or the engine reports.
class ReportCollector : public IProjectorDiscoveryEventListener, public IModelEventListener {
public:
    // Either list callback records one report. The status and connection events are ignored.
    void OnDiscoveredProjectorsEvent(ProjectorList* projectors) override { Add(*projectors, {}); }
    void OnUpdatedInfraProjectorList(ProjectorList& projectors) override { Add(projectors, {}); }
    void OnUpdatedAdHocProjectorList(ProjectorList&) override {}
    void OnUpdatedDiscoveryStatus(int) override {}
    void OnUpdatedConnectionStatus(int) override {}
    void OnUpdatedDisconnectionStatus(int) override {}
    void OnUpdatedResetConnectionStatus(int) override {}
    void OnUpdatedPauseResumeStatus(int) override {}
    void OnNotifiedProjectorList(ProjectorList) override {}
    void OnNotifiedProjectorListAux(ProjectorList) override {}
    // Error codes from every OnResult call pile up in one result, under the same lock as the
    // reports.
    void OnResult(int, const CResult& result) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_errors.Append(result);
    }

    // Waits for a first report, then `settle` for any further one.
    bool Wait(std::chrono::seconds limit, std::chrono::milliseconds settle) {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate also covers a report that came before the wait began, and spurious
        // wake-ups. false means nothing arrived within limit.
        if (!m_changed.wait_for(lock, limit, [&] { return !m_reports.empty(); }))
            return false;
        // Unlocked before sleeping so reports arriving during settle can still be added.
        lock.unlock();
        std::this_thread::sleep_for(settle);
        return true;
    }

    // Each report as its projector lines, in arrival order and sorted within a report.
    void Print() {
        std::lock_guard<std::mutex> lock(m_lock);
        for (std::vector<std::string>& report : m_reports) {
            std::sort(report.begin(), report.end());
            for (const std::string& line : report)
                std::printf("%s\n", line.c_str());
            // The collected error codes are printed after every report, always with ok 1, so each
            // report's block ends in the same result line.
            PrintResult(true, m_errors);
        }
    }

private:
    // Lines are built before taking the lock. The push and notify_all then wake Wait.
    void Add(const ProjectorList& projectors, const CResult&) {
        std::vector<std::string> lines;
        for (const IProjector* projector : projectors) {
            lines.push_back(ProjectorLine(projector->GetIPAddress(), projector->GetCode(),
                                          projector->GetName(), projector->GetInternalUniqueID()));
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.push_back(std::move(lines));
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<std::string>> m_reports;
    CResult m_errors;
};

// The debug log at level TRACE on standard output, in a throw-away settings folder.
class StdoutLog {
public:
    StdoutLog() {
        char pattern[] = "/tmp/snmp_netns_probe_XXXXXX";
        // mkdtemp replaces the XXXXXX in place. If it fails, m_folder stays empty, the log is not
        // set up and the destructor removes nothing.
        if (mkdtemp(pattern) == nullptr)
            return;
        m_folder = pattern;
        const std::filesystem::path settings = m_folder / "Tavex" / "Skyvane" / "settings";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "applog_settings.json") << R"({"log_level":"0","log_output":"1"})";
        // XDG_CONFIG_HOME is pointed at the new folder before InitializeAppLog, so the log reads
        // the settings file written just above.
        setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
        tavex::common::InitializeAppLog();
    }
    ~StdoutLog() {
        tavex::common::EndAppLog();
        // The error_code overload keeps remove_all from throwing in the destructor.
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    StdoutLog(const StdoutLog&) = delete;
    StdoutLog& operator=(const StdoutLog&) = delete;

private:
    std::filesystem::path m_folder;
};

// Errors reach the collector; what is not an error only the debug log.
int MachineBroadcast(CSimpleNetworkManagementProtocol& snmp, const std::vector<std::string>& args) {
    StdoutLog log;
    ReportCollector collector;
    // The machine runs its broadcast search through the snmp object that main initialized.
    CProjectorDiscoveryImpl machine(IProjectorDiscovery::eBroadcast, &snmp);
    // The optional limit is read with atol, so text that is not a number gives 0 ms.
    if (!args.empty())
        machine.SetBroadcastSearchLimit(std::chrono::milliseconds(std::atol(args[0].c_str())));
    machine.AddEventListener(&collector);
    machine.AddListener(&collector);
    CResult result;
    CScopedProjectorList unused;
    // FindInfraProjectors runs only after Initiate succeeded. The list passed in is not read back;
    // the answer arrives as a report.
    const bool queued =
        machine.Initiate(result) && machine.FindInfraProjectors(unused.get(), result);
    // Allows up to 30 s for the first report, with no settle time after it.
    if (!queued || !collector.Wait(std::chrono::seconds(30), std::chrono::milliseconds(0))) {
        PrintResult(false, result);
        return 1;
    }
    machine.RemoveEventListener(&collector);
    machine.RemoveListener(&collector);
    // Flushes what has gone to stdout so far before the report lines are printed.
    std::fflush(stdout);
    collector.Print();
    return 0;
}

int EngineSearch(std::uint16_t port, const std::string& command,
                 const std::vector<std::string>& args) {
    ReportCollector collector;
    // The engine builds its own parts for the given port; no protocol object from main is
    // involved.
    CDiscoveryEngine engine(nullptr, nullptr, DiscoveryEngineParts{port});
    engine.AddListener(&collector);
    CResult result;
    bool ok = engine.Initiate(result);
    if (command == "engine-range") {
        // main lets engine-range through only with two arguments, while engine-list takes any
        // number of entries.
        ok = ok && engine.RequestFindInfraDevice(AnsiToWide(args[0]), AnsiToWide(args[1]), result);
    } else {
        CScopedProjectorList list;
        FillList(list.get(), args);
        ok = ok && engine.RequestFindInfraDevice(list.get(), result);
    }
    // Waits 60 s for the first report, then 1.5 s more for later ones before printing.
    if (!ok || !collector.Wait(std::chrono::seconds(60), std::chrono::milliseconds(1500))) {
        PrintResult(false, result);
        return 1;
    }
    engine.RemoveListener(&collector);
    engine.Terminate(result);
    collector.Print();
    return 0;
}

int List(CUnicastEngine& engine, const std::vector<std::string>& entries) {
    CScopedProjectorList list;
    FillList(list.get(), entries);
    CScopedProjectorList found;
    CResult result;
    const bool ok = engine.SearchList(found.get(), list.get(), result);
    PrintFound(found.get());
    PrintResult(ok, result);
    return 0;
}

int AbortThenSearch(CUnicastEngine& engine, const std::vector<std::string>& args) {
    engine.Abort();  // nothing runs: must not touch the searches below
    engine.ClearAbort();
    CScopedProjectorList found;
    CResult result;
    std::atomic<bool> done{false};
    bool ok = false;
    const auto start = std::chrono::steady_clock::now();
    // The search runs on its own thread while this one calls Abort every 200 µs until it finishes,
    // so aborts land at every stage of its start. ok and result are read only after join.
    std::thread search([&] {
        ok = engine.SearchRange(found.get(), AnsiToWide(args[0]), AnsiToWide(args[1]), result);
        done = true;
    });
    while (!done.load()) {
        engine.Abort();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    search.join();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // The time until the aborted search returned, in milliseconds.
    std::printf("aborted\t%lld\n", static_cast<long long>(elapsed.count()));
    PrintFound(found.get());
    PrintResult(ok, result);
    // Clears the abort still pending so the second range, searched with the same engine, is not
    // cut short by it.
    engine.ClearAbort();
    return Range(engine, args[2], args[3]);
}

// A single Abort falls between ClearAbort and the search, so the first Range is the one it hits,
// and its output is still printed. After ClearAbort the same range is searched again.
int CancelBeforeStart(CUnicastEngine& engine, const std::string& first, const std::string& last) {
    engine.ClearAbort();
    engine.Abort();  // once, after the search was queued and before it starts
    Range(engine, first, last);
    engine.ClearAbort();
    return Range(engine, first, last);
}

int Usage() {
    // Exit status 2 marks a usage error, distinct from the 0 and 1 the commands return.
    std::fprintf(stderr, "usage: snmp_netns_probe <port> broadcast|range|list|abort ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    // atoi gives 0 for text that is not a number, which the range check below rejects.
    const int port = std::atoi(argv[1]);
    const std::string command = argv[2];
    const std::vector<std::string> args(argv + 3, argv + argc);
    if (port <= 0 || port > 65535)
        return Usage();
    // Engine commands return before the protocol object is built, since the engine makes its own.
    // engine-list accepts any number of entries.
    if ((command == "engine-range" && args.size() == 2) || command == "engine-list")
        return EngineSearch(static_cast<std::uint16_t>(port), command, args);
    CSimpleNetworkManagementProtocol snmp(static_cast<std::uint16_t>(port));
    // Initialize and Finalize bracket every other command, and all of them share this one object.
    snmp.Initialize();
    // Stays -1 when no command matches with its argument count, which ends in the usage text after
    // Finalize.
    int status = -1;
    if (command == "broadcast" && args.size() == 1) {
        status = Broadcast(snmp, args[0]);
    } else if (command == "machine-broadcast" && args.size() <= 1) {
        status = MachineBroadcast(snmp, args);
    } else {
        // Only the unicast commands get an engine, which wraps the same protocol object.
        CUnicastEngine engine(&snmp);
        if (command == "range" && args.size() == 2) {
            status = Range(engine, args[0], args[1]);
        } else if (command == "list") {
            status = List(engine, args);
        } else if (command == "abort" && args.size() == 4) {
            status = AbortThenSearch(engine, args);
        } else if (command == "cancel-first" && args.size() == 2) {
            status = CancelBeforeStart(engine, args[0], args[1]);
        }
    }
    snmp.Finalize();
    return status < 0 ? Usage() : status;
}
