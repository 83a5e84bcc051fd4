// tepsal with its standard streams as input or output: the descriptors the
// caller set up are used as they are, messages stay out of the data, and a
// stream that was closed is never read or written.
#include "process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string abc_text = "ABC5\n\n \"K@\n";
const std::string mismatch = "Checksums don't match.  Mine: 2AB   Received: 0\n";

class TepsalStreams : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        write_file(path("abc"), "abc");
        write_file(path("abc.txt"), abc_text);
        write_file(path("bad.txt"), "ABC5\n\n    \n");
    }
    void TearDown() override { remove_tree(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // A shell command run in the test's folder, where `tepsal` is the program.
    run_result shell(const std::string& command) const {
        return run_shell("cd " + dir + " && tepsal() { " TEPSAL_PATH " \"$@\"; } && " + command);
    }
    std::string dir;
};

TEST_F(TepsalStreams, StandardOutputByNameIsWrittenWhereTheCallerLeftIt) {
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const auto r = shell(
            "printf 'before\\n' > log && tepsal -s abc " + name + " >> log && tepsal -b abc.txt " +
            name + " >> log && { echo HEADER; tepsal -s abc " + name + "; echo FOOTER; } > f");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(read_file(path("log")), "before\n" + abc_text + "abc");
        EXPECT_EQ(read_file(path("f")), "HEADER\n" + abc_text + "FOOTER\n");
    }
}

TEST_F(TepsalStreams, StandardInputByNameIsReadFromTheCallersOffset) {
    write_file(path("data"), "skip" + std::string("abc"));
    write_file(path("text"), "skip" + abc_text + "after");
    for (const std::string name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
        SCOPED_TRACE(name);
        const std::string skip = "dd bs=4 count=1 of=/dev/null status=none; ";
        const auto r = shell("{ " + skip + "tepsal -s " + name + " text.out; } < data && { " +
                             skip + "tepsal -b " + name + " data.out; } < text");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(read_file(path("text.out")), abc_text);
        EXPECT_EQ(read_file(path("data.out")), "abc");
    }
}

// Runs tepsal with one end of a socket pair as both its standard input and
// its standard output, sends `input` through the other end, then collects
// what comes back until tepsal has gone.
run_result run_on_socket(const std::vector<std::string>& args,
                         const std::string& input,
                         const std::string& err_path) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(ends[1], 0) < 0 || dup2(ends[1], 1) < 0 || dup2(err, 2) < 0) _exit(126);
        close(ends[0]);
        close(ends[1]);
        close(err);
        std::vector<char*> argv{const_cast<char*>(TEPSAL_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TEPSAL_PATH, argv.data());
        _exit(127);
    }
    close(ends[1]);
    run_result r;
    // Small enough for the socket's buffer, so this cannot block.
    if (write(ends[0], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "cannot write to the socket";
    shutdown(ends[0], SHUT_WR);
    for (;;) {
        pollfd p{ends[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            ADD_FAILURE() << "tepsal did not finish";
            kill(pid, SIGKILL);
            break;
        }
        char buf[4096];
        const ssize_t n = read(ends[0], buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    r.err = read_file(err_path);
    return r;
}

TEST_F(TepsalStreams, ASocketServesAsStandardInputAndOutput) {
    struct {
        const char* mode;
        std::string input, output;
    } const cases[] = {{"-s", "abc", abc_text}, {"-b", abc_text, "abc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto r = run_on_socket({c.mode, "/dev/stdin", "/dev/stdout"}, c.input, path("err"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(TepsalStreams, MessagesStayOutOfTheDataOnStandardOutput) {
    write_file(path("cut.txt"), "ABC5AB");
    ASSERT_EQ(mkdir(path("adir").c_str(), 0700), 0);
    const std::string usage = "tepsal: usage: tepsal -sb file1 file2\n";
    struct {
        std::vector<std::string> args;
        std::string out, err;
    } const cases[] = {
        {{"-b", "bad.txt", "/dev/stdout"}, "abc", mismatch},
        {{"-b", "cut.txt", "/dev/fd/1"},
         "abc",
         "tepsal: cut.txt is truncated: the six-bit text ends before its checksum\n"},
        // Refusals that write nothing follow the same rule.
        {{"-S", "abc", "/proc/self/fd/1"}, "", "tepsal: neither -s nor -b specified!\n" + usage},
        {{"-s", "missing", "/dev/stdout"}, "", "tepsal: cannot open missing\n"},
        {{"-b", "adir", "/dev/stdout"}, "", "tepsal: cannot read adir: Is a directory\n"},
        // Standard output elsewhere: messages go there, as always.
        {{"-b", "bad.txt", "out"}, mismatch, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = run_program(TEPSAL_PATH, c.args, "", dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }

    // Standard output is the output file under its own name, or cannot be
    // written: the message is told once, on standard error.
    auto r = shell("tepsal -b bad.txt out > out");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, mismatch);
    EXPECT_EQ(read_file(path("out")), "abc");
    r = shell("tepsal -s abc /dev/stdout > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tepsal: cannot write /dev/stdout: No space left on device\n");
}

TEST_F(TepsalStreams, RefusesOneFileAsInputAndOutputThroughTheStreams) {
    struct {
        std::string command, out, err;
    } const cases[] = {
        {"tepsal -b /dev/stdin /dev/stdout < f >> f",
         "",
         "tepsal: /dev/stdin and /dev/stdout are the same file\n"},
        {"tepsal -b f /dev/stdout >> f", "", "tepsal: f and /dev/stdout are the same file\n"},
        {"tepsal -s /dev/fd/0 f < f", "tepsal: /dev/fd/0 and f are the same file\n", ""},
        {"tepsal -s /dev/stdin /dev/fd/1 < f 1<> f",
         "",
         "tepsal: /dev/stdin and /dev/fd/1 are the same file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        write_file(path("f"), abc_text);
        const auto r = shell(c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(path("f")), abc_text);
    }
}

TEST_F(TepsalStreams, AClosedStandardStreamIsNeverData) {
    const std::string cannot_create = "tepsal: cannot create /dev/stdout\n";
    const std::string cannot_open = "tepsal: cannot open /dev/stdin\n";
    struct {
        std::string command, out, err;
    } const cases[] = {
        // Its own input pipe must not become its output: that hung.
        {"printf abc | timeout 10 " TEPSAL_PATH " -s /dev/stdin /dev/stdout >&-",
         "",
         cannot_create},
        {"tepsal -s abc /dev/stdout >&-", "", cannot_create},
        {"tepsal -s /dev/stdin out <&-", cannot_open, ""},
        {"tepsal -b /dev/fd/0 out <&-", "tepsal: cannot open /dev/fd/0\n", ""},
        // Nowhere to show it on standard output; standard error still can.
        {"tepsal -b bad.txt out >&-", "", mismatch},
        // Open, but not in the direction needed.
        {"tepsal -s abc /dev/stdout 1< /dev/null", "", cannot_create},
        {"tepsal -s /dev/stdin out 0> /dev/null", cannot_open, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto r = shell("rm -f out && " + c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(path("abc")), "abc");
        if (c.command.find("bad.txt") == std::string::npos) {
            EXPECT_FALSE(file_exists(path("out")));
        }
    }

    // Standard error closed too: the output opened by name must not take its
    // number, or the message meant for standard error lands in the data.
    const auto r = shell("tepsal -b bad.txt log > log <&- 2>&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("log")), "abc");
}

} // namespace
