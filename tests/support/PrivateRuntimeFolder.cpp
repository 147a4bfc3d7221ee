// Started without XDG_RUNTIME_DIR, Qt makes $TMPDIR/runtime-<user> and leaves it there. A test
// program built with this file gets a runtime folder of its own instead: made before main (so
// before any application object, and before a death test forks), given to what the program
// starts, and removed when the program ends.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() {
        const char* given = std::getenv("XDG_RUNTIME_DIR");
        if (given != nullptr && *given != '\0') {
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/skv-runtime-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {  // mode 0700, as the folder must have
            return;
        }
        m_path = pattern;
        m_owner = ::getpid();
        ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~PrivateRuntimeFolder() {
        // A forked child that ends through exit() leaves the folder to the program.
        if (!m_path.empty() && ::getpid() == m_owner) {
            std::error_code ec;
            std::filesystem::remove_all(m_path, ec);
        }
    }
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

private:
    std::string m_path;
    pid_t m_owner = 0;
};

const PrivateRuntimeFolder g_privateRuntimeFolder;

}  // namespace
