#include "platform/fd/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/TempFiles.h"
#include "tests/support/WriteBehindFs.h"

namespace platform::fd {
namespace {

// True while the number names an open descriptor of this process.
bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// A descriptor of the process's own, for tests that only count closes.
int FreshDescriptor() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(UniqueFd, CloseReportsAWriteThatFailsOnlyWhenTheFileIsClosed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounts need root";
    }
    if (!std::filesystem::exists("/dev/fuse")) {
        GTEST_SKIP() << "no /dev/fuse";
    }
    struct Case {
        const char* name;
        bool storeFull;
        int closeError;
        std::string stored;
    };
    const std::string bytes(20000, 'x');
    const Case cases[] = {
        {"room in the store", false, 0, bytes},
        {"store full", true, ENOSPC, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        skvtest::WriteBehindFs fs("256k");
        ASSERT_EQ(fs.Problem(), "");
        if (c.storeFull) {
            ASSERT_TRUE(fs.FillStore());
        }
        UniqueFd file(::open((fs.Mount() / "report.txt").c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(file.Valid()) << std::strerror(errno);
        // Every byte is taken: nothing so far says the store is full.
        EXPECT_EQ(::write(file.Get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(::fsync(file.Get()), 0);
        const int fd = file.Get();
        EXPECT_EQ(file.Close(), c.closeError) << std::strerror(c.closeError);
        EXPECT_FALSE(file.Valid());
        EXPECT_FALSE(IsOpen(fd));    // released even when the close failed
        EXPECT_EQ(file.Close(), 0);  // nothing more to close
        EXPECT_EQ(skvtest::ReadText(fs.Store() / "report.txt"), c.stored);
    }
}

TEST(UniqueFd, CloseReportsADescriptorClosedBehindItsBack) {
    UniqueFd file(FreshDescriptor());
    ASSERT_TRUE(file);
    ASSERT_EQ(::close(file.Get()), 0);
    EXPECT_EQ(file.Close(), EBADF);
    EXPECT_FALSE(file);
}

TEST(UniqueFd, EachDescriptorIsClosedOnceByItsLastOwner) {
    const int first = FreshDescriptor();
    const int second = FreshDescriptor();
    int released = -1;
    {
        UniqueFd a(first);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.Valid());
        EXPECT_EQ(b.Get(), first);
        UniqueFd c(second);
        c = std::move(b);  // closes second, takes first
        EXPECT_FALSE(IsOpen(second));
        EXPECT_TRUE(IsOpen(first));
        auto& same = c;
        c = std::move(same);  // a move onto itself keeps the descriptor
        EXPECT_TRUE(IsOpen(first));
        EXPECT_EQ(c.Get(), first);

        UniqueFd d(FreshDescriptor());
        released = d.Release();
        EXPECT_FALSE(d.Valid());
        EXPECT_EQ(d.Close(), 0);
    }
    EXPECT_FALSE(IsOpen(first));
    EXPECT_TRUE(IsOpen(released));  // given up, so never closed by the owner
    EXPECT_EQ(::close(released), 0);
}

TEST(UniqueFd, ResetClosesTheOldDescriptorAndKeepsErrno) {
    const int old = FreshDescriptor();
    const int next = FreshDescriptor();
    UniqueFd file(old);
    errno = EEXIST;
    file.Reset(next);
    EXPECT_EQ(errno, EEXIST);  // what the caller's own last call said, not close()'s
    EXPECT_FALSE(IsOpen(old));
    EXPECT_EQ(file.Get(), next);
    file.Reset();
    EXPECT_FALSE(IsOpen(next));
    EXPECT_FALSE(file.Valid());
}

}  // namespace
}  // namespace platform::fd
