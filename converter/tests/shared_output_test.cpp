// tepsal among other writers: runs that append to one file at once, another
// program appending beside it and an append-only file all keep every byte,
// since only a file tepsal made by its name gets space reserved and given
// back. And what it decodes comes out while its input keeps it waiting.
#include "harness.hpp"
#include "process.hpp"
#include "reference.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class SharedOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        log = dir + "/log";
        std::mt19937_64 rng(41);
        data = random_bytes(rng, 5000000);
        text = reference_encode(data).output;
        write_file(dir + "/data", data);
        write_file(dir + "/text", text);
    }
    void TearDown() override {
        // An append-only file could not be removed.
        if (file_exists(log)) (void)set_append_only(log, false);
        remove_tree(dir);
    }
    // `tepsal -s data /dev/stdout >> log`, or `-b text`.
    run_result append_run(bool encode) const {
        stream_setup setup;
        setup.out_path = log;
        setup.out_append = true;
        setup.timeout_ms = 30000;
        return run_program(TEPSAL_PATH,
                           {encode ? "-s" : "-b", encode ? "data" : "text", "/dev/stdout"},
                           "",
                           dir,
                           setup);
    }
    std::string dir, log, data, text;
};

TEST_F(SharedOutput, RunsAppendingAtOnceLoseNothing) {
    // Four jobs appending to one log: it holds all four outputs. A shell
    // starts them, as a user would: under qemu-user a child forked from a
    // test with several threads can hang before it runs anything.
    const std::string jobs =
        "pids=; for k in 1 2 3 4; do \"$0\" \"$1\" \"$2\" /dev/stdout >> log & "
        "pids=\"$pids $!\"; done; s=0; for p in $pids; do wait $p || s=1; "
        "done; exit $s";
    for (bool encode : {true, false}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << (encode ? "-s" : "-b") << " round " << round);
            write_file(log, "HEAD\n");
            stream_setup setup;
            setup.timeout_ms = 30000;
            const run_result r = run_program(
                "/bin/sh",
                {"-c", jobs, TEPSAL_PATH, encode ? "-s" : "-b", encode ? "data" : "text"},
                "",
                dir,
                setup);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out + r.err, "");
            const std::string got = read_file(log);
            EXPECT_EQ(got.size(), 5 + 4 * (encode ? text : data).size());
            EXPECT_EQ(got.substr(0, 5), "HEAD\n");
        }
    }
}

namespace {

// A second program appending numbered lines to `path` until told to stop;
// a process of its own, started before the test has any other thread.
struct appender {
    pid_t pid = -1;
    int stop = -1;   // closed: stop
    int report = -1; // the number of lines written, once stopped
};

appender start_appender(const std::string& path) {
    int stop[2], report[2];
    appender a;
    if (pipe(stop) != 0) return a;
    if (pipe(report) != 0) {
        close(stop[0]);
        close(stop[1]);
        return a;
    }
    a.pid = fork();
    if (a.pid == 0) {
        close(stop[1]);
        close(report[0]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) _exit(1);
        int lines = 0;
        char byte;
        while (read(stop[0], &byte, 1) < 0) {
            char line[32];
            const int n = std::snprintf(line, sizeof line, "appender line %09d\n", lines);
            if (write(fd, line, static_cast<std::size_t>(n)) != n) _exit(1);
            ++lines;
            // Often enough to be there when a run ends, sparse enough to
            // keep the file small.
            const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(5);
            while (std::chrono::steady_clock::now() < next) {
            }
        }
        _exit(write(report[1], &lines, sizeof lines) == sizeof lines ? 0 : 1);
    }
    close(stop[0]);
    close(report[1]);
    a.stop = stop[1];
    a.report = report[0];
    return a;
}

// Stops it; the number of lines it wrote, or -1 if it failed.
int stop_appender(appender& a) {
    close(a.stop);
    int lines = -1, status = 0;
    if (read(a.report, &lines, sizeof lines) != sizeof lines) lines = -1;
    close(a.report);
    if (waitpid(a.pid, &status, 0) != a.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        lines = -1;
    return lines;
}

} // namespace

TEST_F(SharedOutput, AnotherProgramsLinesAllStay) {
    // A second writer appends numbered lines all the while tepsal runs into
    // the same file, one run after another in both directions.
    write_file(log, "");
    appender other = start_appender(log);
    ASSERT_GE(other.pid, 0);
    std::size_t written = 0;
    for (int i = 0; i < 20; ++i) {
        const bool encode = i % 2 == 0;
        const auto r = append_run(encode);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        written += (encode ? text : data).size();
    }
    const int lines = stop_appender(other);
    ASSERT_GT(lines, 0);

    const std::string got = read_file(log);
    const std::string mark = "appender line ";
    std::vector<int> seen(static_cast<std::size_t>(lines), 0);
    for (auto at = got.find(mark); at != std::string::npos; at = got.find(mark, at + 1)) {
        const int number = std::stoi(got.substr(at + mark.size(), 9));
        if (number >= 0 && number < lines) ++seen[static_cast<std::size_t>(number)];
    }
    int lost = 0;
    for (int count : seen) lost += count == 0;
    EXPECT_EQ(lost, 0) << "of " << lines << " lines";
    EXPECT_EQ(got.size(), written + static_cast<std::size_t>(lines) * 24);
}

TEST_F(SharedOutput, AnAppendOnlyFileTakesTheWholeOutput) {
    write_file(log, "HEAD\n");
    if (!set_append_only(log, true))
        GTEST_SKIP() << "no append-only files here (the file system, or not allowed to set it)";
    for (bool encode : {true, false}) {
        SCOPED_TRACE(encode ? "-s" : "-b");
        const auto r = append_run(encode);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
    }
    ASSERT_TRUE(set_append_only(log, false));
    const std::string got = read_file(log);
    EXPECT_TRUE(got == "HEAD\n" + text + data) << got.size();
    // Nothing stays reserved past the end.
    EXPECT_LT(allocated_bytes(log), got.size() + 64 * 1024);
}

TEST(WaitingInput, DecodedBytesComeOutBeforeTheInputEnds) {
    // 50 full lines on a pipe that stays open: their 2400 bytes are written
    // at once, not when the rest of the text comes.
    std::mt19937_64 rng(42);
    const std::string data = random_bytes(rng, 2400);
    const std::string text = reference_encode(data).output;
    const std::size_t body = 50 * 65;
    ASSERT_EQ(text.substr(body, 2), "\n\n");
    const std::string dir = make_temp_dir();
    session s =
        start_piped(TEPSAL_PATH, dir, false, dir + "/err", {"-b", "/dev/stdin", "/dev/stdout"});
    type_text(s, text.substr(0, body));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s.seen.size() < data.size() && std::chrono::steady_clock::now() < until)
        (void)read_more(s, 100);
    EXPECT_EQ(s.seen.size(), data.size()) << "the output waited for the input";
    type_text(s, text.substr(body));
    EXPECT_EQ(finish(s), 0);
    EXPECT_TRUE(s.seen == data);
    EXPECT_EQ(read_file(dir + "/err"), "");
    remove_tree(dir);
}

} // namespace
