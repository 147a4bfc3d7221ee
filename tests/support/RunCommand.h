#pragma once
// Running another program from a test: through the shell, or from an argument vector.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace skvtest {

// Runs a shell command and returns what it wrote to standard output.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    pclose(pipe);
    return out;
}

struct CommandOutput {
    int exitCode = -1;    // -1 unless the program ran to its end and exited
    std::string output;   // standard output
    std::string errors;   // standard error
    std::string failure;  // why exitCode is -1: not started, a signal, the time limit, no wait
};

// How long RunProgram lets a program run unless the caller says otherwise.
inline constexpr std::chrono::milliseconds kRunProgramTimeLimit{120000};

// Runs argv[0] (searched on PATH, no shell) in a process group of its own and collects what it
// prints until it exits and its output is closed; `input`, when given, is the file it reads as
// standard input. Past `timeLimit` the whole group is killed and exitCode is -1.
CommandOutput RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
                         std::chrono::milliseconds timeLimit = kRunProgramTimeLimit);

// The argument vector as posix_spawn takes it; the pointers live as long as argv.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv);

}  // namespace skvtest
