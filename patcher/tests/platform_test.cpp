#include "platform.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// In a child with the descriptors in `closed` shut: after the cover, every
// standard descriptor is taken, a new file gets a higher number, and each
// placeholder fails as the closed descriptor did. The exit status tells
// which step went wrong.
int run_with_closed(const std::vector<int>& closed) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        for (const int fd : closed) close(fd);
        if (!cover_closed_standard_descriptors()) _exit(10);
        for (int fd = 0; fd <= 2; ++fd)
            if (fcntl(fd, F_GETFD) == -1) _exit(11);
        if (open("/dev/null", O_RDONLY) <= 2) _exit(12);
        char c = 'x';
        for (const int fd : closed) {
            const ssize_t n = fd == 0 ? read(fd, &c, 1) : write(fd, &c, 1);
            if (n != -1 || errno != EBADF) _exit(13);
        }
        _exit(0);
    }
    int wait_status = 0;
    if (waitpid(pid, &wait_status, 0) != pid || !WIFEXITED(wait_status)) return -1;
    return WEXITSTATUS(wait_status);
}

TEST(StandardDescriptors, ClosedOnesGetPlaceholdersThatFailLikeThem) {
    const std::vector<int> cases[] = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
    for (const auto& closed : cases) {
        std::string what;
        for (const int fd : closed) what += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + what);
        EXPECT_EQ(run_with_closed(closed), 0);
    }
}

TEST(StandardDescriptors, OpenOnesAreLeftAsTheyAre) {
    // Descriptor 1 on a pipe must still carry what is written to it.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (dup2(p[1], 1) < 0) _exit(10);
        close(p[0]), close(p[1]);
        if (!cover_closed_standard_descriptors()) _exit(11);
        _exit(write(1, "k", 1) == 1 ? 0 : 12);
    }
    close(p[1]);
    char c = 0;
    EXPECT_EQ(read(p[0], &c, 1), 1);
    EXPECT_EQ(c, 'k');
    close(p[0]);
    int wait_status = 0;
    ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
}

} // namespace
