// Opening a stream against the fake projector: the exact requests and result codes.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "model/projection/WinHTTP.h"
#include "platform/icmp/Icmp.h"
#include "tests/model_projection/ProjectionFixture.h"
#include "tests/support/DeadPeerNamespace.h"

namespace projection_test {
namespace {

using skvtest::DeadPeerNamespace;

using tavex::pathwick::common::DisplayResolution;
using tavex::pathwick::model::CWinHTTP;

// Expected request lines are written as "METHOD path", the form in which the fake's RequestLines()
// reports each request it received, so a case's request list is compared against them in order.
const std::string kGetState = "GET /state";
const std::string kPutState = "PUT /state";
const std::string kPost = "POST /service/projection";
const std::string kStream = "PUT /service/projection/7";
// An error body whose error message is "exclusive_mode"; a 403 answer to the POST carrying it
// gives code 64, while a different message, an empty body or an unreadable body gives 22.
const std::string kExclusive = "{\"errors\":[{\"message\":\"exclusive_mode\"}]}";

// One override for the fake, passed unchanged to Script(method, path, reply, times) after the
// projector starts; times says how many matching requests get this reply.
struct Scripted {
    std::string method;
    std::string path;
    fake::ScriptedReply reply;
    int times = 1;
};

// One exchange: configure may be null and is run on the options before the fake starts, skipWakeUp
// is the third argument of Initialize, opens is its expected return, codes the expected result
// codes, and requests the exact ordered request lines.
struct OpenCase {
    const char* name;
    std::function<void(fake::Options&)> configure;
    std::vector<Scripted> scripts;
    bool skipWakeUp;
    bool opens;
    std::vector<int> codes;
    std::vector<std::string> requests;
    std::vector<std::string> stateBodies;  // bodies of the PUT "/state" requests, in order
};

// Googletest prints a failing parameter through PrintTo, so only the case name appears rather than
// a dump of the struct's bytes.
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.name;
}

// Appends the pattern times times, e.g. Repeat({G, P}, 2) gives G, P, G, P; zero or a negative
// count gives an empty list.
std::vector<std::string> Repeat(std::vector<std::string> pattern, int times) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

// Joins the lists in the order given, so a request sequence can be built from a fixed head, a
// repeated middle and a fixed tail.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::string kPowerOn = "{\"power_mode\":\"on\"}";
const std::string kNetwork1 = "{\"input_mode\":\"NETWORK1\"}";

const fake::ScriptedReply kPass{200, "", "", false, true};
// A 403 whose body "{}" carries no error message; the forbidden-during-wake-up case shows such
// answers to GET and PUT "/state" do not end the open.
const fake::ScriptedReply kForbidden{403, "{}", "", false, false};

// The traces show the flow: each path starts with GET /state, then reads it again (dropped with
// skipWakeUp). Power and input are fixed by PUT /state, each followed by GET /state, before POST
// creates the job and the stream PUT goes to the returned location. Power gets up to 25 PUTs (code
// 60 when standby persists) and input up to 5 (code 68). A projector that is on with another input
// fails with no code and no PUT.
std::vector<OpenCase> Cases() {
    const auto standby = [](fake::Options& o) {
        o.powerMode = "standby";
        o.inputMode = "HDMI1";
    };
    return {
        {"AlreadyOnNetwork1",
         nullptr,
         {},
         false,
         true,
         {},
         {kGetState, kGetState, kPost, kStream},
         {}},
        {"OnWithAnotherInput",
         [](fake::Options& o) { o.inputMode = "HDMI1"; },
         {},
         false,
         false,
         {},
         {kGetState, kGetState},
         {}},
        {"StandbyWakesAndSwitches",
         standby,
         {},
         false,
         true,
         {},
         {kGetState, kGetState, kPutState, kGetState, kGetState, kPutState, kGetState, kGetState,
          kPost, kStream},
         {kPowerOn, kNetwork1}},
        {"WakeUpTimesOut60",
         [standby](fake::Options& o) {
             // Reuses the standby setup, then makes the fake keep reporting standby for far more
             // reads than the 25 power requests the wake-up sends, so the power loop runs out.
             standby(o);
             o.wakeGets = 1000;
         },
         {},
         false,
         false,
         {60},
         Concat({{kGetState}, Repeat({kGetState, kPutState}, 25), {kGetState}}),
         std::vector<std::string>(25, kPowerOn)},
        {"InputSwitchTimesOut68",
         [standby](fake::Options& o) {
             // Power-on succeeds after one request, but the fake never takes the new input, so the
             // five NETWORK1 requests all fail and the open ends with 68.
             standby(o);
             o.ignoreInputChange = true;
         },
         {},
         false,
         false,
         {68},
         Concat({{kGetState, kGetState, kPutState, kGetState},
                 Repeat({kGetState, kPutState}, 5),
                 {kGetState}}),
         Concat({{kPowerOn}, std::vector<std::string>(5, kNetwork1)})},
        {"ForbiddenDuringWakeUpIsTolerated",
         standby,
         {{"GET", "/state", kPass},
          {"GET", "/state", kForbidden, 2},
          {"PUT", "/state", kForbidden}},
         false,
         true,
         {},
         {kGetState, kGetState, kPutState, kGetState, kPutState, kGetState, kGetState, kPutState,
          kGetState, kGetState, kPost, kStream},
         {kPowerOn, kPowerOn, kNetwork1}},
        {"ForbiddenFirstStateFails23",
         standby,
         {{"GET", "/state", kForbidden}},
         false,
         false,
         {23},
         {kGetState},
         {}},
        {"SkipWakeUpResumesTheJob", nullptr, {}, true, true, {}, {kGetState, kPost, kStream}, {}},
        {"PostExclusiveGives64Only",
         nullptr,
         {{"POST", "/service/projection", {403, kExclusive}}},
         false,
         false,
         {64},
         {kGetState, kGetState, kPost},
         {}},
        {"PostForbiddenOtherMessage22",
         nullptr,
         {{"POST", "/service/projection", {403, "{\"errors\":[{\"message\":\"busy\"}]}"}}},
         false,
         false,
         {22},
         {kGetState, kGetState, kPost},
         {}},
        {"PostForbiddenEmptyBody22",
         nullptr,
         {{"POST", "/service/projection", {403, ""}}},
         false,
         false,
         {22},
         {kGetState, kGetState, kPost},
         {}},
        {"PostForbiddenBodyOutOfRange22",
         nullptr,
         {{"POST",
           "/service/projection",
           {403, "{\"errors\":[{\"message\":\"exclusive_mode\"}],\"n\":1e999}"}}},
         false,
         false,
         {22},
         {kGetState, kGetState, kPost},
         {}},
        // An unreadable state names no power mode: the wake-up reads it again.
        {"StateBodyOutOfRangeReadsAsNoState",
         nullptr,
         {{"GET", "/state", {200, "1e999"}}},
         false,
         true,
         {},
         {kGetState, kGetState, kGetState, kGetState, kPost, kStream},
         {}},
        {"StateBodyMalformedReadsAsNoState",
         nullptr,
         {{"GET", "/state", {200, "{\"power_mode\":"}}},
         false,
         true,
         {},
         {kGetState, kGetState, kGetState, kGetState, kPost, kStream},
         {}},
        {"PostNotFound25",
         nullptr,
         {{"POST", "/service/projection", {404, "{}"}}},
         false,
         false,
         {25},
         {kGetState, kGetState, kPost},
         {}},
        {"PostUnavailable26",
         nullptr,
         {{"POST", "/service/projection", {503, "{}"}}},
         false,
         false,
         {26},
         {kGetState, kGetState, kPost},
         {}},
        {"PostOkIsNotCreated22",
         nullptr,
         {{"POST", "/service/projection", {200, "{}"}}},
         false,
         false,
         {22},
         {kGetState, kGetState, kPost},
         {}},
        {"LocationWithoutSlash1",
         nullptr,
         {{"POST", "/service/projection", {201, "{}", "7"}}},
         false,
         false,
         {1},
         {kGetState, kGetState, kPost},
         {}},
        {"LocationWithBlankIsRefused1",
         nullptr,
         {{"POST", "/service/projection", {201, "{}", "/service/projection/a b"}}},
         false,
         false,
         {1},
         {kGetState, kGetState, kPost},
         {}},
        {"StateNotAnsweredFails16",
         nullptr,
         {{"GET", "/state", {0, "", "", true}}},
         false,
         false,
         {16},
         {kGetState},
         {}},
    };
}

// Combines the projector fixture, which provides m_projector, m_link, m_record and m_slept, with
// the table's parameters.
class OpenStream : public ProjectionTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenStream, RequestsAndCodes) {
    const OpenCase& c = GetParam();
    fake::Options options;
    // Options must be set before StartProjector, which starts the fake with them; scripts are
    // added afterwards through m_projector.
    if (c.configure)
        c.configure(options);
    StartProjector(options);
    for (const auto& s : c.scripts)
        m_projector->Script(s.method, s.path, s.reply, s.times);

    CResult result;
    // The codes are checked as a whole list, so a case that expects none also fails if any code is
    // added.
    EXPECT_EQ(m_link->Initialize(&m_record, result, c.skipWakeUp), c.opens);
    EXPECT_EQ(result.GetCodes(), c.codes);
    // Without this wait the stream's PUT might not be recorded yet, and the request list below
    // would be one short.
    if (c.opens) {
        // The stream's PUT is recorded once its head has arrived.
        ASSERT_TRUE(m_projector->WaitForUploads([](const auto& u) { return !u.empty(); },
                                                std::chrono::seconds(5)));
    }
    EXPECT_EQ(m_projector->RequestLines(), c.requests);
    // Only the PUT "/state" bodies are kept, in request order, so a test can tell a power request
    // from an input request and count repeats.
    std::vector<std::string> bodies;
    for (const auto& r : m_projector->Requests()) {
        if (r.method == "PUT" && r.path == "/state")
            bodies.push_back(r.body);
    }
    EXPECT_EQ(bodies, c.stateBodies);
    // With the wake-up skipped, the job is created asking to resume the exclusive session with
    // automatic updates.
    if (c.skipWakeUp) {
        for (const auto& r : m_projector->Requests()) {
            if (r.method == "POST") {
                EXPECT_EQ(r.body, "{\"exclusive\":\"resume\",\"update\":\"auto\"}");
            }
        }
    }
    // Whatever happened, the link can be closed and a failed open left it idle.
    CResult closing;
    // Finalize runs on every case, failed or opened, so a link left half-open would show up here
    // or in a later test.
    m_link->Finalize(closing, true);
}

// Each case's name becomes the test name suffix, so names must stay unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Exchanges, OpenStream, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// With wakeGets 2, the two reads after the first power-on still say standby, giving three power
// requests at 4000 ms each and one input request at 1000 ms: 3 * 4000 + 1000 = 13000 ms recorded
// in m_slept.
TEST_F(ProjectionTest, WakeUpPausesFourSecondsPerPowerRequestAndOnePerInputRequest) {
    fake::Options options;
    options.powerMode = "standby";
    options.inputMode = "HDMI1";
    options.wakeGets = 2;
    StartProjector(options);
    CResult result;
    ASSERT_TRUE(m_link->Initialize(&m_record, result, false));
    // Three power requests (standby twice after the first), one input request.
    EXPECT_EQ(m_slept, std::chrono::milliseconds(3 * 4000 + 1000));
    m_link->Finalize(result, true);
}

// Each text is either above 65535, negative, not all digits or too long; each is refused with code
// 1, and the final check shows none of them sent a request.
TEST_F(ProjectionTest, PortTextOutsideSixteenBitsIsRefusedWithoutARequest) {
    StartProjector();
    for (const std::wstring port : {L"70000", L"65536", L"-1", L"80x", L"99999999999"}) {
        m_record.SetPort(port);
        CResult result;
        EXPECT_FALSE(m_link->Initialize(&m_record, result, false));
        EXPECT_EQ(result.GetCodes(), std::vector<int>{1});
    }
    EXPECT_TRUE(m_projector->RequestLines().empty());
}

// The reply is scripted twice because each of the two calls reads /property once. An unreadable
// body leaves the capability at its default with an empty model and the resolution at 0 x 0, yet
// both calls succeed and add no code.
TEST_F(ProjectionTest, PropertyWithANumberOutOfRangeReadsAsUnreadable) {
    StartProjector();
    m_projector->Script("GET", "/property", {200, "{\"resolution\":1e999}"}, 2);
    CResult result;
    DisplayResolution capability;
    ASSERT_TRUE(m_link->GetProjectorCapability(capability, &m_record, result));
    EXPECT_EQ(capability.width, 1280u);  // the WXGA default
    EXPECT_EQ(capability.height, 800u);
    EXPECT_EQ(capability.model, "");
    int width = -1;
    int height = -1;
    ASSERT_TRUE(m_link->GetProjectorResolution(width, height, &m_record, result));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_TRUE(result.GetCodes().empty());
}

TEST(WinHttpPort, ParsesZeroToSixtyFiveThousand) {
    // Port starts at 1 so that reading 0 proves ParsePort wrote the value.
    std::uint16_t port = 1;
    EXPECT_TRUE(CWinHTTP::ParsePort(L"0", port));
    EXPECT_EQ(port, 0);  // the layer reads 0 as 80
    EXPECT_TRUE(CWinHTTP::ParsePort(L"65535", port));
    EXPECT_EQ(port, 65535);
    EXPECT_FALSE(CWinHTTP::ParsePort(L"", port));
    EXPECT_FALSE(CWinHTTP::ParsePort(L"65536", port));
}

// Stopping the fake right after starting it leaves a port nobody listens on, so the first HTTP
// send fails and only code 15 is reported.
TEST_F(ProjectionTest, RefusedPortFailsTheFirstSendWith15) {
    StartProjector();
    m_projector->Stop();
    CResult result;
    EXPECT_FALSE(m_link->Initialize(&m_record, result, false));
    EXPECT_EQ(result.GetCodes(), std::vector<int>{15});
}

// The second Initialize is refused with code 1 while the first stream is still open; result holds
// only that code because the successful open added none.
TEST_F(ProjectionTest, OpeningTwiceWithoutFinalizeIsRefused) {
    StartProjector();
    CResult result;
    ASSERT_TRUE(m_link->Initialize(&m_record, result, false));
    EXPECT_FALSE(m_link->Initialize(&m_record, result, false));
    EXPECT_EQ(result.GetCodes(), std::vector<int>{1});
    m_link->Finalize(result, true);
}

TEST_F(ProjectionTest, SilentProjectorFailsThePingWith48AndNoRequest) {
    DeadPeerNamespace ns;
    if (!ns.Ok())
        GTEST_SKIP() << "cannot create a network namespace here";
    StartProjector();
    m_record.SetIPAddress(L"10.77.0.2");
    CResult result;
    bool opened = true;
    ASSERT_TRUE(ns.RunInside([&] { opened = m_link->Initialize(&m_record, result, false); }));
    EXPECT_FALSE(opened);
    EXPECT_EQ(result.GetCodes(), std::vector<int>{48});
    EXPECT_TRUE(m_projector->RequestLines().empty());
}

// Setting an SSID makes this an ad hoc projector, whose ping keeps trying for the whole ten
// seconds: elapsed wall time is at least 10 s, and the nine or more 500 ms pauses between echoes
// are counted in m_slept.
TEST_F(ProjectionTest, AdHocProjectorIsPingedUntilTheDurationEnds) {
    DeadPeerNamespace ns;
    if (!ns.Ok())
        GTEST_SKIP() << "cannot create a network namespace here";
    m_record.SetIPAddress(L"10.77.0.2");
    m_record.SetPort(L"80");
    m_record.SetSSID(L"projector-net");
    // Each echo waits its 1 s time-out; the pauses between echoes are skipped here, so the
    // ten seconds of an ad hoc ping hold about ten echoes.
    CResult result;
    bool opened = true;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ns.RunInside([&] { opened = m_link->Initialize(&m_record, result, false); }));
    EXPECT_FALSE(opened);
    EXPECT_EQ(result.GetCodes(), std::vector<int>{48});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_GE(m_slept, std::chrono::milliseconds(9 * 500));
}

struct JobIdCase {
    std::string location;
    std::string id;
};

// In a child process: a namespace of its own whose ping range excludes everyone, a fake
// projector on its loopback, then the user "nobody" (no CAP_NET_RAW) opens a stream to it.
// Exit 0 when it opened, 77 when the namespace cannot be made, 2 when ICMP still opens.
[[noreturn]] void OpenWithoutIcmpAsNobody() {
    if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0)
        _exit(77);
    FILE* range = std::fopen("/proc/sys/net/ipv4/ping_group_range", "w");
    if (range == nullptr)
        _exit(77);
    const bool written = std::fputs("1 0", range) >= 0;
    if (std::fclose(range) != 0 || !written)
        _exit(77);
    // The fake listens on the namespace's loopback, which was brought up above.
    fake::FakeProjector projector;
    if (!projector.Start())
        _exit(3);
    // Supplementary groups are dropped before gid and uid, since after setuid the process can no
    // longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(77);
    int error = 0;
    // If ICMP still opens as nobody, the probe path below would not be exercised, so the child
    // exits 2 instead of passing.
    if (tavex::platform::icmp::IcmpEcho::Open(error))
        _exit(2);
    CProjectorImpl record;
    record.SetIPAddress(L"127.0.0.1");
    record.SetPort(std::to_wstring(projector.Port()));
    std::unique_ptr<CWinHTTPProjectionImpl> link(CWinHTTPProjectionImpl::Create());
    // A no-op sleep keeps any retry pauses from slowing the child.
    link->Client().SetSleepFunction([](std::chrono::milliseconds) {});
    CResult result;
    const bool opened = link->Initialize(&record, result, false);
    CResult closing;
    link->Finalize(closing, true);
    projector.Stop();
    // Exit code 0 needs an opened stream, no result codes and no protocol violations recorded by
    // the fake.
    _exit(opened && result.GetCodes().empty() && projector.Violations().empty() ? 0 : 4);
}

// The namespace and the change of user happen in a forked child so the test process keeps its own
// network and identity; the child leaves with _exit, never returning into the test runner.
TEST(WinHttpReachability, WithoutIcmpSocketsTheHttpPortIsProbed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a namespace and become another user";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        OpenWithoutIcmpAsNobody();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 77 from the child means the environment cannot build the setup, which is reported as a skip,
    // not a failure.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot make the namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: ICMP still opened, 3: no projector, 4: not opened";
}

// The id is taken from the last slash on: a full URL gives "/7", and "7 HTTP/1.1" gives "/1.1". No
// slash gives an empty id, as does any space, CR or LF, query, fragment or control character after
// it; letters, digits, "-", "_", "." and "~" pass.
TEST(WinHttpParsing, JobIdAcceptsOnlyUriPathCharacters) {
    for (const auto& c : std::vector<JobIdCase>{{"http://10.0.0.1/service/projection/7", "/7"},
                                                {"/service/projection/abc-1_2.3~", "/abc-1_2.3~"},
                                                {"7", ""},
                                                {"/service/projection/7 HTTP/1.1", "/1.1"},
                                                {"/service/projection/a b", ""},
                                                {"/service/projection/a\r\nX: 1", ""},
                                                {"/service/projection/7?x=1", ""},
                                                {"/service/projection/7#f", ""},
                                                {"/service/projection/\x01", ""},
                                                {"/", "/"}}) {
        EXPECT_EQ(CWinHTTP::ParseJobID(c.location), c.id) << c.location;
    }
}

// Only string members are returned: a number member, an array body or a malformed body gives "".
// For errors, the result "b" shows a later message replaces an earlier one, while the number entry
// and the object without a message are passed over; errors must be an array.
TEST(WinHttpParsing, JsonMembersAndErrorMessages) {
    EXPECT_EQ(CWinHTTP::GetJsonStringValue("{\"a\":\"x\",\"b\":1}", "a"), "x");
    EXPECT_EQ(CWinHTTP::GetJsonStringValue("{\"a\":\"x\",\"b\":1}", "b"), "");
    EXPECT_EQ(CWinHTTP::GetJsonStringValue("[\"a\"]", "a"), "");
    EXPECT_EQ(CWinHTTP::GetJsonStringValue("{bad", "a"), "");
    EXPECT_EQ(CWinHTTP::GetJsonErrorMessage(
                  "{\"errors\":[{\"message\":\"a\"},3,{\"message\":\"b\"},{\"x\":1}]}"),
              "b");
    EXPECT_EQ(CWinHTTP::GetJsonErrorMessage("{\"errors\":{\"message\":\"a\"}}"), "");
    EXPECT_EQ(CWinHTTP::GetJsonErrorMessage(""), "");
}

// A number beyond the range of a double makes the whole body unreadable, even where the requested
// member "a" or the error message is itself fine.
TEST(WinHttpParsing, NumbersOutsideTheRangeOfADoubleAreUnreadable) {
    for (const std::string body : {"1e999", "{\"resolution\":1e999}", "{\"a\":\"x\",\"n\":-1e400}",
                                   "{\"errors\":[{\"message\":\"exclusive_mode\",\"n\":1e999}]}"}) {
        EXPECT_EQ(CWinHTTP::GetJsonStringValue(body, "a"), "") << body;
        EXPECT_EQ(CWinHTTP::GetJsonErrorMessage(body), "") << body;
    }
}

}  // namespace
}  // namespace projection_test
