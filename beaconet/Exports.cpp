// The exported C functions: thin wrappers over the connection and the request shapes.
#include "beaconet/Beaconet.h"

#include "beaconet/Commands.h"
#include "beaconet/Connection.h"
#include "beaconet/Parameter.h"
#include "beaconet/Reply.h"

using beaconet::CharacterParameter;
using beaconet::Guarded;
using beaconet::NumberParameter;
using beaconet::ResultCache;
using beaconet::SendCommand;
using beaconet::TheConnection;
using beaconet::UpDownParameter;

extern "C" {

// Connection management

int32_t PJLInit(void) {
    // Guarded turns any exception into -1; otherwise the result is Init's 0 or 1.
    return Guarded([] { return TheConnection().Init(); });
}

int32_t PJLSetRecvTimeOut(int32_t seconds) {
    // Not wrapped: the arithmetic throws nothing. The result is the stored milliseconds, e.g. 5
    // gives 5000.
    return TheConnection().SetReceiveTimeout(seconds);
}

int32_t PJLIsAuthorizationRequired(void) {
    // 0 or 1 as set by the last greeting, and 0 before any connect.
    return TheConnection().IsAuthorizationRequired();
}

int32_t PJLConnect(const char* host, int32_t port) {
    // host is passed on unchanged; a null or empty host is rejected in Socket::Connect.
    return Guarded([&] { return TheConnection().Connect(host, port); });
}

int32_t PJLConnectWithPassword(const char* host, int32_t port, const char* password) {
    // A null password or one longer than 32 characters gives kRefused before connecting.
    return Guarded([&] { return TheConnection().ConnectWithPassword(host, port, password); });
}

int32_t PJLDisconnect(void) {
    // Closes the socket only; cached results and the startup count stay until PJLDestroy. Returns
    // -1 when no socket is open.
    return TheConnection().Disconnect();
}

int32_t PJLDestroy(void) {
    // Returns -1 when called more often than PJLInit.
    return TheConnection().Destroy();
}

// Class 1 setters

int32_t PJLPower(int32_t on) {
    // NumberParameter refuses texts longer than four characters, e.g. 12345 or -1000, and
    // SendCommand then returns kRefused without sending.
    return Guarded([&] { return SendCommand("POWR", NumberParameter(on)); });
}

int32_t PJLChangeInput(int32_t type, int32_t number) {
    // An input number of 0 is refused before any parameter is built.
    if (number == 0) {
        return beaconet::kRefused;
    }
    // PairParameter joins both decimals, e.g. type 3 and number 1 give "31".
    return Guarded([&] { return SendCommand("INPT", beaconet::PairParameter(type, number)); });
}

int32_t PJLMute(int32_t type, int32_t on) {
    // e.g. type 3 with on 1 gives "31".
    return Guarded([&] { return SendCommand("AVMT", beaconet::PairParameter(type, on)); });
}

// Class 1 queries

int32_t PJLGetPowerStatus(int32_t* status) {
    // Only the first value digit is read, e.g. "1" gives 1.
    return Guarded([&] { return beaconet::GetDigits("POWR", 1, status); });
}

int32_t PJLGetInput(int32_t* type, int32_t* number) {
    return Guarded([&] { return beaconet::GetInput(type, number); });
}

int32_t PJLGetMuteStatus(int32_t* state) {
    // Both digits form one number, e.g. "31" gives 31.
    return Guarded([&] { return beaconet::GetDigits("AVMT", 2, state); });
}

int32_t PJLGetClss(int32_t* pjlinkClass) {
    // The first value digit, e.g. "1" gives 1.
    return Guarded([&] { return beaconet::GetDigits("CLSS", 1, pjlinkClass); });
}

int32_t PJLGetAvailableInputList(PJLInputPair** list, int32_t* count) {
    // The array lives in the library's cache and is replaced by the next call of this function or
    // freed by PJLDestroy.
    return Guarded([&] { return beaconet::GetInputList(list, count); });
}

int32_t PJLGetErrorStatus(int32_t** digits, uint32_t* length) {
    // *length is written only when the array was allocated.
    return Guarded([&] { return beaconet::GetErrorStatus(digits, length); });
}

int32_t PJLGetLampStatus(PJLLampPair** list, int32_t* count) {
    // *count is the number of array elements, including any that stay zero-filled.
    return Guarded([&] { return beaconet::GetLampStatus(list, count); });
}

int32_t PJLGetName(char** text) {
    // The text stays valid until the next PJLGetName call or PJLDestroy.
    return Guarded([&] { return beaconet::QueryText("NAME", ResultCache::kName, text); });
}

int32_t PJLGetInf1(char** text) {
    // Kept in its own cache slot, so it survives calls of the other text queries.
    return Guarded([&] { return beaconet::QueryText("INF1", ResultCache::kInf1, text); });
}

int32_t PJLGetInf2(char** text) {
    return Guarded([&] { return beaconet::QueryText("INF2", ResultCache::kInf2, text); });
}

int32_t PJLGetInfo(char** text) {
    return Guarded([&] { return beaconet::QueryText("INFO", ResultCache::kInfo, text); });
}

// Vendor commands with an up/down argument

int32_t PJLContrast(int32_t up) {
    // UpDownParameter gives "U" for any nonzero value and "D" for 0. It is never refused, and the
    // other up/down commands below work the same way.
    return Guarded([&] { return SendCommand("TCON", UpDownParameter(up)); });
}

int32_t PJLBrightness(int32_t up) {
    return Guarded([&] { return SendCommand("TBRI", UpDownParameter(up)); });
}

int32_t PJLColor(int32_t up) {
    return Guarded([&] { return SendCommand("TCOL", UpDownParameter(up)); });
}

int32_t PJLTint(int32_t up) {
    return Guarded([&] { return SendCommand("TTIN", UpDownParameter(up)); });
}

int32_t PJLSharpness(int32_t up) {
    return Guarded([&] { return SendCommand("TSHA", UpDownParameter(up)); });
}

int32_t PJLRLevel(int32_t up) {
    return Guarded([&] { return SendCommand("TRLV", UpDownParameter(up)); });
}

int32_t PJLGLevel(int32_t up) {
    return Guarded([&] { return SendCommand("TGLV", UpDownParameter(up)); });
}

int32_t PJLBLevel(int32_t up) {
    return Guarded([&] { return SendCommand("TBLV", UpDownParameter(up)); });
}

int32_t PJLPhase(int32_t up) {
    return Guarded([&] { return SendCommand("TPHA", UpDownParameter(up)); });
}

int32_t PJLFrequency(int32_t up) {
    return Guarded([&] { return SendCommand("TFRQ", UpDownParameter(up)); });
}

int32_t PJLHPosition(int32_t up) {
    return Guarded([&] { return SendCommand("THPO", UpDownParameter(up)); });
}

int32_t PJLVPosition(int32_t up) {
    return Guarded([&] { return SendCommand("TVPO", UpDownParameter(up)); });
}

int32_t PJLClamp1(int32_t up) {
    return Guarded([&] { return SendCommand("TCL1", UpDownParameter(up)); });
}

int32_t PJLClamp2(int32_t up) {
    return Guarded([&] { return SendCommand("TCL2", UpDownParameter(up)); });
}

int32_t PJLEqualizer(int32_t up) {
    return Guarded([&] { return SendCommand("TEQU", UpDownParameter(up)); });
}

int32_t PJLVolume(int32_t up) {
    return Guarded([&] { return SendCommand("TVOL", UpDownParameter(up)); });
}

int32_t PJLHKeystone(int32_t up) {
    return Guarded([&] { return SendCommand("THKS", UpDownParameter(up)); });
}

int32_t PJLVKeystone(int32_t up) {
    return Guarded([&] { return SendCommand("TVKS", UpDownParameter(up)); });
}

int32_t PJLZoom(int32_t up) {
    return Guarded([&] { return SendCommand("TZOM", UpDownParameter(up)); });
}

int32_t PJLFocus(int32_t up) {
    return Guarded([&] { return SendCommand("TFCS", UpDownParameter(up)); });
}

// Vendor commands with a number argument

int32_t PJLNoiseReduction(int32_t number) {
    // Numbers of more than four characters are refused with kRefused.
    return Guarded([&] { return SendCommand("TNSR", NumberParameter(number)); });
}

int32_t PJLProjectionMode(int32_t number) {
    return Guarded([&] { return SendCommand("TPJM", NumberParameter(number)); });
}

int32_t PJLBlackboardMode(int32_t number) {
    return Guarded([&] { return SendCommand("TBBM", NumberParameter(number)); });
}

int32_t PJLPipPosition(int32_t number) {
    return Guarded([&] { return SendCommand("TPPP", NumberParameter(number)); });
}

int32_t PJLOsd(int32_t number) {
    return Guarded([&] { return SendCommand("TOSD", NumberParameter(number)); });
}

int32_t PJLFreeze(int32_t number) {
    return Guarded([&] { return SendCommand("TFRZ", NumberParameter(number)); });
}

int32_t PJLPip(int32_t number) {
    return Guarded([&] { return SendCommand("TPIP", NumberParameter(number)); });
}

int32_t PJLSplit(int32_t number) {
    return Guarded([&] { return SendCommand("TSPL", NumberParameter(number)); });
}

int32_t PJLSwap(int32_t number) {
    return Guarded([&] { return SendCommand("TSWP", NumberParameter(number)); });
}

// Vendor commands with a character argument

int32_t PJLSetPictureMode(int32_t character) {
    // Only the low byte is sent, e.g. 0x141 sends 'A'; a control byte such as 0x0d is refused.
    return Guarded([&] { return SendCommand("TPIC", CharacterParameter(character)); });
}

int32_t PJLNtscMode(int32_t character) {
    return Guarded([&] { return SendCommand("TNTS", CharacterParameter(character)); });
}

int32_t PJLAuto(int32_t character) {
    return Guarded([&] { return SendCommand("TAUT", CharacterParameter(character)); });
}

int32_t PJLScreenSize(int32_t character) {
    return Guarded([&] { return SendCommand("TSCS", CharacterParameter(character)); });
}

int32_t PJLLampPower(int32_t character) {
    return Guarded([&] { return SendCommand("TLPW", CharacterParameter(character)); });
}

int32_t PJLPipSize(int32_t character) {
    return Guarded([&] { return SendCommand("TPPS", CharacterParameter(character)); });
}

int32_t PJLSplitSize(int32_t character) {
    return Guarded([&] { return SendCommand("TSPS", CharacterParameter(character)); });
}

int32_t PJLResize(int32_t character) {
    return Guarded([&] { return SendCommand("TRSZ", CharacterParameter(character)); });
}

// Vendor command with a text argument

int32_t PJLSubInput(const char* text) {
    // A null text gives nullopt, which Transact refuses with kRefused. Any other text must be at
    // most four non-control characters.
    return Guarded([&] {
        return SendCommand("TSBI",
                           text == nullptr ? std::nullopt : beaconet::CheckedParameter(text));
    });
}

}  // extern "C"
