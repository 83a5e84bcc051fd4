// Runs the built tepsal as a user would and checks status, standard output
// and files together. The texts are spelled out, so a changed byte fails.
// Messages and the six-bit text are text streams, so they have the system's
// line ends: as_text() gives the expected bytes.
#include "encode.hpp"
#include "kernels.hpp"
#include "process.hpp"
#include "tepsal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string usage_line = "tepsal: usage: tepsal -sb file1 file2\n";

class Tepsal : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }
    run_result run(const std::vector<std::string>& args) {
        return run_program(TEPSAL_PATH, args, "", dir);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // A run that is refused: status 1, these messages, and no output left behind.
    void expect_refused(const std::vector<std::string>& args,
                        const std::string& out,
                        const std::string& err) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, as_text(out));
        EXPECT_EQ(r.err, as_text(err));
        EXPECT_FALSE(file_exists(path("out"))) << "no output may be left behind";
    }
    std::string dir;
};

TEST_F(Tepsal, CommandLineErrors) {
    write_file(path("in"), "abc");
    const std::string count = "tepsal: illegal number of parameters\n" + usage_line;
    const std::string mode = "tepsal: neither -s nor -b specified!\n" + usage_line;
    // Then, on standard error, where to find more.
    const std::string try_help = "Try 'tepsal --help' for more information.\n";
    const std::string no_such = std::string(": ") + std::strerror(ENOENT) + "\n";
    struct {
        std::vector<std::string> args;
        std::string out;
        std::string err = "";
    } const cases[] = {
        {{}, count, try_help},
        {{"-s"}, count, try_help},
        {{"-s", "in"}, count, try_help},
        {{"-s", "in", "out", "extra"}, count, try_help},
        {{"-x", "in"}, count, try_help}, // the count is checked first
        {{"-sb", "in", "out"}, mode, try_help},
        {{"-S", "in", "out"}, mode, try_help},
        {{"-B", "in", "out"}, mode, try_help},
        {{"s", "in", "out"}, mode, try_help},
        {{"-s ", "in", "out"}, mode, try_help},
        {{"", "in", "out"}, mode, try_help},
        // The options count only alone: otherwise the command line is checked as always.
        {{"-h"}, count, try_help},
        {{"--HELP"}, count, try_help},
        {{"--help", "in"}, count, try_help},
        {{"--help", "in", "out"}, mode, try_help},
        {{"--version", "in", "out"}, mode, try_help},
        // After the message as it always was, the system's reason.
        {{"-s", "missing", "out"},
         "tepsal: cannot open missing\n",
         "tepsal: cannot open 'missing'" + no_such},
        {{"-b", "missing", "out"},
         "tepsal: cannot open missing\n",
         "tepsal: cannot open 'missing'" + no_such},
        {{"-s", "in", "no/such/dir/out"},
         "tepsal: cannot create no/such/dir/out\n",
         "tepsal: cannot create 'no/such/dir/out'" + no_such},
    };
    for (const auto& c : cases) expect_refused(c.args, c.out, c.err);
}

TEST_F(Tepsal, HelpAndVersionAnswerOnStandardOutput) {
    const std::string help = usage_line +
                             "  -s         encode file1 (any bytes) into six-bit text file2\n"
                             "  -b         decode six-bit text file1 back into its bytes, file2\n"
                             "  --help     print this help and exit\n"
                             "  --version  print the version and exit\n"
                             "A lone - as file1 or file2 is standard input or standard output.\n";
    // The project's version, as the build gives it to the program.
    const std::string version = std::string("tepsal ") + PROGRAM_VERSION + "\n";
    ASSERT_TRUE(is_version_number(PROGRAM_VERSION)) << PROGRAM_VERSION;
    for (const auto& [option, text] :
         {std::pair{"--help", help}, std::pair{"--version", version}}) {
        SCOPED_TRACE(option);
        const auto r = run({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, as_text(text));
        EXPECT_EQ(r.err, "");
        // An answer that never arrived is no success.
        const auto lost =
            run_program(TEPSAL_PATH, {option}, "", dir, {.out = stream_kind::wrong_way});
        EXPECT_EQ(lost.status, 1);
        EXPECT_EQ(lost.err, as_text("tepsal: write error on standard output\n"));
    }
}

TEST_F(Tepsal, EncodesAndDecodesFiles) {
    write_file(path("abc"), "abc");
    auto r = run({"-s", "abc", "abc.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(path("abc.txt")), as_text("ABC5\n\n \"K@\n"));
    r = run({"-b", "abc.txt", "abc.out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(path("abc.out")), "abc");
    // An existing output is replaced, not appended to.
    write_file(path("abc.out"), std::string(1000, 'x'));
    EXPECT_EQ(run({"-b", "abc.txt", "abc.out"}).status, 0);
    EXPECT_EQ(read_file(path("abc.out")), "abc");
}

TEST_F(Tepsal, NamesOutsideAnySingleByteCodePage) {
    // Cyrillic and CJK, given and reported in UTF-8.
    const std::string data = "\u0444\u0430\u0439\u043b.bin", text = "\u6587\u5b57.txt";
    const std::string back = "\u043d\u0430\u0437\u0430\u0434.bin";
    write_file(path(data), "abc");
    auto r = run({"-s", data, text});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(path(text)), as_text("ABC5\n\n \"K@\n"));
    r = run({"-b", text, back});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(path(back)), "abc");
    r = run({"-b", "\u043d\u0435\u0442", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, as_text("tepsal: cannot open \u043d\u0435\u0442\n"));
}

TEST_F(Tepsal, EncodedFilesHoldNoSpareSpace) {
    // The encoder may reserve the text's blocks up front; what it leaves is
    // the text, and the disk space it occupies is about that.
    std::mt19937_64 rng(12);
    std::string data(1000000, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    write_file(path("in"), data);
    const auto r = run({"-s", "in", "text"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::uint64_t size = std::filesystem::file_size(path("text"));
    const std::uint64_t lines = 1000000u / 48 + 3; // 16 bytes left: a short line, then the tail
    EXPECT_EQ(size, as_text("\n").size() * lines + 1000000u / 48 * 64 + 4 * 6 + 4);
    EXPECT_LE(allocated_bytes(path("text")), size + 64 * 1024);
}

TEST_F(Tepsal, MismatchAndTruncationFailButKeepTheBytes) {
    write_file(path("bad.txt"), "ABC5\r\n\r\n    \r\n\x1A");
    auto r = run({"-b", "bad.txt", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, as_text("Checksums don't match.  Mine: 2AB   Received: 0\n"));
    EXPECT_EQ(read_file(path("out")), "abc");

    write_file(path("cut.txt"), "ABC5AB");
    r = run({"-b", "cut.txt", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              as_text("tepsal: cut.txt is truncated: the six-bit text ends before its checksum\n"));
    EXPECT_EQ(read_file(path("out")), "abc");
}

TEST_F(Tepsal, SaysWhenTheInputPlainlyIsNotSixBitText) {
    // A text to damage: 3000 bytes, 63 lines and the tail.
    std::mt19937_64 rng(9);
    std::string data(3000, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    write_file(path("data"), data);
    ASSERT_EQ(run({"-s", "data", "text"}).status, 0);
    const std::string text = read_file(path("text"));
    // After the tenth line, whatever ends the lines here.
    std::size_t line_end = 0;
    for (int i = 0; i < 10; ++i) line_end = text.find('\n', line_end) + 1;
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string lowered = text; // one character in three lines outside the alphabet
    for (std::size_t at = 100; at < lowered.size() - 10; at += 3 * 65)
        if (lowered[at] != '\n') lowered[at] = 'q';
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7 % 256);
    std::string long_lines, alphabet_lines;
    for (int i = 0; i < 3; ++i) long_lines += std::string(300, 'A') + "\n";
    for (int i = 0; i < 10; ++i) alphabet_lines += "ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";

    const std::string foreign =
        " is not six-bit text: it holds characters outside the alphabet (space to `)\n";
    const std::string shapeless = " is not six-bit text: none of its lines has the shape of one\n";
    struct {
        const char* what;
        std::string input;
        std::string said; // after the name on standard error; empty: nothing there
    } const cases[] = {
        {"prose", "Hello, world.\n\nThis is no six-bit text at all.\n", foreign},
        {"bytes", bytes, foreign},
        {"a word", "hello", foreign},
        {"lines far too long", long_lines, shapeless},
        {"lines of no multiple of 4", alphabet_lines, shapeless},
        // Damaged six-bit text is still six-bit text: the checksum or the cut tells.
        {"another checksum", text.substr(0, text.size() - 5) + "    \n", ""},
        {"cut in the first group", "ABC5AB", ""},
        {"cut in the middle", text.substr(0, text.size() / 2), ""},
        {"a character lost", text.substr(0, 70) + text.substr(71), ""},
        {"an empty line put in", text.substr(0, line_end) + "\n" + text.substr(line_end), ""},
        {"line ends of CR LF, cut", crlf.substr(0, 1000), ""},
        {"a few characters outside the alphabet", lowered, ""},
        {"the empty line lost, then DOS's Ctrl-Z", "ABC5\r\n \"K@\r\n\x1A", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("in"), c.input);
        const auto r = run({"-b", "in", "out"});
        EXPECT_EQ(r.status, 1);
        // The checksum or truncation line, as always.
        EXPECT_TRUE(r.out.starts_with("Checksums don't match.  Mine: ") ||
                    r.out == as_text("tepsal: in is truncated: the six-bit text ends before its "
                                     "checksum\n"))
            << r.out;
        EXPECT_EQ(r.err, c.said.empty() ? "" : as_text("tepsal: 'in'" + c.said));
    }
    // A match says nothing, whatever the text held.
    write_file(path("in"), text);
    const auto r = run({"-b", "in", "out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(Tepsal, RefusesToOverwriteItsOwnInput) {
    const std::string text = "ABC5\n\n \"K@\n";
    write_file(path("f"), text);
    std::filesystem::create_hard_link(path("f"), path("hard"));
    struct refusal {
        const char* mode;
        const char* out;
    };
    std::vector<refusal> cases{{"-s", "f"}, {"-b", "f"}, {"-s", "./f"}, {"-b", "hard"}};
    if (make_symlink("f", path("soft"))) cases.push_back({"-s", "soft"});
    // Where names ignore letter case, or a backslash parts them, these name f too.
    for (const char* other : {"F", ".\\f", ".\\F"})
        if (file_exists(path(other))) cases.push_back({"-s", other});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const auto r = run({c.mode, "f", c.out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, as_text(std::string("tepsal: f and ") + c.out + " are the same file\n"));
        EXPECT_EQ(read_file(path("f")), text);
    }
}

TEST_F(Tepsal, AFolderIsNoInput) {
    make_dir(path("adir"));
    for (const char* mode : {"-s", "-b"}) {
        SCOPED_TRACE(mode);
        auto r = run({mode, "adir", "out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, as_text("tepsal: cannot read adir: Is a directory\n"));
        EXPECT_FALSE(file_exists(path("out")));
    }
}

TEST_F(Tepsal, SaysWhyAFileCannotBeOpenedOrCreated) {
    write_file(path("in"), "abc");
    make_dir(path("adir"));
    // A folder cannot be created as a file; Windows calls that a lack of permission.
#if defined(_WIN32)
    const int folder_error = EACCES;
#else
    const int folder_error = EISDIR;
#endif
    struct refusal {
        std::vector<std::string> args;
        std::string out, err;
    };
    std::vector<refusal> cases{
        {{"-s", "in", "adir"},
         "tepsal: cannot create adir\n",
         std::string("tepsal: cannot create 'adir': ") + std::strerror(folder_error) + "\n"},
    };
    // Files this user may not write or read; whoever may do anything (root)
    // cannot be refused, and Windows has no unreadable files.
    namespace fs = std::filesystem;
    const std::string denied = std::string(": ") + std::strerror(EACCES) + "\n";
    const struct {
        const char *name, *fopen_mode, *verb;
        fs::perms perms;
        std::vector<std::string> args;
    } locked[] = {
        {"locked", "ab", "create", fs::perms::owner_read, {"-s", "in", "locked"}},
        {"unreadable", "rb", "open", fs::perms::none, {"-b", "unreadable", "out"}},
    };
    for (const auto& l : locked) {
        write_file(path(l.name), "abc");
        fs::permissions(path(l.name), l.perms, fs::perm_options::replace);
        if (std::FILE* f = std::fopen(path(l.name).c_str(), l.fopen_mode)) {
            std::fclose(f);
            std::cerr << "not tested: " << l.name << ", which this user may " << l.verb << "\n";
            continue;
        }
        const std::string said = std::string("tepsal: cannot ") + l.verb;
        cases.push_back({l.args, said + " " + l.name + "\n", said + " '" + l.name + "'" + denied});
    }
    for (const auto& c : cases) expect_refused(c.args, c.out, c.err);
    for (const auto& l : locked) {
        fs::permissions(path(l.name), fs::perms::owner_all, fs::perm_options::replace);
        EXPECT_EQ(read_file(path(l.name)), "abc");
    }
}

TEST_F(Tepsal, ALoneDashIsTheStandardStream) {
    const std::string abc_text = "ABC5\n\n \"K@\n";
    auto r = run_program(TEPSAL_PATH, {"-s", "-", "-"}, "abc", dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, as_text(abc_text));
    EXPECT_EQ(r.err, "");
    r = run_program(TEPSAL_PATH, {"-b", "-", "-"}, abc_text, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "abc");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(file_exists(path("-"))) << "a file named - was made";

    // Spelled as a path, it is a file's name, either way.
    write_file(path("abc"), "abc");
    r = run_program(TEPSAL_PATH, {"-s", "abc", "./-"}, "xyz", dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(read_file(path("-")), as_text(abc_text));
    r = run_program(TEPSAL_PATH, {"-b", "./-", "out"}, "not this", dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(path("out")), "abc");
}

TEST_F(Tepsal, TheForcedKernelChoiceReachesEveryStage) {
    // The codec's set and the checksum stage's, as a run of the program takes
    // them: TEPSAL_KERNEL=scalar must reach both, or a scalar test run tests
    // the vector kernels.
    if (best_kernels() == kernel_set::scalar)
        GTEST_SKIP() << "this CPU runs the scalar kernels anyway";
    std::mt19937_64 rng(5);
    std::string data(3 * encode_block_bytes + 1000, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    write_file(path("data"), data);
    ASSERT_EQ(run({"-s", "data", "text"}).status, 0);
    const std::string best = kernel_name(best_kernels());
    const char* const before = std::getenv("TEPSAL_KERNEL");
    const std::string saved = before != nullptr ? before : "";
    // On one thread, so that nothing but the scalar checksum sends the sum to
    // its own stage: shared among threads, it always goes there.
    const char* const threads_before = std::getenv("TEPSAL_THREADS");
    const std::string threads_saved = threads_before != nullptr ? threads_before : "";
    set_environment("TEPSAL_THREADS", "1");
    for (const bool forced : {false, true}) {
        set_environment("TEPSAL_KERNEL", forced ? "scalar" : nullptr);
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"-s", "data", "out"}, {"-b", "text", "out"}, {"-b", "-", "out"}}) {
            SCOPED_TRACE(testing::Message()
                         << (forced ? "forced, " : "") << testing::PrintToString(args));
            const std::string input = args[1] == "-" ? read_file(path("text")) : "";
            const auto r = run_program(KERNEL_PROBE_PATH, args, input, dir);
            EXPECT_EQ(r.status, 0) << r.out;
            // The stage may not be needed while the vector checksum does well.
            if (forced)
                EXPECT_EQ(r.err, as_text("codec scalar, checksum stage scalar\n"));
            else
                EXPECT_TRUE(r.err == as_text("codec " + best + ", checksum stage none\n") ||
                            r.err == as_text("codec " + best + ", checksum stage " + best + "\n"))
                    << r.err;
        }
    }
    set_environment("TEPSAL_KERNEL", before != nullptr ? saved.c_str() : nullptr);
    set_environment("TEPSAL_THREADS", threads_before != nullptr ? threads_saved.c_str() : nullptr);
}

TEST_F(Tepsal, AFullOutputIsAFailure) {
    if (full_device() == nullptr) GTEST_SKIP() << "no device here refuses writes for want of space";
    const std::string full = full_device();
    write_file(path("abc"), "abc");
    write_file(path("abc.txt"), "ABC5\n\n \"K@\n");
    // A large input meets the full device in the middle, not at the close;
    // decoding then stops before the checksum group, which is no truncation.
    write_file(path("big"), std::string(3000000, '\0'));
    ASSERT_EQ(run({"-s", "big", "big.txt"}).status, 0);
    for (const std::string input : {"abc", "abc.txt", "big", "big.txt"}) {
        const char* mode = input.ends_with(".txt") ? "-b" : "-s";
        SCOPED_TRACE(input);
        const auto r = run({mode, input, full});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "tepsal: cannot write " + full + ": No space left on device\n");
    }
}

TEST_F(Tepsal, AFailedStandardOutputIsAFailure) {
    write_file(path("bad.txt"), "ABC5\n\n    \n");
    // Everywhere a descriptor open for reading only; a full device where there is one.
    std::vector<stream_setup> setups{{.out = stream_kind::wrong_way}};
    if (full_device() != nullptr) setups.push_back({.out_path = full_device()});
    for (const auto& setup : setups) {
        const auto r = run_program(TEPSAL_PATH, {"-b", "bad.txt", "out"}, "", dir, setup);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, as_text("tepsal: write error on standard output\n"));
    }
}

const std::string stdin_name = "/dev/stdin";
const std::string stdout_name = "/dev/stdout";

command generator(std::uint64_t bytes, int seed) {
    return {STREAM_GEN_PATH, {std::to_string(bytes), std::to_string(seed)}};
}
command tepsal(const char* mode) {
    return {TEPSAL_PATH, {mode, stdin_name, stdout_name}};
}

// Every stage of a finished pipeline ended well and said nothing.
void expect_clean(const pipeline_result& r) {
    for (const int status : r.statuses) EXPECT_EQ(status, 0);
    EXPECT_EQ(r.err, "");
}

// `n` bytes of the generator's stream through -s and -b in one pipeline come
// out as a second run of the generator gives them, byte for byte.
void expect_round_trip_through_pipes(std::uint64_t n, int seed) {
    program_chain both = start_pipeline({generator(n, seed), tepsal("-s"), tepsal("-b")});
    program_chain original = start_pipeline({generator(n, seed)});
    std::uint64_t same = 0;
    EXPECT_TRUE(same_output(both, original, same)) << "first difference at " << same;
    EXPECT_EQ(same, n);
    expect_clean(finish_pipeline(both));
    expect_clean(finish_pipeline(original));
}

TEST_F(Tepsal, WorksInAPipeThroughStandardInputAndOutput) {
    const std::uint64_t n = 5000000;
    // The text is whole, in the system's text form: its length without the
    // carriage returns is that of the text with bare line feeds.
    program_chain encoding = start_pipeline({generator(n, 3), tepsal("-s")});
    std::uint64_t length = 0, line_feeds = 0;
    char buffer[1 << 16];
    for (std::size_t got; (got = read_output(encoding, buffer, sizeof buffer)) > 0;) {
        length += got;
        for (std::size_t i = 0; i < got; ++i) line_feeds += buffer[i] == '\n';
    }
    expect_clean(finish_pipeline(encoding));
    EXPECT_EQ(length - line_feeds * (as_text("\n").size() - 1), tepsal_text_length(n, 0));

    expect_round_trip_through_pipes(n, 3);
}

// Just over 4 GiB of varied data through both directions in a pipe, so that no
// 32-bit count can hide; the result is compared with a second run of the same
// generator byte by byte, and nothing touches the disk.
TEST(TepsalSlow, StreamsMoreThan4GiBThroughAPipe) {
    const std::uint64_t n = 4295000000;
    expect_round_trip_through_pipes(n, 11);
}

} // namespace
