// Measures the projector searches inside network namespaces that it makes itself (as root):
// the CPU time of one broadcast search and the wall time of a /24 range search, with two
// snmpd projectors (one of each family) beside the PC namespace. Nothing leaves them.
//   discovery_measure [broadcast searches, default 3]
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "common/Projector.h"
#include "model/discovery/ProjectorDiscoveryImpl.h"
#include "tests/model_discovery/SnmpNetnsLab.h"

namespace {

using tavex::pathwick::common::CResult;
using tavex::pathwick::common::CScopedProjectorList;
using tavex::pathwick::common::ProjectorList;
using tavex::pathwick::model::CProjectorDiscoveryImpl;
using tavex::pathwick::model::CSimpleNetworkManagementProtocol;
using tavex::pathwick::model::IProjectorDiscovery;
using tavex::pathwick::model::IProjectorDiscoveryEventListener;

// CLOCK_PROCESS_CPUTIME_ID covers every thread of the process, so work that discovery does on
// other threads is counted too.
double ProcessCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Waits for the reports of one machine.
class Reports : public IProjectorDiscoveryEventListener {
public:
    // Records the size of each report, in order, and wakes any thread in Wait.
    void OnDiscoveredProjectorsEvent(ProjectorList* projectors) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sizes.push_back(projectors->size());
        m_changed.notify_all();
    }
    // The size of report number `count`, or -1 after two minutes.
    long Wait(std::size_t count) {
        // `count` is 1-based and reports accumulate, so Wait(3) returns the third report even if
        // it arrived before the call. The predicate form guards against spurious wake-ups.
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_changed.wait_for(guard, std::chrono::minutes(2),
                                [&] { return m_sizes.size() >= count; })) {
            return -1;
        }
        return static_cast<long>(m_sizes[count - 1]);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::size_t> m_sizes;
};

// Runs in the PC namespace, in the copy that main starts with --inside. Both searches share one
// SNMP object. The inner scope ends, destroying both discovery objects, before snmp.Finalize()
// runs. Each search ORs 1 into the result unless it found exactly two projectors.
int MeasureInside(int broadcasts, const std::string& first, const std::string& last) {
    CSimpleNetworkManagementProtocol snmp;
    snmp.Initialize();
    int status = 0;
    {
        Reports broadcastReports;
        Reports unicastReports;
        CProjectorDiscoveryImpl broadcast(IProjectorDiscovery::eBroadcast, &snmp);
        CProjectorDiscoveryImpl unicast(IProjectorDiscovery::eUnicast, &snmp);
        broadcast.AddEventListener(&broadcastReports);
        unicast.AddEventListener(&unicastReports);
        CResult result;
        CScopedProjectorList unused;
        broadcast.Initiate(result);
        unicast.Initiate(result);
        // The n-th broadcast waits for the n-th report. For the CPU share, 3 ms of CPU over 1000
        // ms of wall time prints 0.30%.
        for (int run = 1; run <= broadcasts; ++run) {
            const double cpuBefore = ProcessCpuMilliseconds();
            const auto start = std::chrono::steady_clock::now();
            broadcast.FindInfraProjectors(unused.get(), result);
            const long found = broadcastReports.Wait(static_cast<std::size_t>(run));
            const double wall =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            const double cpu = ProcessCpuMilliseconds() - cpuBefore;
            std::printf(
                "broadcast search %d: %ld projectors, wall %.0f ms, CPU %.1f ms (%.2f%% of one "
                "core)\n",
                run, found, wall, cpu, 100.0 * cpu / wall);
            // A time-out returns -1 from Wait, so it also sets the failure bit.
            status |= found == 2 ? 0 : 1;
        }
        const double cpuBefore = ProcessCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        // The narrow strings are widened one char at a time, which is enough for dotted IPv4
        // addresses.
        unicast.FindInfraProjectors(unused.get(), std::wstring(first.begin(), first.end()),
                                    std::wstring(last.begin(), last.end()), result);
        const long found = unicastReports.Wait(1);
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("range search %s - %s: %ld projectors, wall %.1f s, CPU %.0f ms\n",
                    first.c_str(), last.c_str(), found, wall / 1e3,
                    ProcessCpuMilliseconds() - cpuBefore);
        status |= found == 2 ? 0 : 1;
        // The listeners are removed while the Reports objects they point to still exist.
        broadcast.RemoveEventListener(&broadcastReports);
        unicast.RemoveEventListener(&unicastReports);
    }
    snmp.Finalize();
    return status;
}

}  // namespace

// The same binary serves two roles. As the parent, it builds the namespaces and reruns itself
// inside the PC namespace. As that copy, it takes the --inside arguments.
int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--inside")
        return MeasureInside(std::atoi(argv[2]), argv[3], argv[4]);
    // std::max makes the count at least 1, so a non-numeric argument, which atoi reads as 0, runs
    // one search.
    const int broadcasts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // A non-empty reason means the namespace setup cannot be done here. The program then exits
    // with 2, and 2 also marks setup failures below.
    const std::string why = skvtest::SnmpNetnsLab::Unavailable();
    if (!why.empty()) {
        std::fprintf(stderr, "discovery_measure: %s\n", why.c_str());
        return 2;
    }
    skvtest::SnmpNetnsLab lab;
    // Two agents are added at host numbers 5 and 9. These are the two projectors MeasureInside
    // expects.
    if (!lab.CreatePc() || !lab.AddAgent(5, {"orlune", "Room-A", "1234"}) ||
        !lab.AddAgent(9, {"vintra", "Hall", ""})) {
        std::fprintf(stderr, "discovery_measure: %s\n", lab.Error().c_str());
        return 2;
    }
    char self[4096] = {};
    // readlink does not add a terminator, so the path is built from `length` alone. The inner run
    // searches host addresses 1 through 254.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return 2;
    const skvtest::CommandOutput out =
        lab.RunInPc({std::string(self, static_cast<std::size_t>(length)), "--inside",
                     std::to_string(broadcasts), lab.HostAddress(1), lab.HostAddress(254)});
    // The child's output, errors and exit code are passed on as this program's own.
    std::fputs(out.output.c_str(), stdout);
    std::fputs(out.errors.c_str(), stderr);
    return out.exitCode;
}
