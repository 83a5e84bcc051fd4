// tepsal with its standard streams as input or output: the descriptors the
// caller set up are used as they are, messages stay out of the data, and a
// stream that was closed is never read or written. Messages and the six-bit
// text are text streams: as_text() gives the bytes this system writes.
#include "process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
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
    run_result run(const std::vector<std::string>& args, const stream_setup& setup = {}) {
        return run_program(TEPSAL_PATH, args, "", dir, setup);
    }
    std::string dir;
};

// The last of the names for a standard stream: on Linux one that opening
// would turn into a new open file, here only /dev/stdin or /dev/stdout.
std::string last_input_name() {
    return standard_input_names().back();
}
std::string last_output_name() {
    return standard_output_names().back();
}

TEST_F(TepsalStreams, StandardOutputByNameIsWrittenWhereTheCallerLeftIt) {
    for (const std::string& name : standard_output_names()) {
        SCOPED_TRACE(name);
        // Reopened, the log would lose its first line or be overwritten from
        // its start.
        write_file(path("log"), "before\n");
        auto r = run({"-s", "abc", name}, {.out_path = path("log")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
        r = run({"-b", "abc.txt", name}, {.out_path = path("log")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
        // The text in the system's text form, the bytes as they are.
        EXPECT_EQ(read_file(path("log")), "before\n" + as_text(abc_text) + "abc");
    }
}

TEST_F(TepsalStreams, StandardInputByNameIsReadFromTheCallersOffset) {
    // Bytes that a text-mode input would change or stop at: it must be binary.
    write_file(path("data"), "skip\x1A\r\nabc");
    write_file(path("text"), "skip" + abc_text + "after");
    const std::string data_text = ":-* ABC5\n\n '+ \n";
    for (const std::string& name : standard_input_names()) {
        SCOPED_TRACE(name);
        auto r = run({"-s", name, "text.out"}, {.in_skip = 4, .in_path = path("data")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
        r = run({"-b", name, "data.out"}, {.in_skip = 4, .in_path = path("text")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(read_file(path("text.out")), as_text(data_text));
        EXPECT_EQ(read_file(path("data.out")), "abc");
    }
}

TEST_F(TepsalStreams, ASocketServesAsStandardInputAndOutput) {
    if (!have_socket_streams()) GTEST_SKIP() << "a socket cannot be a standard stream here";
    struct {
        const char* mode;
        std::string input, output;
    } const cases[] = {{"-s", "abc", abc_text}, {"-b", abc_text, "abc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto r =
            run_on_socket(TEPSAL_PATH, {c.mode, "/dev/stdin", "/dev/stdout"}, c.input, path("err"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(TepsalStreams, MessagesStayOutOfTheDataOnStandardOutput) {
    write_file(path("cut.txt"), "ABC5AB");
    make_dir(path("adir"));
    const std::string usage = "tepsal: usage: tepsal -sb file1 file2\n";
    const std::vector<std::string> names = standard_output_names();
    struct {
        std::vector<std::string> args;
        std::string out, err;
    } const cases[] = {
        {{"-b", "bad.txt", "/dev/stdout"}, "abc", mismatch},
        {{"-b", "cut.txt", names[names.size() > 1 ? 1 : 0]},
         "abc",
         "tepsal: cut.txt is truncated: the six-bit text ends before its checksum\n"},
        // Refusals that write nothing follow the same rule.
        {{"-S", "abc", last_output_name()},
         "",
         "tepsal: neither -s nor -b specified!\n" + usage +
             "Try 'tepsal --help' for more information.\n"},
        {{"-s", "missing", "/dev/stdout"},
         "",
         "tepsal: cannot open missing\ntepsal: cannot open 'missing': " +
             std::string(std::strerror(ENOENT)) + "\n"},
        {{"-b", "adir", "/dev/stdout"}, "", "tepsal: cannot read adir: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out); // the data, binary
        EXPECT_EQ(r.err, as_text(c.err));
    }
    // Standard output elsewhere: messages go there, as always.
    auto r = run({"-b", "bad.txt", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, as_text(mismatch));
    EXPECT_EQ(r.err, "");
    // Standard error as the output: then they go to standard output.
    r = run({"-b", "bad.txt", "/dev/stderr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, as_text(mismatch));
    EXPECT_EQ(r.err, "abc");

    // Standard output is the output file under its own name, or cannot be
    // written: the message is told once, on standard error.
    std::filesystem::remove(path("out"));
    r = run({"-b", "bad.txt", "out"}, {.out_path = path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, as_text(mismatch));
    EXPECT_EQ(read_file(path("out")), "abc");
    if (full_device() != nullptr) {
        r = run({"-s", "abc", "/dev/stdout"}, {.out_path = full_device()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tepsal: cannot write /dev/stdout: No space left on device\n");
    }
}

TEST_F(TepsalStreams, AReaderThatGoesAwayIsAWriteFailure) {
    // Far more than any pipe holds, either way, so the writes meet the closed pipe.
    write_file(path("big"), std::string(3000000, '\x55'));
    ASSERT_EQ(run({"-s", "big", "big.txt"}).status, 0);
    for (const char* mode : {"-s", "-b"}) {
        SCOPED_TRACE(mode);
        const std::string input = std::string(mode) == "-s" ? "big" : "big.txt";
        session s = start_piped(TEPSAL_PATH, dir, true, path("err"), {mode, input, "/dev/stdout"});
        stop_reading(s);
        const ending e = wait_end(s);
        EXPECT_TRUE(e.exited && e.status == 1) << e.status;
        const std::string said = read_file(path("err"));
        EXPECT_EQ(said.substr(0, said.find(": ", 20) + 2), "tepsal: cannot write /dev/stdout: ");
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST_F(TepsalStreams, RefusesOneFileAsInputAndOutputThroughTheStreams) {
    const std::string f = path("f");
    struct {
        std::vector<std::string> args;
        stream_setup setup;
        std::string out, err;
    } const cases[] = {
        {{"-b", "/dev/stdin", "/dev/stdout"},
         {.in_path = f, .out_path = f},
         "",
         "tepsal: /dev/stdin and /dev/stdout are the same file\n"},
        {{"-b", "f", "/dev/stdout"},
         {.out_path = f},
         "",
         "tepsal: f and /dev/stdout are the same file\n"},
        {{"-s", last_input_name(), "f"},
         {.in_path = f},
         "tepsal: " + last_input_name() + " and f are the same file\n",
         ""},
        {{"-s", "/dev/stdin", last_output_name()},
         {.in_path = f, .out_path = f},
         "",
         "tepsal: /dev/stdin and " + last_output_name() + " are the same file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        write_file(f, abc_text);
        const auto r = run(c.args, c.setup);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, as_text(c.out));
        EXPECT_EQ(r.err, as_text(c.err));
        EXPECT_EQ(read_file(f), abc_text);
    }
}

TEST_F(TepsalStreams, AClosedStandardStreamIsNeverData) {
    // The system's reason follows on standard error: the descriptor is unusable.
    const std::string bad = std::string(": ") + std::strerror(EBADF) + "\n";
    const std::string cannot_create =
        "tepsal: cannot create /dev/stdout\ntepsal: cannot create '/dev/stdout'" + bad;
    const std::string cannot_open = "tepsal: cannot open /dev/stdin\n";
    const std::string open_reason = "tepsal: cannot open '/dev/stdin'" + bad;
    struct {
        const char* what;
        std::vector<std::string> args;
        stream_setup setup;
        std::string out, err;
    } const cases[] = {
        // Its own input pipe must not become its output: that hung.
        {"input piped, output closed",
         {"-s", "/dev/stdin", "/dev/stdout"},
         {.in = stream_kind::piped, .out = stream_kind::closed, .timeout_ms = 10000},
         "",
         cannot_create},
        {"output closed",
         {"-s", "abc", "/dev/stdout"},
         {.out = stream_kind::closed},
         "",
         cannot_create},
        {"input closed",
         {"-s", "/dev/stdin", "out"},
         {.in = stream_kind::closed},
         cannot_open,
         open_reason},
        {"input closed, the last name",
         {"-b", last_input_name(), "out"},
         {.in = stream_kind::closed},
         "tepsal: cannot open " + last_input_name() + "\n",
         "tepsal: cannot open '" + last_input_name() + "'" + bad},
        // Nowhere to show it on standard output; standard error still can.
        {"output closed, a message",
         {"-b", "bad.txt", "out"},
         {.out = stream_kind::closed},
         "",
         mismatch},
        // Open, but not in the direction needed.
        {"output open for reading",
         {"-s", "abc", "/dev/stdout"},
         {.out = stream_kind::wrong_way},
         "",
         cannot_create},
        {"input open for writing",
         {"-s", "/dev/stdin", "out"},
         {.in = stream_kind::wrong_way},
         cannot_open,
         open_reason},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path("out"));
        const auto r = run_program(TEPSAL_PATH, c.args, "abc", dir, c.setup);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, as_text(c.out));
        EXPECT_EQ(r.err, as_text(c.err));
        EXPECT_EQ(read_file(path("abc")), "abc");
        if (c.args[1] != "bad.txt") {
            EXPECT_FALSE(file_exists(path("out")));
        }
    }

    // Standard error closed too: the output opened by name must not take its
    // number, or the message meant for standard error lands in the data.
    const auto r =
        run({"-b", "bad.txt", "log"},
            {.in = stream_kind::closed, .err = stream_kind::closed, .out_path = path("log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("log")), "abc");
}

} // namespace
