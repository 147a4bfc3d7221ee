// A process that holds a listening unix socket at argv[1] on its second thread after its first
// thread has ended, as a busy multi-threaded program can be while it is being killed. It holds
// argv[2] MiB of written memory, so that its end takes a while: the kernel frees the memory
// before it closes the files.
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<char> g_memory;

[[noreturn]] void Hold(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        std::_Exit(1);
    }
    for (;;) {
        ::pause();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    g_memory.assign(static_cast<std::size_t>(std::atoi(argv[2])) << 20, 1);
    std::thread(Hold, std::string(argv[1])).detach();
    ::pthread_exit(nullptr);
}
