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
// Each search is queued first (ClearAbort), as the search machine does.
// Lines: "projector\t<ip>\t<code>\t<name>\t<internal id>", "result\t<0|1>\t<codes>",
// "aborted\t<milliseconds>".
#include <sys/select.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/Projector.h"
#include "common/util/TextUtility.h"
#include "model/discovery/SimpleNetworkManagementProtocol.h"
#include "model/discovery/UnicastEngine.h"

namespace {

using tavex::common::AnsiToWide;
using tavex::common::WideToAnsi;
using tavex::pathwick::common::CProjector;
using tavex::pathwick::common::CResult;
using tavex::pathwick::common::CScopedProjectorList;
using tavex::pathwick::common::IProjector;
using tavex::pathwick::model::CSimpleNetworkManagementProtocol;
using tavex::pathwick::model::CUnicastEngine;
using tavex::pathwick::model::ISNMPCallbackListener;

std::string ProjectorLine(const std::wstring& ip, const std::wstring& code,
                          const std::wstring& name, const std::wstring& id) {
    return "projector\t" + WideToAnsi(ip) + "\t" + WideToAnsi(code) + "\t" + WideToAnsi(name) +
           "\t" + WideToAnsi(id);
}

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
    ok = snmp.SendBroadcastMessageForVintra(AnsiToWide(local), result) && ok;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (ok && std::chrono::steady_clock::now() < end) {
        fd_set readable = snmp.GetDescriptorSet();
        timeval wait{0, 100000};
        const int ready = select(snmp.GetDescriptorCount(), &readable, nullptr, nullptr, &wait);
        if (ready > 0)
            snmp.ReadBroadcastReplies(readable);
    }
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

int List(CUnicastEngine& engine, const std::vector<std::string>& entries) {
    CScopedProjectorList list;
    for (const std::string& entry : entries) {
        IProjector* projector = CProjector::CreateProjector();
        list.get().push_back(projector);
        if (entry.rfind("name=", 0) == 0) {
            projector->SetName(AnsiToWide(entry.substr(5)));
        } else if (entry.rfind("code=", 0) == 0) {
            projector->SetCode(AnsiToWide(entry.substr(5)));
        } else {
            projector->SetIPAddress(AnsiToWide(entry));
        }
    }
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
    std::printf("aborted\t%lld\n", static_cast<long long>(elapsed.count()));
    PrintFound(found.get());
    PrintResult(ok, result);
    engine.ClearAbort();
    return Range(engine, args[2], args[3]);
}

int CancelBeforeStart(CUnicastEngine& engine, const std::string& first, const std::string& last) {
    engine.ClearAbort();
    engine.Abort();  // once, after the search was queued and before it starts
    Range(engine, first, last);
    engine.ClearAbort();
    return Range(engine, first, last);
}

int Usage() {
    std::fprintf(stderr, "usage: snmp_netns_probe <port> broadcast|range|list|abort ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const int port = std::atoi(argv[1]);
    const std::string command = argv[2];
    const std::vector<std::string> args(argv + 3, argv + argc);
    if (port <= 0 || port > 65535)
        return Usage();
    CSimpleNetworkManagementProtocol snmp(static_cast<std::uint16_t>(port));
    snmp.Initialize();
    int status = -1;
    if (command == "broadcast" && args.size() == 1) {
        status = Broadcast(snmp, args[0]);
    } else {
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
