// What the conversions do with signals, limits and Linux's pipe sizes: a
// signal gives back the reserved space and ends the run as it asks, a write
// that fails leaves nothing reserved, and pipes get a larger buffer.
#include "encode.hpp"
#include "harness.hpp"
#include "pipeline.hpp"
#include "process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A suite of its own: the fixture of pipeline_test.cpp is another class.
class StagesWithSignals : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }
    std::string dir;
};

TEST_F(StagesWithSignals, GivesBackItsReservationAndEndsAsTheSignalAsks) {
    // tepsal encodes a stream that stops coming half-way; it is then sent a
    // signal. While it runs, at most 8 MiB stand reserved past what it has
    // written (all SIGKILL can leave); a signal it can catch leaves none.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal_number);
        const std::string out = dir + "/out";
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // As a user's shell would start it, whatever this test inherited.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
            dup2(feed[0], 0);
            close(feed[0]);
            close(feed[1]);
            execl(TEPSAL_PATH, "tepsal", "-s", "/dev/stdin", out.c_str(), nullptr);
            _exit(127);
        }
        close(feed[0]);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(write(feed[1], chunk.data(), chunk.size()), ssize_t{1 << 20});
        // Wait until all that is written: nothing more comes, so it waits.
        const off_t expected = static_cast<off_t>(3 * (1 << 20) / 48 * 65);
        struct stat st {};
        for (int i = 0; i < 1000 && !(stat(out.c_str(), &st) == 0 && st.st_size >= expected); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(st.st_size, expected);
        const int fd = open(out.c_str(), O_RDONLY);
        constexpr long long bound = (8 << 20) + 64 * 1024; // and the file's own metadata
        EXPECT_LE(spare_bytes(fd), bound);
        ASSERT_EQ(kill(pid, signal_number), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        if (signal_number != SIGKILL) {
            EXPECT_LT(spare_bytes(fd), 64 * 1024);
        }
        EXPECT_LE(spare_bytes(fd), bound);
        close(fd);
        close(feed[1]);
        unlink(out.c_str());
    }
}

TEST_F(StagesWithSignals, AWriteFailureLeavesNothingReserved) {
    // The file-size limit stops the writing part of the way.
    std::mt19937_64 rng(37);
    write_file(dir + "/in", random_bytes(rng, 20000000));
    const std::string out = dir + "/out", said = dir + "/said";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit limit{4000 * 1024, 4000 * 1024};
        std::signal(SIGXFSZ, SIG_IGN);
        const int to = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || to < 0 || dup2(to, 1) < 0) _exit(126);
        execl(TEPSAL_PATH, "tepsal", "-s", (dir + "/in").c_str(), out.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(read_file(said), "tepsal: cannot write " + out + ": File too large\n");
    const int fd = open(out.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 4000 * 1024);
    EXPECT_LT(spare_bytes(fd), 64 * 1024);
    close(fd);
}

TEST(PipeBuffers, AreRaisedWhereTheyArePipes) {
    std::ifstream limit_file("/proc/sys/fs/pipe-max-size");
    std::size_t limit = 0;
    if (!(limit_file >> limit) || limit < pipe_buffer_bytes)
        GTEST_SKIP() << "pipes may not be that large here";
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(write(in[1], "abc", 3), 3);
    close(in[1]);
    std::string text;
    std::thread drain([&] {
        char buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(encode_file({in[0], "IN"}, {out[1], "OUT"}), 0);
    EXPECT_EQ(fcntl(in[0], F_GETPIPE_SZ), static_cast<int>(pipe_buffer_bytes));
    EXPECT_EQ(fcntl(out[0], F_GETPIPE_SZ), static_cast<int>(pipe_buffer_bytes));
    drain.join();
    EXPECT_EQ(text, "ABC5\n\n \"K@\n");
    close(in[0]);
    close(out[0]);
}

} // namespace
