// Connecting, greetings, the password digest, time-outs, hang-ups and socket hygiene.
#include "tests/beaconet/Session.h"
#include "tests/support/DeadPeerNamespace.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace beaconet_test {
namespace {

using skvtest::DeadPeerNamespace;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The published PJLink class 1 example.
constexpr const char* kRandom = "498e4a67";
// Drives the library against scripted loopback projectors to check how a connect reads the
// greeting, how the password digest is prefixed to requests, and how time-outs, hang-ups, refusals
// and signals turn into return codes. Most tests use the Session fixture, while the
// BeaconetSockets, BeaconetConnect, BeaconetTimeOut and BeaconetLifecycle tests call PJLInit and
// PJLDestroy themselves. Each ScriptedProjector plays its Script in order and records what it
// received, so a test calls Finish only after PJLDisconnect and then inspects Requests, Violations
// or Connections.
constexpr const char* kPassword = "JBMIAProjectorLink";
constexpr const char* kDigest = "5d8409bc1c3fa39749434aa3a5c38682";
// MD5 of nothing: no random number, no password.
constexpr const char* kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

// Sentinel that no reply parser would produce, so a test can tell that a failed call left its
// output untouched.
constexpr int32_t kUnset = 777;

// For example AuthGreeting("498e4a67") gives "PJLINK 1 498e4a67\r", the greeting of a projector
// that asks for authentication.
std::string AuthGreeting(const std::string& random) {
    return "PJLINK 1 " + random + "\r";
}

// Binds to port 0 so the kernel picks an unused loopback port, reads that port back and closes the
// socket, leaving a port where nothing listens and a connect is refused.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct GreetingCase {
    std::string name;
    // Steps the projector plays on the one connection the case makes.
    Script script;
    // True connects through PJLConnectWithPassword with kPassword, false through PJLConnect.
    bool withPassword;
    // Expected connect result: 0 success, -1 failure, or the error number an ERR greeting maps to.
    int32_t code;
    int32_t authorization;  // -1: not checked
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const GreetingCase& c, std::ostream* out) {
    *out << c.name;
}

class Greeting : public Session, public ::testing::WithParamInterface<GreetingCase> {};

// Connecting only reads the greeting, so after disconnecting the projector must have received no
// request at all.
TEST_P(Greeting, GivesTheCodeAndAuthenticationFlag) {
    const GreetingCase& c = GetParam();
    ScriptedProjector projector(c.script);
    const int32_t code = c.withPassword
                             ? PJLConnectWithPassword(kLoopback, projector.Port(), kPassword)
                             : PJLConnect(kLoopback, projector.Port());
    EXPECT_EQ(code, c.code);
    if (c.authorization >= 0) {
        EXPECT_EQ(PJLIsAuthorizationRequired(), c.authorization);
    }
    PJLDisconnect();
    projector.Finish();
    EXPECT_THAT(projector.Requests(), IsEmpty());
}

// Without a password, both "PJLINK 0" and "%1 0" greetings count as open; with a password, a
// greeting lacking the blank, the random number or the line end fails with -1, while ERRA and ERR3
// greetings give 10 and 3.
INSTANTIATE_TEST_SUITE_P(
    Connect, Greeting,
    ::testing::Values(
        GreetingCase{"Open", {Send("PJLINK 0\r")}, false, 0, 0},
        GreetingCase{"Authenticated", {Send(AuthGreeting(kRandom))}, false, 0, 1},
        GreetingCase{"PercentGreeting", {Send("%1 0\r")}, false, 0, 0},
        GreetingCase{"NotPjlink", {Send("HELLO 0\r")}, false, -1, -1},
        GreetingCase{"ClosedAtOnce", {HangUp()}, false, -1, -1},
        GreetingCase{"HungUpMidLine", {Send("PJLINK 0"), HangUp()}, false, -1, -1},
        GreetingCase{"PasswordOpen", {Send("PJLINK 0\r")}, true, 0, 0},
        GreetingCase{"PasswordAuthenticated", {Send(AuthGreeting(kRandom))}, true, 0, 1},
        GreetingCase{"PasswordNothingBehindBlank", {Send("PJLINK \r")}, true, -1, -1},
        GreetingCase{"PasswordNoBlank", {Send("PJLINK\r")}, true, -1, -1},
        GreetingCase{"PasswordNoRandom", {Send("PJLINK 1\r")}, true, -1, -1},
        GreetingCase{"PasswordEmptyRandom", {Send("PJLINK 1 \r")}, true, -1, -1},
        GreetingCase{"PasswordErra", {Send("PJLINK ERRA\r")}, true, 10, -1},
        GreetingCase{"PasswordErr3", {Send("PJLINK ERR3\r")}, true, 3, -1},
        GreetingCase{"PasswordClosedAtOnce", {HangUp()}, true, -1, -1},
        GreetingCase{
            "PasswordLongGreeting", {Send("PJLINK 0 " + std::string(5000, 'x'))}, true, -1, -1}),
    [](const ::testing::TestParamInfo<GreetingCase>& info) { return info.param.name; });

TEST_F(Session, DigestOfThePublishedExampleIsSentOnce) {
    // Two requests are scripted so the digest can be seen on the first and absent from the second.
    ScriptedProjector projector(Script{Send(AuthGreeting(kRandom)), Receive(), Send("%1POWR=OK\r"),
                                       Receive(), Send("%1POWR=1\r")});
    ASSERT_EQ(PJLConnectWithPassword(kLoopback, projector.Port(), kPassword), 0);
    EXPECT_EQ(PJLIsAuthorizationRequired(), 1);
    EXPECT_EQ(PJLPower(1), 0);
    int32_t status = 0;
    EXPECT_EQ(PJLGetPowerStatus(&status), 0);
    EXPECT_EQ(status, 1);
    PJLDisconnect();
    projector.Finish();
    // The digest is prefixed to the first request only, once "%1POWR=OK" has answered it.
    EXPECT_THAT(projector.Requests(),
                ElementsAre(std::string(kDigest) + "%1POWR 1\r", "%1POWR ?\r"));
    EXPECT_THAT(projector.Violations(), IsEmpty());
}

// Until a request is answered without an error, each request carries the digest.
TEST_F(Session, RejectedFirstRequestKeepsTheDigest) {
    // An ERRA answer to the digest request gives 10, an ERR3 answer gives 3; each pair gets a
    // fresh projector.
    const std::vector<std::pair<std::string, int32_t>> rejections = {{"PJLINK ERRA\r", 10},
                                                                     {"%1POWR=ERR3\r", 3}};
    for (const auto& [answer, code] : rejections) {
        ScriptedProjector projector(Script{Send(AuthGreeting(kRandom)), Receive(), Send(answer),
                                           Receive(), Send("%1POWR=OK\r"), Receive(),
                                           Send("%1POWR=OK\r")});
        ASSERT_EQ(PJLConnectWithPassword(kLoopback, projector.Port(), kPassword), 0);
        EXPECT_EQ(PJLPower(1), code) << answer;
        EXPECT_EQ(PJLPower(1), 0);
        EXPECT_EQ(PJLPower(0), 0);
        PJLDisconnect();
        projector.Finish();
        const std::string withDigest = std::string(kDigest) + "%1POWR 1\r";
        // The rejected first request and its retry both carry the digest; only after the retry is
        // answered OK does the third request go out bare.
        EXPECT_THAT(projector.Requests(), ElementsAre(withDigest, withDigest, "%1POWR 0\r"));
        EXPECT_THAT(projector.Violations(), IsEmpty());
    }
}

TEST_F(Session, PasswordsOver32CharactersAreRefusedBeforeConnecting) {
    ScriptedProjector projector(
        Script{Send(AuthGreeting(kRandom)), Receive(), Send("%1POWR=OK\r")});
    // Both the 33-character password and the null one return 2 without opening a connection, as
    // Connections() == 0 shows below.
    EXPECT_EQ(PJLConnectWithPassword(kLoopback, projector.Port(), std::string(33, 'p').c_str()), 2);
    EXPECT_EQ(PJLConnectWithPassword(kLoopback, projector.Port(), nullptr), 2);
    EXPECT_EQ(projector.Connections(), 0);

    const std::string longest(32, 'p');
    ASSERT_EQ(PJLConnectWithPassword(kLoopback, projector.Port(), longest.c_str()), 0);
    EXPECT_EQ(PJLPower(1), 0);
    PJLDisconnect();
    projector.Finish();
    ASSERT_EQ(projector.Requests().size(), 1u);
    // A 32-character password still yields a 32-character hex digest, so the request is 32 + 9
    // bytes, the 9 being "%1POWR 1\r".
    EXPECT_EQ(projector.Requests()[0].size(), 32u + 9u);
}

// A plain connect must not reuse the random number and password of an earlier connection.
TEST_F(Session, ConnectForgetsTheEarlierPassword) {
    ScriptedProjector first(Script{Send(AuthGreeting(kRandom)), Receive(), Send("%1POWR=OK\r")});
    ASSERT_EQ(PJLConnectWithPassword(kLoopback, first.Port(), kPassword), 0);
    EXPECT_EQ(PJLPower(1), 0);
    PJLDisconnect();
    first.Finish();

    ScriptedProjector second(
        Script{Send(AuthGreeting("12345678")), Receive(), Send("PJLINK ERRA\r")});
    ASSERT_EQ(PJLConnect(kLoopback, second.Port()), 0);
    EXPECT_EQ(PJLIsAuthorizationRequired(), 1);
    EXPECT_EQ(PJLPower(1), 10);
    PJLDisconnect();
    second.Finish();
    // The projector asked for authentication, so even a plain connect prefixes a digest, and it is
    // the empty digest, built from neither the earlier random number nor the earlier password; the
    // ERRA answer makes PJLPower return 10.
    EXPECT_THAT(second.Requests(), ElementsAre(std::string(kEmptyDigest) + "%1POWR 1\r"));
}

TEST(BeaconetSockets, ConnectCyclesLeaveNoDescriptorOpen) {
    // One script per connection, so the projector accepts exactly 100 connections.
    std::vector<Script> scripts(100, Script{Send("PJLINK 0\r")});
    ScriptedProjector projector(scripts);
    // Counted after the projector is set up, so only descriptors the library leaves open would
    // change the count.
    const long before = OpenFdCount();
    ASSERT_EQ(PJLInit(), 0);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(PJLConnect(kLoopback, projector.Port()), 0) << "cycle " << i;
        ASSERT_EQ(PJLDisconnect(), 0);
    }
    projector.Finish();
    EXPECT_EQ(projector.Connections(), 100);
    EXPECT_EQ(OpenFdCount(), before);
    EXPECT_EQ(PJLDisconnect(), -1);  // nothing left to close
    EXPECT_EQ(PJLDestroy(), 0);
}

// Connecting again without PJLDisconnect must close the first socket itself.
TEST(BeaconetSockets, SecondConnectClosesTheFirstConnection) {
    ScriptedProjector first(Script{Send("PJLINK 0\r")});
    ScriptedProjector second(Script{Send("PJLINK 0\r")});
    // Counted after both projectors exist, so the comparison covers only the library's own
    // sockets.
    const long before = OpenFdCount();
    ASSERT_EQ(PJLInit(), 0);
    ASSERT_EQ(PJLConnect(kLoopback, first.Port()), 0);
    ASSERT_EQ(PJLConnect(kLoopback, second.Port()), 0);
    first.Finish();  // returns once the library closed its end
    EXPECT_EQ(PJLDisconnect(), 0);
    second.Finish();
    EXPECT_EQ(OpenFdCount(), before);
    EXPECT_EQ(PJLDestroy(), 0);
}

TEST_F(Session, HangUpMidLineFailsWithoutKillingTheCaller) {
    // Default SIGPIPE disposition kills the process on a write to a closed socket, so the loop
    // below only survives if the library keeps its sends from raising the signal.
    std::signal(SIGPIPE, SIG_DFL);
    // The reply has no "\r" before the hang-up, so it never becomes a complete line.
    ScriptedProjector projector(Script{Send("PJLINK 0\r"), Receive(), Send("%1POWR=1"), HangUp()});
    ASSERT_EQ(PJLConnect(kLoopback, projector.Port()), 0);
    int32_t status = kUnset;
    EXPECT_EQ(PJLGetPowerStatus(&status), -1);
    // A failed status query must not write to the caller's variable.
    EXPECT_EQ(status, kUnset);
    projector.Finish();
    // Writing to the closed connection must neither raise SIGPIPE nor pass for success.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PJLPower(1), -1);
    }
}

TEST_F(Session, ReplyLineWithoutEndIsCut) {
    // The 20000-character name does end in "\r", but the library must refuse the line for its
    // length rather than return it.
    ScriptedProjector projector(
        Script{Send("PJLINK 0\r"), Receive(), Send("%1NAME=" + std::string(20000, 'n') + "\r")});
    ASSERT_EQ(PJLConnect(kLoopback, projector.Port()), 0);
    char* name = nullptr;
    EXPECT_EQ(PJLGetName(&name), -1);
    // On failure the caller's pointer stays null, so there is nothing to free.
    EXPECT_EQ(name, nullptr);
}

// Requests fail with -1 both before any connect and after disconnecting, and a second disconnect
// also returns -1.
TEST_F(Session, RequestsWithoutConnectionFail) {
    EXPECT_EQ(PJLPower(1), -1);
    ScriptedProjector projector(Script{Send("PJLINK 0\r")});
    ASSERT_EQ(PJLConnect(kLoopback, projector.Port()), 0);
    EXPECT_EQ(PJLDisconnect(), 0);
    EXPECT_EQ(PJLPower(1), -1);
    EXPECT_EQ(PJLDisconnect(), -1);
}

TEST_F(Session, RefusedConnectionGivesTheSocketError) {
    // Nothing listens on the free port, so both connect calls return 10061, the Winsock number for
    // ECONNREFUSED.
    EXPECT_EQ(PJLConnect(kLoopback, FreeLoopbackPort()), 10061);
    EXPECT_EQ(PJLConnectWithPassword(kLoopback, FreeLoopbackPort(), kPassword), 10061);
    // 70000 is above 65535, the largest TCP port, and gives 10022 rather than the refusal code.
    EXPECT_EQ(PJLConnect(kLoopback, 70000), 10022);
}

// A signal that the calling program catches (its handler installed without SA_RESTART) while
// the connection is still being made ends the wait inside connect, not the connection.
TEST_F(Session, SignalCaughtWhileConnectingDoesNotFailTheConnect) {
    struct sigaction action {};
    // A captureless lambda converts to a plain handler; the zero-initialised sa_flags leave
    // SA_RESTART out.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    // The previous action is kept so the handler can be put back at the end.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    // A listener whose queue is full: the library's connection waits until room is made.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Backlog 0 together with the filler connection below leaves no room for the library's
    // connection to complete.
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Keeps the thread from signalling before the caller is about to call PJLConnect.
    std::atomic<bool> connecting{false};
    // pthread_kill targets this thread, the one blocked in connect, rather than whichever thread
    // the kernel picks.
    const pthread_t caller = ::pthread_self();
    std::thread projector([&] {
        while (!connecting)
            std::this_thread::yield();
        // Five signals 100 ms apart interrupt the connect wait about half a second before any room
        // is made.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::pthread_kill(caller, SIGUSR1);
        }
        // Accepting the filler's queued connection frees the slot, so the library's pending
        // connection can complete.
        const int first = ::accept(listener, nullptr, nullptr);  // makes room
        // A connection given up by the library never arrives.
        pollfd arrival{listener, POLLIN, 0};
        // Waits up to 5 seconds for the library's connection; if the library returned on the
        // interruption, nothing arrives and the thread gives up.
        if (::poll(&arrival, 1, 5000) != 1) {
            ::close(first);
            return;
        }
        const int ours = ::accept(listener, nullptr, nullptr);
        ::send(ours, "PJLINK 0\r", 9, MSG_NOSIGNAL);
        char sink[64];
        // Drains until recv returns 0, which happens when PJLDisconnect closes the library's end.
        while (::recv(ours, sink, sizeof sink, 0) > 0) {
        }
        ::close(ours);
        ::close(first);
    });
    connecting = true;
    EXPECT_EQ(PJLConnect(kLoopback, ntohs(address.sin_port)), 0);
    PJLDisconnect();
    // Joined only after PJLDisconnect, because until then the thread is still in its recv loop.
    projector.join();
    ::close(filler);
    ::close(listener);
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(Session, SilentProjectorTimesOut) {
    // The time-out is given in seconds and returned in milliseconds.
    EXPECT_EQ(PJLSetRecvTimeOut(1), 1000);
    ScriptedProjector projector(Script{Send("PJLINK 0\r"), Silence()});
    ASSERT_EQ(PJLConnect(kLoopback, projector.Port()), 0);
    EXPECT_EQ(PJLPower(1), -1);
    PJLDisconnect();
    projector.Finish();
    // The request is still sent and recorded; only the reply never comes, so PJLPower fails after
    // the one-second wait.
    EXPECT_THAT(projector.Requests(), ElementsAre("%1POWR 1\r"));
}

// In a child process, inside the namespace: the connect's result code, or 99 when the
// namespace could not be entered. An alarm ends a connect that blocks far too long.
[[noreturn]] void ConnectInside(const DeadPeerNamespace& ns, int timeoutSeconds) {
    // SIGALRM's default action kills the child, so the parent sees a signal death instead of an
    // exit.
    alarm(60);
    // Stays 99 when RunInside never runs the lambda.
    int code = 99;
    ns.RunInside([&] {
        PJLInit();
        PJLSetRecvTimeOut(timeoutSeconds);
        // 4352 is the port whose SYNs the firewall rule drops.
        code = PJLConnect(kLoopback, 4352);
        PJLDestroy();
    });
    // _exit keeps the forked child from running the test framework's exit handlers; 0 means the
    // connect returned 10060.
    _exit(code == 10060 ? 0 : (code == 99 ? 99 : 1));
}

TEST(BeaconetConnect, DroppedSynGivesTheTimeOutCodeWithinTheTimeOut) {
    DeadPeerNamespace ns;
    if (!ns.Ok())
        GTEST_SKIP() << "cannot create a network namespace here";
    // The namespace's firewall drops every SYN to the PJLink port, so nothing answers.
    ASSERT_EQ(ns.Exec("nft add table inet skv"), 0);
    ASSERT_EQ(ns.Exec("nft add chain inet skv in '{ type filter hook input priority 0; }'"), 0);
    ASSERT_EQ(ns.Exec("nft add rule inet skv in tcp dport 4352 tcp flags syn drop"), 0);
    // The namespace entry and the alarm are confined to a child process, so the test runner itself
    // is never moved or killed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ConnectInside(ns, 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The parent only checks that the child exited before the 60-second alarm, with 10060 as the
    // code.
    ASSERT_TRUE(WIFEXITED(status)) << "the connect blocked until the alarm";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another code than 10060, 99: no namespace";
}

// A time-out of 0 applies nothing: the earlier time-out stays on the socket.
TEST_F(Session, ZeroTimeOutKeepsTheEarlierOne) {
    // A one-second time-out is in place before connecting, so it lands on the new socket.
    PJLSetRecvTimeOut(1);
    ScriptedProjector projector(
        Script{Send("PJLINK 0\r"), Receive(), Send("%1POWR=OK\r"), Silence()});
    ASSERT_EQ(PJLConnect(kLoopback, projector.Port()), 0);
    EXPECT_EQ(PJLPower(1), 0);
    EXPECT_EQ(PJLSetRecvTimeOut(0), 0);
    // The silent projector never answers; had 0 removed the time-out, this call would block
    // forever instead of failing with -1 after one second.
    EXPECT_EQ(PJLPower(0), -1);
}

TEST(BeaconetTimeOut, SecondsAreStoredAsMilliseconds) {
    EXPECT_EQ(PJLSetRecvTimeOut(30), 30000);
    EXPECT_EQ(PJLSetRecvTimeOut(-2), -2000);
    // 3000000 seconds is 3000000000 ms, above INT32_MAX, so the stored value is clamped to
    // 2147483647.
    EXPECT_EQ(PJLSetRecvTimeOut(3000000), 2147483647);
    EXPECT_EQ(PJLSetRecvTimeOut(0), 0);
}

TEST(BeaconetLifecycle, DestroyMatchesInit) {
    ASSERT_EQ(PJLInit(), 0);
    EXPECT_EQ(PJLDestroy(), 0);
    // A second destroy without a matching init returns -1.
    EXPECT_EQ(PJLDestroy(), -1);
}

}  // namespace
}  // namespace beaconet_test
