// tepsal among other writers: runs that append to one file at once, another
// program appending beside it and an append-only file all keep every byte,
// since only a file tepsal made by its name gets space reserved and given
// back. And what it decodes comes out while its input keeps it waiting.
#include "harness.hpp"
#include "process.hpp"
#include "reference.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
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
    // `tepsal -s data /dev/stdout >> log`, or `-b text`; or the same through
    // another descriptor's name, `tepsal -s data /dev/fd/5 5>> log`.
    run_result append_run(bool encode, const std::string& name = "/dev/stdout") const {
        stream_setup setup;
        setup.timeout_ms = 30000;
        const char* const mode = encode ? "-s" : "-b";
        const char* const input = encode ? "data" : "text";
        if (name != "/dev/stdout")
            return run_program(
                "/bin/sh",
                {"-c", "exec \"$0\" \"$1\" \"$2\" \"$3\" 5>>log", TEPSAL_PATH, mode, input, name},
                "",
                dir,
                setup);
        setup.out_path = log;
        setup.out_append = true;
        return run_program(TEPSAL_PATH, {mode, input, name}, "", dir, setup);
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
    // the same file, one run after another in both directions; the log is
    // standard output, or another descriptor named as such.
    for (const std::string name : {"/dev/stdout", "/dev/fd/5"}) {
        SCOPED_TRACE(name);
        write_file(log, "");
        appender other = start_appender(log);
        ASSERT_GE(other.pid, 0);
        std::size_t written = 0;
        for (int i = 0; i < 20; ++i) {
            const bool encode = i % 2 == 0;
            const auto r = append_run(encode, name);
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

// Shell lines that hand tepsal descriptors of their own: "$0" is tepsal.
class DescriptorNames : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        write_file(path("in"), "abc");
        write_file(path("in.txt"), abc_text);
        write_file(path("bad.txt"), "ABC5\n\n    \n");
    }
    void TearDown() override { remove_tree(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    run_result shell(const std::string& line) const {
        stream_setup setup;
        setup.timeout_ms = 10000;
        return run_program("/bin/sh", {"-c", line, TEPSAL_PATH}, "", dir, setup);
    }
    static constexpr const char* abc_text = "ABC5\n\n \"K@\n";
    std::string dir;
};

TEST_F(DescriptorNames, AreWrittenAsTheCallerSetThemUp) {
    // Opened anew, each would be emptied first: KEEP-ME would be lost.
    const std::string mismatch = "Checksums don't match.  Mine: 2AB   Received: 0\n";
    const std::string missing = "tepsal: cannot open missing\ntepsal: cannot open 'missing': " +
                                std::string(std::strerror(ENOENT)) + "\n";
    const std::string usage_refusal = "tepsal: neither -s nor -b specified!\n"
                                      "tepsal: usage: tepsal -sb file1 file2\n"
                                      "Try 'tepsal --help' for more information.\n";
    struct {
        std::string line, log, out;
        int status = 0;
    } const cases[] = {
        {"\"$0\" -s in /dev/fd/5 5>>log", abc_text, ""},
        {"\"$0\" -b in.txt /proc/self/fd/5 5>>log", "abc", ""},
        {"\"$0\" -s in /dev/stderr 2>>log", abc_text, ""},
        // Written at the offset the caller left, not from the start.
        {"exec 7<>log; read -r line <&7; \"$0\" -s in /dev/fd/7", abc_text, ""},
        // With standard error as the output, messages go to standard output.
        {"\"$0\" -b bad.txt /dev/stderr 2>>log", "abc", mismatch, 1},
        {"\"$0\" -s missing /dev/stderr 2>>log", "", missing, 1},
        // The pointer to --help after the usage line too.
        {"\"$0\" -S in /dev/stderr 2>>log", "", usage_refusal, 1},
        // And where they cannot be written, the complaint stays out of the data too.
        {"\"$0\" -b bad.txt /dev/stderr 2>>log >/dev/full", "abc", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_file(path("log"), "KEEP-ME\n");
        const auto r = shell(c.line);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(path("log")), "KEEP-ME\n" + c.log);
    }
}

TEST_F(DescriptorNames, EverySpellingIsTheDescriptor) {
    // Any name that leads to descriptor 5 of tepsal's own process is that
    // descriptor: appended to, never emptied. "$$" is tepsal's pid after exec.
    ASSERT_EQ(shell("ln -s /dev/fd/5 to-fd && ln -s to-fd to-link && ln -s /proc/self/fd fds && "
                    "mkdir sub && ln -s ../fds/5 sub/up")
                  .status,
              0);
    for (const std::string name : {"/proc/thread-self/fd/5",
                                   "/proc/$$/fd/5",
                                   "/proc/$$/task/$$/fd/5",
                                   "//dev/fd/5",
                                   "/dev/./fd/5",
                                   "/dev/fd//5",
                                   "///proc/self/fd/5",
                                   "/proc/self/../self/fd/5",
                                   "/dev/fd/../fd/5",
                                   "to-fd",
                                   "to-link",
                                   "fds/5",
                                   "sub/up"}) {
        SCOPED_TRACE(name);
        write_file(path("log"), "KEEP-ME\n");
        const auto r = shell("exec \"$0\" -s in " + name + " 5>>log");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(read_file(path("log")), std::string("KEEP-ME\n") + abc_text);
    }
    // As the input, it is read from the offset the caller left.
    const auto r = shell("{ read -r skip <&5; exec \"$0\" -s //proc/$$/fd/./5 out; } 5<in.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("out")), reference_encode("\n \"K@\n").output);
}

TEST_F(DescriptorNames, ANameThatOnlySharesTheFileIsAFileName) {
    // Opened anew by name, so emptied: KEEP-ME goes, as it would for any file
    // named as the output.
    struct {
        const char* what;
        std::string line;
        std::string log = abc_text;
    } const cases[] = {
        {"the file's own path", "exec \"$0\" -s in log 5>>log"},
        {"a hard link", "ln log hard && exec \"$0\" -s in hard 5>>log"},
        {"a symbolic link to the file", "ln -s log soft && exec \"$0\" -s in soft 5>>log"},
        // Another process's descriptor 5 on the same file; tepsal has none.
        {"another process's descriptor",
         "sleep 20 5>>log & other=$!; while [ ! -e /proc/$other/fd/5 ]; do :; done; "
         "\"$0\" -s in /proc/$other/fd/5; s=$?; kill $other; exit $s"},
        // Through a descriptor the caller did not give: no name at all, not
        // one that a descriptor of tepsal's own makes a way to descriptor 5.
        {"a name through a closed descriptor",
         "exec 3<&- 4<&-; \"$0\" -s in /proc/self/fd/4/../fd/5 5>>log; [ $? = 1 ]",
         "KEEP-ME\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* made : {"hard", "soft"}) std::remove(path(made).c_str());
        write_file(path("log"), "KEEP-ME\n");
        const auto r = shell(c.line);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(path("log")), c.log);
    }
}

TEST_F(DescriptorNames, ARefusalIsItsMessageAndThenOneReasonLine) {
    // Both streams into one pipe: the message, buffered there, must come out
    // before the reason, which standard error sends at once. The name is in
    // the message as it always was, and quoted in the reason line, where no
    // newline or escape sequence of it can forge a line or reach a terminal.
    const std::string no_such = std::string(": ") + std::strerror(ENOENT) + "\n";
    struct {
        std::string line, said;
    } const cases[] = {
        {"\"$0\" -s \"$(printf 'no\\nsuch\\033[2J')\" out",
         "tepsal: cannot open no\nsuch\x1b[2J\n"
         "tepsal: cannot open 'no'$'\\n''such'$'\\033''[2J'" +
             no_such},
        {"\"$0\" -b in.txt \"$(printf 'nodir/it'\\''s\\r')\"",
         "tepsal: cannot create nodir/it's\r\n"
         "tepsal: cannot create 'nodir/it'\\''s'$'\\r'" +
             no_such},
        // The truncation, and then that the input plainly is no six-bit text.
        {"printf 'hello world\\n' >prose && \"$0\" -b prose /dev/null",
         "tepsal: prose is truncated: the six-bit text ends before its checksum\n"
         "tepsal: 'prose' is not six-bit text: it holds characters outside the alphabet "
         "(space to `)\n"},
        // The usage line, and then where to find more.
        {"\"$0\" -s in",
         "tepsal: illegal number of parameters\n"
         "tepsal: usage: tepsal -sb file1 file2\n"
         "Try 'tepsal --help' for more information.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = shell(c.line + " 2>&1 | cat");
        EXPECT_EQ(r.out, c.said);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(file_exists(path("out")));
    }
}

TEST_F(DescriptorNames, ShareTheCallersOffset) {
    // Two texts on one descriptor: each decoder stops after its own checksum
    // group and leaves the offset there, for the next.
    write_file(path("a"), "first");
    write_file(path("b"), "second");
    ASSERT_EQ(shell("\"$0\" -s a a.txt && \"$0\" -s b b.txt && cat a.txt b.txt >ab.txt").status, 0);
    for (const std::string name : {"/dev/fd/5", "/proc/self/fd/5"}) {
        SCOPED_TRACE(name);
        const auto r = shell("{ \"$0\" -b " + name + " o1 && \"$0\" -b " + name +
                             " o2 && cat <&5; } 5<ab.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        // Left for the next reader: the second text's last line end.
        EXPECT_EQ(r.out, "\n");
        EXPECT_EQ(read_file(path("o1")), "first");
        EXPECT_EQ(read_file(path("o2")), "second");
    }
    // The encoder reads on from the caller's offset too.
    const auto r = shell("{ read -r skip <&5; \"$0\" -s /dev/fd/5 out; } 5<in.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("out")), reference_encode("\n \"K@\n").output);
}

TEST_F(DescriptorNames, ASocketOrAPipeServes) {
    if (!have_socket_streams()) GTEST_SKIP() << "no sockets to hand on here";
    const struct {
        const char* mode;
        std::string input, output;
    } cases[] = {{"-s", "abc", abc_text}, {"-b", abc_text, "abc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The socket as descriptor 3 alone, both input and output.
        const auto r =
            run_on_socket("/bin/sh",
                          {"-c",
                           "exec \"$0\" \"$1\" /dev/fd/3 /dev/fd/3 3<&0 </dev/null >/dev/null",
                           TEPSAL_PATH,
                           c.mode},
                          c.input,
                          path("err"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.err, "");
        // Pipes on both sides, each by another descriptor's name.
        write_file(path("input"), c.input);
        const auto p = shell(std::string("cat input | \"$0\" ") + c.mode +
                             " /dev/fd/4 /proc/self/fd/6 4<&0 6>&1 | cat");
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.out, c.output);
    }
}

TEST_F(DescriptorNames, OneFileOnBothSidesIsRefused) {
    struct {
        std::string line, said;
    } const cases[] = {
        {"\"$0\" -s /dev/fd/3 /dev/fd/4 3<f 4>>f", "/dev/fd/3 and /dev/fd/4"},
        {"\"$0\" -b /dev/fd/3 /proc/self/fd/3 3<>f", "/dev/fd/3 and /proc/self/fd/3"},
        {"\"$0\" -s - /dev/fd/4 4>>f <f", "- and /dev/fd/4"},
        {"\"$0\" -b f - >>f", "f and -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_file(path("f"), abc_text);
        const auto r = shell(c.line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out + r.err, "tepsal: " + c.said + " are the same file\n");
        EXPECT_EQ(read_file(path("f")), abc_text);
    }
}

TEST_F(DescriptorNames, OneThatIsNotOpenCannotBeHad) {
    // Closed, a descriptor's name must not reach what tepsal opens itself
    // under that number (its input, say).
    const std::string bad = "': " + std::string(std::strerror(EBADF)) + "\n";
    const std::string missing = "': " + std::string(std::strerror(ENOENT)) + "\n";
    struct {
        std::string line, out, err;
    } const cases[] = {
        // With a leading zero, the system spells no descriptor: names of
        // files that cannot be had, never the standard streams they look like.
        {"\"$0\" -s in /dev/fd/01",
         "tepsal: cannot create /dev/fd/01\n",
         "tepsal: cannot create '/dev/fd/01" + missing},
        {"\"$0\" -s in //proc/self/fd/01",
         "tepsal: cannot create //proc/self/fd/01\n",
         "tepsal: cannot create '//proc/self/fd/01" + missing},
        {"\"$0\" -b /proc/self/fd/00 out <in.txt",
         "tepsal: cannot open /proc/self/fd/00\n",
         "tepsal: cannot open '/proc/self/fd/00" + missing},
        {"exec 3<&- 9<&-; \"$0\" -s in /dev/fd/9",
         "tepsal: cannot create /dev/fd/9\n",
         "tepsal: cannot create '/dev/fd/9" + bad},
        {"exec 3<&-; \"$0\" -s in /dev/fd/3",
         "tepsal: cannot create /dev/fd/3\n",
         "tepsal: cannot create '/dev/fd/3" + bad},
        {"exec 3<&-; \"$0\" -b /proc/self/fd/3 out",
         "tepsal: cannot open /proc/self/fd/3\n",
         "tepsal: cannot open '/proc/self/fd/3" + bad},
        // Open, but not for the direction it is needed in.
        {"\"$0\" -s in /dev/fd/3 3<in.txt",
         "tepsal: cannot create /dev/fd/3\n",
         "tepsal: cannot create '/dev/fd/3" + bad},
        {"\"$0\" -s /dev/stderr out",
         "tepsal: cannot open /dev/stderr\n",
         "tepsal: cannot open '/dev/stderr" + bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = shell(c.line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(path("in")), "abc");
        EXPECT_EQ(read_file(path("in.txt")), abc_text);
        EXPECT_FALSE(file_exists(path("out")));
    }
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
