// beaconet_cli: shows a projector's PJLink status or sends one command through libbeaconet.
#include "beaconet/Beaconet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The PJLink port, used when the argument after the host is not all digits.
constexpr int kDefaultPort = 4352;
// Passed to PJLSetRecvTimeOut before connecting.
constexpr int kTimeOutSeconds = 5;

// Exit status 2 marks a usage error, apart from 1 for a connection or command failure.
int Usage() {
    std::fprintf(stderr,
                 "usage: beaconet_cli HOST [PORT] [status | on | off | input TN | mute TN]\n"
                 "  TN: type and number digits, as in 31. A projector that asks for a password\n"
                 "  gets the one in the environment variable BEACONET_PASSWORD.\n");
    return 2;
}

// A zero code prints nothing. This happens for the error and input lists when a query succeeds but
// returns no array.
void Report(const char* what, int32_t code) {
    if (code != 0) {
        std::printf("%-8s failed (code %d)\n", what, code);
    }
}

// Every query runs even when an earlier one fails, and each failure is reported under its own
// label; value is reused between queries. Input shows type and number side by side, so type 3
// number 1 prints 31. Mute prints two digits, with 0 shown as 00.
void ShowStatus() {
    int32_t value = 0;
    int32_t second = 0;
    int32_t code = PJLGetPowerStatus(&value);
    code == 0 ? (void)std::printf("%-8s %d\n", "power", value) : Report("power", code);
    code = PJLGetInput(&value, &second);
    code == 0 ? (void)std::printf("%-8s %d%d\n", "input", value, second) : Report("input", code);
    code = PJLGetMuteStatus(&value);
    code == 0 ? (void)std::printf("%-8s %02d\n", "mute", value) : Report("mute", code);
    code = PJLGetClss(&value);
    code == 0 ? (void)std::printf("%-8s %d\n", "class", value) : Report("class", code);

    int32_t* digits = nullptr;
    uint32_t length = 0;
    if (code = PJLGetErrorStatus(&digits, &length); code == 0 && digits != nullptr) {
        std::printf("%-8s", "errors");
        for (uint32_t i = 0; i < length; ++i) {
            std::printf(" %d", digits[i]);
        }
        std::printf("\n");
    } else {
        Report("errors", code);
    }
    PJLLampPair* lamps = nullptr;
    // Here value holds the lamp count, and each lamp prints its hours and whether it is on.
    if (code = PJLGetLampStatus(&lamps, &value); code == 0) {
        for (int32_t i = 0; i < value && lamps != nullptr; ++i) {
            std::printf("lamp %-3d %d hours, %s\n", i + 1, lamps[i].hours,
                        lamps[i].on ? "on" : "off");
        }
    } else {
        Report("lamps", code);
    }
    PJLInputPair* inputs = nullptr;
    int32_t count = 0;
    if (code = PJLGetAvailableInputList(&inputs, &count); code == 0 && inputs != nullptr) {
        std::printf("%-8s", "inputs");
        for (int32_t i = 0; i < count; ++i) {
            std::printf(" %d%d", inputs[i].type, inputs[i].number);
        }
        std::printf("\n");
    } else {
        Report("inputs", code);
    }
    // The four text queries share one signature, so one loop prints them all; a null text prints
    // as empty.
    const struct {
        const char* label;
        int32_t (*query)(char**);
    } texts[] = {
        {"name", PJLGetName}, {"maker", PJLGetInf1}, {"model", PJLGetInf2}, {"info", PJLGetInfo}};
    for (const auto& text : texts) {
        char* value = nullptr;
        code = text.query(&value);
        code == 0 ? (void)std::printf("%-8s %s\n", text.label, value ? value : "")
                  : Report(text.label, code);
    }
}

// Accepts exactly two decimal digits: "31" gives 3 and 1, while "3", "310" and "3a" fail.
bool TwoDigits(const char* text, int32_t& first, int32_t& second) {
    if (text == nullptr || std::strlen(text) != 2) {
        return false;
    }
    first = text[0] - '0';
    second = text[1] - '0';
    return first >= 0 && first <= 9 && second >= 0 && second <= 9;
}

// argv[1] is the host. An optional all-digit next argument is the port, followed by the command,
// which defaults to status, and its argument. A password in BEACONET_PASSWORD selects the password
// connect. A bad command or bad digits disconnects and shows usage. Status exits 0 even when its
// queries fail, because only the single commands set code.
int Run(int argc, char** argv) {
    const char* host = argv[1];
    int index = 2;
    int port = kDefaultPort;
    if (index < argc && std::strspn(argv[index], "0123456789") == std::strlen(argv[index])) {
        port = std::atoi(argv[index++]);
    }
    const std::string command = index < argc ? argv[index++] : "status";
    const char* argument = index < argc ? argv[index] : nullptr;

    PJLSetRecvTimeOut(kTimeOutSeconds);
    const char* password = std::getenv("BEACONET_PASSWORD");
    const int32_t connected =
        password != nullptr ? PJLConnectWithPassword(host, port, password) : PJLConnect(host, port);
    if (connected != 0) {
        std::fprintf(stderr, "beaconet_cli: cannot connect to %s:%d (code %d)\n", host, port,
                     connected);
        return 1;
    }
    int32_t code = 0;
    int32_t first = 0;
    int32_t second = 0;
    if (command == "status") {
        ShowStatus();
    } else if (command == "on" || command == "off") {
        code = PJLPower(command == "on" ? 1 : 0);
    } else if (command == "input" && TwoDigits(argument, first, second)) {
        code = PJLChangeInput(first, second);
    } else if (command == "mute" && TwoDigits(argument, first, second)) {
        code = PJLMute(first, second);
    } else {
        PJLDisconnect();
        return Usage();
    }
    PJLDisconnect();
    if (code != 0) {
        std::fprintf(stderr, "beaconet_cli: %s failed (code %d)\n", command.c_str(), code);
        return 1;
    }
    return 0;
}

}  // namespace

// No host, or --help, shows usage before any socket work. PJLInit must succeed before Run, and
// PJLDestroy follows Run whatever it returns.
int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        return Usage();
    }
    if (PJLInit() != 0) {
        std::fprintf(stderr, "beaconet_cli: no socket\n");
        return 1;
    }
    const int result = Run(argc, argv);
    PJLDestroy();
    return result;
}
