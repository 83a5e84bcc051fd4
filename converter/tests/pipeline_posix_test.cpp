// What the conversions do with signals, limits and Linux's pipe sizes: a
// signal gives back the reserved space and ends the run as it asks (one the
// caller ignored changes nothing), a file size limit leaves nothing reserved,
// and pipes get a larger buffer.
#include "encode.hpp"
#include "harness.hpp"
#include "pipeline.hpp"
#include "process.hpp"
#include "reference.hpp"
#include "tepsal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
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

// Puts every signal back to its default action, as a user's shell would
// start a program whatever this test inherited, and lets no core be dumped.
// The conversion is shared among threads unless the caller chose otherwise,
// so that the signals meet the workers too, whatever the machine's cores.
void as_from_a_shell() {
    setenv("TEPSAL_THREADS", "3", 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

// tepsal encoding a stream into `out` that stops coming after 3 MiB, with
// `ignored` ignored (0: none), once all that is written: it then waits.
struct waiting_run {
    pid_t pid = -1;
    int feed = -1;
};
waiting_run start_waiting_encoder(const std::string& out, int ignored) {
    waiting_run run;
    int feed[2];
    if (pipe(feed) != 0) return run;
    run.pid = fork();
    if (run.pid == 0) {
        as_from_a_shell();
        if (ignored != 0) std::signal(ignored, SIG_IGN);
        dup2(feed[0], 0);
        close(feed[0]);
        close(feed[1]);
        execl(TEPSAL_PATH, "tepsal", "-s", "/dev/stdin", out.c_str(), nullptr);
        _exit(127);
    }
    close(feed[0]);
    run.feed = feed[1];
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 3; ++i)
        if (write(run.feed, chunk.data(), chunk.size()) != ssize_t{1 << 20}) return run;
    const off_t expected = static_cast<off_t>(3 * (1 << 20) / 48 * 65);
    struct stat st {};
    for (int i = 0; i < 1000 && !(stat(out.c_str(), &st) == 0 && st.st_size >= expected); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return run;
}

TEST_F(StagesWithSignals, GivesBackItsReservationAndEndsAsTheSignalAsks) {
    // While it runs, at most 8 MiB stand reserved past what it has written
    // (all SIGKILL can leave); any other signal that ends it leaves none. One
    // the caller ignored (as under nohup) changes nothing: the run ends whole.
    const struct {
        int signal_number;
        bool ignored;
    } cases[] = {{SIGINT, false},
                 {SIGTERM, false},
                 {SIGHUP, false},
                 {SIGQUIT, false},
                 {SIGUSR1, false},
                 {SIGUSR2, false},
                 {SIGALRM, false},
                 {SIGXCPU, false},
                 {SIGPIPE, false},
                 {SIGVTALRM, false},
                 {SIGPROF, false},
                 {SIGABRT, false},
                 {SIGSEGV, false},
                 {SIGBUS, false},
                 {SIGRTMIN, false},
                 {SIGRTMAX, false},
                 {SIGKILL, false},
                 {SIGINT, true},
                 {SIGUSR1, true}};
    const std::string rest(1 << 20, 'x');
    const std::string whole = reference_encode(std::string(4 << 20, 'x')).output;
    for (const auto& c : cases) {
#if defined(SANITIZED_BUILD)
        // The sanitizer's handler stays, and it ends the run its own way.
        if (c.signal_number == SIGSEGV || c.signal_number == SIGBUS) continue;
#endif
        SCOPED_TRACE(testing::Message()
                     << strsignal(c.signal_number) << (c.ignored ? ", ignored" : ""));
        const std::string out = dir + "/out";
        const waiting_run run = start_waiting_encoder(out, c.ignored ? c.signal_number : 0);
        ASSERT_GE(run.pid, 0);
        ASSERT_GE(run.feed, 0);
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        ASSERT_GE(st.st_size, static_cast<off_t>(3 * (1 << 20) / 48 * 65));
        const int fd = open(out.c_str(), O_RDONLY);
        constexpr long long bound = (8 << 20) + 64 * 1024; // and the file's own metadata
        EXPECT_LE(spare_bytes(fd), bound);
        if (kill(run.pid, c.signal_number) != 0 && errno == EINVAL && c.signal_number >= SIGRTMIN) {
            // qemu-user keeps the top real-time signals of the host for
            // itself and cannot pass them on: nothing to test there.
            std::cerr << "skipped: " << strsignal(c.signal_number) << " cannot be sent here\n";
            kill(run.pid, SIGKILL);
            close(run.feed);
            waitpid(run.pid, nullptr, 0);
            close(fd);
            unlink(out.c_str());
            continue;
        }
        if (c.ignored) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // A run that ended after all must fail this test, not end it.
            const auto before = std::signal(SIGPIPE, SIG_IGN);
            EXPECT_EQ(write(run.feed, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
            std::signal(SIGPIPE, before);
            close(run.feed);
        }
        int status = 0;
        ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
        if (c.ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_TRUE(read_file(out) == whole);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
            close(run.feed);
        }
        if (c.signal_number != SIGKILL) {
            EXPECT_LT(spare_bytes(fd), 64 * 1024);
        }
        EXPECT_LE(spare_bytes(fd), bound);
        close(fd);
        unlink(out.c_str());
    }
}

TEST_F(StagesWithSignals, AWriteFailureLeavesNothingReserved) {
    // The limit stops the writing part of the way. With SIGXFSZ ignored the
    // write fails and says so; otherwise the signal ends the run.
    std::mt19937_64 rng(37);
    write_file(dir + "/in", random_bytes(rng, 20000000));
    const std::string out = dir + "/out", said = dir + "/said";
    for (bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "ignored" : "default");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            as_from_a_shell();
            const rlimit limit{4000 * 1024, 4000 * 1024};
            if (ignored) std::signal(SIGXFSZ, SIG_IGN);
            const int to = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || to < 0 || dup2(to, 1) < 0) _exit(126);
            execl(TEPSAL_PATH, "tepsal", "-s", (dir + "/in").c_str(), out.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
            EXPECT_EQ(read_file(said), "tepsal: cannot write " + out + ": File too large\n");
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
            EXPECT_EQ(read_file(said), "");
        }
        const int fd = open(out.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_size, 4000 * 1024);
        EXPECT_LT(spare_bytes(fd), 64 * 1024);
        close(fd);
        unlink(out.c_str());
    }
}

TEST_F(StagesWithSignals, ReservesAheadNoFurtherThanTheText) {
    // Killed at its first write, the run leaves what it reserved: for a file
    // it creates, the text's whole length ahead, and no more though its step
    // is 8 MiB.
#if defined(UNDER_EMULATOR)
    GTEST_SKIP() << "strace would trace the emulator";
#endif
    {
        const int probe = open((dir + "/probe").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(probe, 0);
        const bool reserves = fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
        close(probe);
        if (!reserves) GTEST_SKIP() << "this file system reserves no space ahead";
    }
    std::mt19937_64 rng(43);
    write_file(dir + "/in", random_bytes(rng, 100000));
    write_file(dir + "/out", "");
    stream_setup setup;
    setup.timeout_ms = 30000;
    const run_result r = run_program(
        "/bin/sh",
        {"-c",
         "command -v strace >/dev/null || exit 77; exec strace -f -qq -o /dev/null -P out "
         "-e trace=write -e inject=write:signal=SIGKILL:when=1 \"$0\" -s in out",
         TEPSAL_PATH},
        "",
        dir,
        setup);
    if (r.status == 77) GTEST_SKIP() << "strace is not installed";
    ASSERT_EQ(r.status, -1) << "not killed: " << r.out << r.err;
    const int fd = open((dir + "/out").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_size, 0) << "nothing was to be written";
    const std::uint64_t text = tepsal_text_length(100000, 0);
    const std::uint64_t allocated = allocated_bytes(dir + "/out");
    EXPECT_GE(allocated, text) << "not reserved ahead";
    EXPECT_LE(allocated, text + 64 * 1024) << "reserved past the text's length";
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
