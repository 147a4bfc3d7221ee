// The shape of the deliverable: exactly the 59 functions exported, the header in ordinal order.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Checks the shape of the built library and its header: the dynamic symbol table holds exactly the
// names in kExports in that order, dlopen resolves each of them while an internal C++ symbol stays
// hidden, and the header declares the same names in the same order. The header's comment above
// PJLGetAvailableInputList must also warn that the count is added to. BEACONET_LIBRARY and
// BEACONET_HEADER supply the paths the tests read.
extern "C" int BeaconetHeaderPairBytes(void);

namespace {

// Ordinal order: 1 PJLAuto .. 59 PJLZoom.
const std::vector<std::string> kExports = {
    "PJLAuto",
    "PJLBLevel",
    "PJLBlackboardMode",
    "PJLBrightness",
    "PJLChangeInput",
    "PJLClamp1",
    "PJLClamp2",
    "PJLColor",
    "PJLConnect",
    "PJLConnectWithPassword",
    "PJLContrast",
    "PJLDestroy",
    "PJLDisconnect",
    "PJLEqualizer",
    "PJLFocus",
    "PJLFreeze",
    "PJLFrequency",
    "PJLGLevel",
    "PJLGetAvailableInputList",
    "PJLGetClss",
    "PJLGetErrorStatus",
    "PJLGetInf1",
    "PJLGetInf2",
    "PJLGetInfo",
    "PJLGetInput",
    "PJLGetLampStatus",
    "PJLGetMuteStatus",
    "PJLGetName",
    "PJLGetPowerStatus",
    "PJLHKeystone",
    "PJLHPosition",
    "PJLInit",
    "PJLIsAuthorizationRequired",
    "PJLLampPower",
    "PJLMute",
    "PJLNoiseReduction",
    "PJLNtscMode",
    "PJLOsd",
    "PJLPhase",
    "PJLPip",
    "PJLPipPosition",
    "PJLPipSize",
    "PJLPower",
    "PJLProjectionMode",
    "PJLRLevel",
    "PJLResize",
    "PJLScreenSize",
    "PJLSetPictureMode",
    "PJLSetRecvTimeOut",
    "PJLSharpness",
    "PJLSplit",
    "PJLSplitSize",
    "PJLSubInput",
    "PJLSwap",
    "PJLTint",
    "PJLVKeystone",
    "PJLVPosition",
    "PJLVolume",
    "PJLZoom",
};

// Deleter for unique_ptr, so pclose runs on every return from DefinedDynamicSymbols, the early one
// included.
struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

// The path goes in single quotes so a path with spaces reaches nm as one argument; if popen fails
// the empty list makes the comparison fail.
std::vector<std::string> DefinedDynamicSymbols(const std::string& library) {
    const std::string command = "nm -D --defined-only '" + library + "'";
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    std::vector<std::string> names;
    if (!pipe) {
        return names;
    }
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), pipe.get()) != nullptr) {
        std::istringstream fields(line.data());
        std::string address, type, name;
        // nm prints each symbol as address, type letter, name, so the name is the third field.
        fields >> address >> type >> name;
        names.push_back(name);
    }
    return names;
}

// The whole list is compared at once, so an extra, missing or misordered symbol fails the test.
TEST(BeaconetExports, NmListsExactlyTheFunctionsInOrdinalOrder) {
    // nm sorts by name in byte order, which is also the ordinal order.
    EXPECT_EQ(DefinedDynamicSymbols(BEACONET_LIBRARY), kExports);
}

TEST(BeaconetExports, DlopenResolvesEveryFunction) {
    // RTLD_NOW resolves every reference at load, so an unresolved dependency fails here rather
    // than at a later call.
    void* library = dlopen(BEACONET_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : kExports) {
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    }
    // Only the C functions may be exported; this internal C++ symbol must not resolve.
    EXPECT_EQ(dlsym(library, "_ZN8beaconet13TheConnectionEv"), nullptr);
    dlclose(library);
}

TEST(BeaconetExports, HeaderDeclaresTheFunctionsInOrdinalOrderAndCompilesAsC) {
    std::ifstream header(BEACONET_HEADER);
    ASSERT_TRUE(header);
    const std::string text{std::istreambuf_iterator<char>(header), {}};
    // Captures the name between "int32_t " and "(" for each declaration, in the order it appears
    // in the text.
    const std::regex declaration(R"(int32_t (PJL\w+)\()");
    std::vector<std::string> declared;
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), stop; it != stop; ++it) {
        declared.push_back((*it)[1]);
    }
    EXPECT_EQ(declared, kExports);
    EXPECT_EQ(BeaconetHeaderPairBytes(), 16);
}

// The input list adds to the caller's count: the header must tell callers to start it at 0.
TEST(BeaconetExports, HeaderSaysTheInputCountIsAddedTo) {
    std::ifstream header(BEACONET_HEADER);
    ASSERT_TRUE(header);
    const std::string text{std::istreambuf_iterator<char>(header), {}};
    const std::size_t declaration = text.find("int32_t PJLGetAvailableInputList(");
    ASSERT_NE(declaration, std::string::npos);
    // The nearest comment end before the declaration, and then the start of that same comment.
    const std::size_t commentEnd = text.rfind("*/", declaration);
    const std::size_t commentStart = text.rfind("/*", commentEnd);
    ASSERT_NE(commentStart, std::string::npos);
    // The comment right above the declaration.
    EXPECT_EQ(text.find_first_not_of(" \n", commentEnd + 2), declaration);
    const std::string comment = text.substr(commentStart, commentEnd - commentStart);
    EXPECT_NE(comment.find("ADDS"), std::string::npos) << comment;
    EXPECT_NE(comment.find("*count to 0"), std::string::npos) << comment;
}

}  // namespace
