// Every export's request on the wire and the parsing of its reply.
#include "tests/beaconet/Session.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace beaconet_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A sentinel put into the outputs so a check can tell that a call left a value unwritten.
constexpr int32_t kUntouched = 777;

// The pointer outputs start at address 1, which is neither null nor a real object, so a check for
// nullptr shows that the library wrote the null. `count` starts at 0 because INST adds to the
// count it is given.
struct Results {
    int32_t first = kUntouched;
    int32_t second = kUntouched;
    PJLInputPair* inputs = reinterpret_cast<PJLInputPair*>(1);
    int32_t count = 0;
    int32_t* digits = reinterpret_cast<int32_t*>(1);
    uint32_t length = kUntouched;
    PJLLampPair* lamps = reinterpret_cast<PJLLampPair*>(1);
    char* text = reinterpret_cast<char*>(1);
};

// `request` holds the exact bytes expected on the wire. `replyValue` is placed after "=" in the
// projector's answer. `code` is the return value the call must give, and `check` inspects the
// outputs afterwards.
struct Row {
    std::string name;
    std::function<int32_t(Results&)> call;
    std::string request;  // empty: nothing may be sent
    std::string replyValue;
    int32_t code;
    std::function<void(const Results&)> check = [](const Results&) {};
};

// Lets the test framework print a row by its name rather than by dumping the struct's bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

std::vector<Row> SetterRows() {
    std::vector<Row> rows;
    using Unary = int32_t (*)(int32_t);
    const std::vector<std::pair<Unary, std::string>> upDown = {
        {PJLContrast, "TCON"},  {PJLBrightness, "TBRI"}, {PJLColor, "TCOL"},
        {PJLTint, "TTIN"},      {PJLSharpness, "TSHA"},  {PJLRLevel, "TRLV"},
        {PJLGLevel, "TGLV"},    {PJLBLevel, "TBLV"},     {PJLPhase, "TPHA"},
        {PJLFrequency, "TFRQ"}, {PJLHPosition, "THPO"},  {PJLVPosition, "TVPO"},
        {PJLClamp1, "TCL1"},    {PJLClamp2, "TCL2"},     {PJLEqualizer, "TEQU"},
        {PJLVolume, "TVOL"},    {PJLHKeystone, "THKS"},  {PJLVKeystone, "TVKS"},
        {PJLZoom, "TZOM"},      {PJLFocus, "TFCS"},
    };
    // Each up/down setter is called with -3, which must send "U", and with 0, which must send "D".
    for (const auto& [function, command] : upDown) {
        rows.push_back({command + "_Up", [f = function](Results&) { return f(-3); },
                        "%1" + command + " U\r", "OK", 0});
        rows.push_back({command + "_Down", [f = function](Results&) { return f(0); },
                        "%1" + command + " D\r", "OK", 0});
    }
    const std::vector<std::pair<Unary, std::string>> numbers = {
        {PJLNoiseReduction, "TNSR"},
        {PJLProjectionMode, "TPJM"},
        {PJLBlackboardMode, "TBBM"},
        {PJLPipPosition, "TPPP"},
        {PJLOsd, "TOSD"},
        {PJLFreeze, "TFRZ"},
        {PJLPip, "TPIP"},
        {PJLSplit, "TSPL"},
        {PJLSwap, "TSWP"},
    };
    // Numeric setters send 12 and -999 in decimal. A call with 10000 must return 2 and send
    // nothing.
    for (const auto& [function, command] : numbers) {
        rows.push_back({command + "_Number", [f = function](Results&) { return f(12); },
                        "%1" + command + " 12\r", "OK", 0});
        rows.push_back({command + "_Negative", [f = function](Results&) { return f(-999); },
                        "%1" + command + " -999\r", "OK", 0});
        rows.push_back({command + "_FiveDigitsRefused",
                        [f = function](Results&) { return f(10000); }, "", "", 2});
    }
    const std::vector<std::pair<Unary, std::string>> characters = {
        {PJLSetPictureMode, "TPIC"}, {PJLNtscMode, "TNTS"},  {PJLAuto, "TAUT"},
        {PJLScreenSize, "TSCS"},     {PJLLampPower, "TLPW"}, {PJLPipSize, "TPPS"},
        {PJLSplitSize, "TSPS"},      {PJLResize, "TRSZ"},
    };
    // Character setters send only the low byte: 0x100 + 'B' goes out as "B". A CR, which would end
    // the request early, must be refused with 2.
    for (const auto& [function, command] : characters) {
        rows.push_back({command + "_LowByte", [f = function](Results&) { return f(0x100 + 'B'); },
                        "%1" + command + " B\r", "OK", 0});
        rows.push_back(
            {command + "_CrRefused", [f = function](Results&) { return f('\r'); }, "", "", 2});
    }
    rows.push_back({"POWR_On", [](Results&) { return PJLPower(1); }, "%1POWR 1\r", "OK", 0});
    rows.push_back({"POWR_Off", [](Results&) { return PJLPower(0); }, "%1POWR 0\r", "OK", 0});
    rows.push_back({"POWR_TooLong", [](Results&) { return PJLPower(-1000); }, "", "", 2});
    // The input type and number are sent together as two digits: (3, 1) becomes "31". Number 0 and
    // (100, 100) must be refused without sending anything.
    rows.push_back(
        {"INPT_Change", [](Results&) { return PJLChangeInput(3, 1); }, "%1INPT 31\r", "OK", 0});
    rows.push_back({"INPT_NumberZero", [](Results&) { return PJLChangeInput(3, 0); }, "", "", 2});
    rows.push_back({"INPT_TooLong", [](Results&) { return PJLChangeInput(100, 100); }, "", "", 2});
    rows.push_back({"AVMT_Set", [](Results&) { return PJLMute(3, 1); }, "%1AVMT 31\r", "OK", 0});
    rows.push_back(
        {"TSBI_Text", [](Results&) { return PJLSubInput("RGB2"); }, "%1TSBI RGB2\r", "OK", 0});
    // "RGB22" is five characters and must be refused. "1\r%1" would end the request and start
    // another, and must be refused as well; so must a null pointer.
    rows.push_back({"TSBI_TooLong", [](Results&) { return PJLSubInput("RGB22"); }, "", "", 2});
    rows.push_back(
        {"TSBI_SecondCommand", [](Results&) { return PJLSubInput("1\r%1"); }, "", "", 2});
    rows.push_back({"TSBI_Null", [](Results&) { return PJLSubInput(nullptr); }, "", "", 2});
    return rows;
}

std::vector<Row> QueryRows() {
    std::vector<Row> rows;
    auto power = [](Results& r) { return PJLGetPowerStatus(&r.first); };
    rows.push_back({"POWR_Query", power, "%1POWR ?\r", "1", 0,
                    [](const Results& r) { EXPECT_EQ(r.first, 1); }});
    // An empty value returns 2 and an error value returns its digit (ERR3 gives 3); both leave the
    // output untouched.
    rows.push_back({"POWR_EmptyValue", power, "%1POWR ?\r", "", 2,
                    [](const Results& r) { EXPECT_EQ(r.first, kUntouched); }});
    rows.push_back({"POWR_Error", power, "%1POWR ?\r", "ERR3", 3,
                    [](const Results& r) { EXPECT_EQ(r.first, kUntouched); }});

    auto input = [](Results& r) { return PJLGetInput(&r.first, &r.second); };
    rows.push_back({"INPT_Query", input, "%1INPT ?\r", "31", 0, [](const Results& r) {
                        EXPECT_EQ(r.first, 3);
                        EXPECT_EQ(r.second, 1);
                    }});
    // The reply "30" carries input number 0. Both outputs become -1 and the call returns 2,
    // whereas the too-short "3" leaves `second` as it was.
    rows.push_back({"INPT_NumberZero", input, "%1INPT ?\r", "30", 2, [](const Results& r) {
                        EXPECT_EQ(r.first, -1);
                        EXPECT_EQ(r.second, -1);
                    }});
    rows.push_back({"INPT_ShortValue", input, "%1INPT ?\r", "3", 2,
                    [](const Results& r) { EXPECT_EQ(r.second, kUntouched); }});

    auto mute = [](Results& r) { return PJLGetMuteStatus(&r.first); };
    rows.push_back({"AVMT_Query", mute, "%1AVMT ?\r", "31", 0,
                    [](const Results& r) { EXPECT_EQ(r.first, 31); }});
    rows.push_back({"AVMT_ShortValue", mute, "%1AVMT ?\r", "3", 2,
                    [](const Results& r) { EXPECT_EQ(r.first, kUntouched); }});
    rows.push_back({"CLSS_Query", [](Results& r) { return PJLGetClss(&r.first); }, "%1CLSS ?\r",
                    "1", 0, [](const Results& r) { EXPECT_EQ(r.first, 1); }});

    auto inputs = [](Results& r) { return PJLGetAvailableInputList(&r.inputs, &r.count); };
    rows.push_back({"INST_Query", inputs, "%1INST ?\r", "11 12 31", 0, [](const Results& r) {
                        ASSERT_EQ(r.count, 3);
                        EXPECT_EQ(r.inputs[0].type, 1);
                        EXPECT_EQ(r.inputs[1].number, 2);
                        EXPECT_EQ(r.inputs[2].type, 3);
                        EXPECT_EQ(r.inputs[2].number, 1);
                    }});
    // The count is added to rather than set: starting at 5, a reply with two pairs gives 7.
    rows.push_back({"INST_CountIsAddedTo",
                    [](Results& r) {
                        r.count = 5;
                        return PJLGetAvailableInputList(&r.inputs, &r.count);
                    },
                    "%1INST ?\r", "11 12", 0, [](const Results& r) { EXPECT_EQ(r.count, 7); }});
    // Parsing stops at the three-character token "123". Only the first pair is kept and the call
    // returns 2.
    rows.push_back(
        {"INST_ThreeCharacterToken", inputs, "%1INST ?\r", "11 123 31", 2, [](const Results& r) {
             ASSERT_EQ(r.count, 1);
             EXPECT_EQ(r.inputs[0].number, 1);
         }});
    rows.push_back({"INST_Empty", inputs, "%1INST ?\r", "", 2,
                    [](const Results& r) { EXPECT_EQ(r.count, 0); }});
    // On an error reply the list pointer is set to null.
    rows.push_back({"INST_Error", inputs, "%1INST ?\r", "ERR4", 4,
                    [](const Results& r) { EXPECT_EQ(r.inputs, nullptr); }});
    // The longest value that fits the 104-byte buffer: 34 pairs and a cut-off token.
    std::string manyInputs;
    // The second digit cycles 1 to 9 through `i % 9`, giving tokens 11 to 19 over and over. 40
    // tokens and 39 blanks make 119 characters, more than the buffer the comment above names, so
    // only 34 pairs survive and the call returns 2.
    for (int i = 0; i < 40; ++i) {
        manyInputs += (i ? " " : "") + std::string("1") + char('1' + i % 9);
    }
    rows.push_back({"INST_CutToBuffer", inputs, "%1INST ?\r", manyInputs, 2,
                    [](const Results& r) { EXPECT_EQ(r.count, 34); }});

    auto errors = [](Results& r) { return PJLGetErrorStatus(&r.digits, &r.length); };
    // Each of the six reply characters becomes one int, so "012345" gives the digits 0 to 5.
    rows.push_back({"ERST_Query", errors, "%1ERST ?\r", "012345", 0, [](const Results& r) {
                        ASSERT_EQ(r.length, 6u);
                        for (int i = 0; i < 6; ++i) {
                            EXPECT_EQ(r.digits[i], i);
                        }
                    }});
    // An error reply sets the digit pointer to null but leaves the length unwritten.
    rows.push_back({"ERST_Error", errors, "%1ERST ?\r", "ERR1", 1, [](const Results& r) {
                        EXPECT_EQ(r.digits, nullptr);
                        EXPECT_EQ(r.length, static_cast<uint32_t>(kUntouched));
                    }});

    auto lamps = [](Results& r) { return PJLGetLampStatus(&r.lamps, &r.count); };
    rows.push_back({"LAMP_TwoPairs", lamps, "%1LAMP ?\r", "12345 1 678 0", 0, [](const Results& r) {
                        ASSERT_EQ(r.count, 2);
                        EXPECT_EQ(r.lamps[0].hours, 12345);
                        EXPECT_EQ(r.lamps[0].on, 1);
                        EXPECT_EQ(r.lamps[1].hours, 678);
                        EXPECT_EQ(r.lamps[1].on, 0);
                    }});
    // An odd number of values leaves the last lamp without a state; its `on` reads 0 and the call
    // still returns 0.
    rows.push_back(
        {"LAMP_MissingLastState", lamps, "%1LAMP ?\r", "1000 1 2000", 0, [](const Results& r) {
             ASSERT_EQ(r.count, 2);
             EXPECT_EQ(r.lamps[0].hours, 1000);
             EXPECT_EQ(r.lamps[0].on, 1);
             EXPECT_EQ(r.lamps[1].hours, 2000);
             EXPECT_EQ(r.lamps[1].on, 0);
         }});
    // An empty lamp reply returns 0 with a null list, unlike INST, where an empty reply returns 2.
    rows.push_back({"LAMP_Empty", lamps, "%1LAMP ?\r", "", 0, [](const Results& r) {
                        EXPECT_EQ(r.lamps, nullptr);
                        EXPECT_EQ(r.count, 0);
                    }});
    // Unlike INST, the count here is reset: a preset 9 becomes 0 on error.
    rows.push_back({"LAMP_Error",
                    [](Results& r) {
                        r.count = 9;
                        return PJLGetLampStatus(&r.lamps, &r.count);
                    },
                    "%1LAMP ?\r", "ERR3", 3,
                    [](const Results& r) {
                        EXPECT_EQ(r.lamps, nullptr);
                        EXPECT_EQ(r.count, 0);
                    }});

    using TextQuery = int32_t (*)(char**);
    const std::vector<std::pair<TextQuery, std::string>> texts = {
        {PJLGetName, "NAME"}, {PJLGetInf1, "INF1"}, {PJLGetInf2, "INF2"}, {PJLGetInfo, "INFO"}};
    for (const auto& [function, command] : texts) {
        rows.push_back({command + "_Query", [f = function](Results& r) { return f(&r.text); },
                        "%1" + command + " ?\r", "Hall 2 left", 0,
                        [](const Results& r) { EXPECT_STREQ(r.text, "Hall 2 left"); }});
        rows.push_back({command + "_Error", [f = function](Results& r) { return f(&r.text); },
                        "%1" + command + " ?\r", "ERR2", 2,
                        [](const Results& r) { EXPECT_EQ(r.text, nullptr); }});
    }
    // "TERRACE" contains the letters "ERR" but must still be read as a name, not as an error.
    rows.push_back({"NAME_HoldsErrLetters", [](Results& r) { return PJLGetName(&r.text); },
                    "%1NAME ?\r", "TERRACE", 0,
                    [](const Results& r) { EXPECT_STREQ(r.text, "TERRACE"); }});
    // A 200-character name comes back cut to its first 128 characters.
    rows.push_back(
        {"NAME_CutTo128", [](Results& r) { return PJLGetName(&r.text); }, "%1NAME ?\r",
         std::string(200, 'n'), 0,
         [](const Results& r) { EXPECT_EQ(std::string(r.text), std::string(128, 'n')); }});
    return rows;
}

class CommandTable : public Session, public ::testing::WithParamInterface<Row> {};

// Every row starts from a "PJLINK 0" greeting, which asks for no digest. When a request is
// expected, the script reads it and answers "%1" plus the command (characters 2 to 5 of the
// request), then "=" and the row's value.
TEST_P(CommandTable, SendsTheRequestAndParsesTheReply) {
    const Row& row = GetParam();
    Script script = {Send("PJLINK 0\r")};
    if (!row.request.empty()) {
        const std::string command = row.request.substr(2, 4);
        script.push_back(Receive());
        script.push_back(Send("%1" + command + "=" + row.replyValue + "\r"));
    }
    ScriptedProjector projector(script);
    ASSERT_EQ(PJLConnect(kLoopback, projector.Port()), 0);

    Results results;
    EXPECT_EQ(row.call(results), row.code);
    row.check(results);

    // The client must disconnect before Finish, because the thread keeps reading unscripted lines
    // until the client closes the connection.
    PJLDisconnect();
    projector.Finish();
    if (row.request.empty()) {
        EXPECT_THAT(projector.Requests(), IsEmpty());
    } else {
        EXPECT_THAT(projector.Requests(), ElementsAre(row.request));
    }
    EXPECT_THAT(projector.Violations(), IsEmpty());
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Setters, CommandTable, ::testing::ValuesIn(SetterRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Queries, CommandTable, ::testing::ValuesIn(QueryRows()), RowName);

// The error answers of the projector, as seen by any command.
TEST_F(Session, ErrorAnswersMapToTheirCodes) {
    // ERRZ is an unknown error letter and gives -1; "PJLINK ERRA" gives 10; a reply that is not an
    // answer at all gives -1.
    const std::vector<std::pair<std::string, int32_t>> answers = {
        {"%1POWR=ERR1\r", 1}, {"%1POWR=ERR2\r", 2},  {"%1POWR=ERR3\r", 3},
        {"%1POWR=ERR4\r", 4}, {"%1POWR=ERRZ\r", -1}, {"PJLINK ERRA\r", 10},
        {"%1POWR=OK\r", 0},   {"garbage\r", -1},     {"\r", -1},
    };
    // All nine answers are played on one connection, so each of the nine PJLPower calls below gets
    // the next answer in turn.
    Script script = {Send("PJLINK 0\r")};
    for (const auto& answer : answers) {
        script.push_back(Receive());
        script.push_back(Send(answer.first));
    }
    ScriptedProjector projector(script);
    ASSERT_EQ(PJLConnect(kLoopback, projector.Port()), 0);
    for (const auto& [answer, code] : answers) {
        EXPECT_EQ(PJLPower(1), code) << answer;
    }
    PJLDisconnect();
    projector.Finish();
    // One request per call, so even after a garbage reply the client still sends its next request.
    EXPECT_EQ(projector.Requests().size(), answers.size());
    EXPECT_THAT(projector.Violations(), IsEmpty());
}

// Each text query keeps only its latest result; LeakSanitizer reports a first one left behind.
TEST_F(Session, SecondNameQueryReplacesTheFirstResult) {
    // Nothing here disconnects explicitly. The projector is a local, so it is destroyed before
    // TearDown runs, and its destructor's stop flag ends the thread's read of the still-open
    // connection.
    ScriptedProjector projector(Script{Send("PJLINK 0\r"), Receive(), Send("%1NAME=FIRST\r"),
                                       Receive(), Send("%1INF1=MAKER\r"), Receive(),
                                       Send("%1NAME=SECOND\r")});
    ASSERT_EQ(PJLConnect(kLoopback, projector.Port()), 0);
    char* first = nullptr;
    char* maker = nullptr;
    char* second = nullptr;
    ASSERT_EQ(PJLGetName(&first), 0);
    EXPECT_STREQ(first, "FIRST");
    ASSERT_EQ(PJLGetInf1(&maker), 0);
    ASSERT_EQ(PJLGetName(&second), 0);
    EXPECT_STREQ(second, "SECOND");
    // The INF1 result must still hold "MAKER" after the second NAME query has replaced the first.
    EXPECT_STREQ(maker, "MAKER");  // another query's result is left alone
}

}  // namespace
}  // namespace beaconet_test
