#pragma once
// Running another program from a test: through the shell, or from an argument vector.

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
    int exitCode = -1;   // -1 when it could not start or ended by a signal
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs argv[0] (searched on PATH, no shell) to its end and collects what it prints; `input`,
// when given, is the file it reads as standard input.
CommandOutput RunProgram(const std::vector<std::string>& argv, const std::string& input = {});

// The argument vector as posix_spawn takes it; the pointers live as long as argv.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv);

}  // namespace skvtest
