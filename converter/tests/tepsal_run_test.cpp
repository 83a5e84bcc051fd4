// Runs the built tepsal as a user would and checks status, standard output
// and files together. The texts are spelled out, so a changed byte fails.
#include "process.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <unistd.h>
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
    std::string dir;
};

TEST_F(Tepsal, CommandLineErrors) {
    write_file(path("in"), "abc");
    const std::string count = "tepsal: illegal number of parameters\n" + usage_line;
    const std::string mode = "tepsal: neither -s nor -b specified!\n" + usage_line;
    struct {
        std::vector<std::string> args;
        std::string out;
    } const cases[] = {
        {{}, count},
        {{"-s"}, count},
        {{"-s", "in"}, count},
        {{"-s", "in", "out", "extra"}, count},
        {{"-x", "in"}, count}, // the count is checked first
        {{"-sb", "in", "out"}, mode},
        {{"-S", "in", "out"}, mode},
        {{"-B", "in", "out"}, mode},
        {{"s", "in", "out"}, mode},
        {{"-s ", "in", "out"}, mode},
        {{"", "in", "out"}, mode},
        {{"-s", "missing", "out"}, "tepsal: cannot open missing\n"},
        {{"-b", "missing", "out"}, "tepsal: cannot open missing\n"},
        {{"-s", "in", "no/such/dir/out"}, "tepsal: cannot create no/such/dir/out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(file_exists(path("out"))) << "no output may be left behind";
    }
}

TEST_F(Tepsal, EncodesAndDecodesFiles) {
    write_file(path("abc"), "abc");
    auto r = run({"-s", "abc", "abc.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(path("abc.txt")), "ABC5\n\n \"K@\n");
    r = run({"-b", "abc.txt", "abc.out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(path("abc.out")), "abc");
    // An existing output is replaced, not appended to.
    write_file(path("abc.out"), std::string(1000, 'x'));
    EXPECT_EQ(run({"-b", "abc.txt", "abc.out"}).status, 0);
    EXPECT_EQ(read_file(path("abc.out")), "abc");
}

TEST_F(Tepsal, EncodedFilesHoldNoSpareSpace) {
    // The encoder reserves the text's blocks up front; what it leaves is the
    // text, and the disk space it occupies is about that.
    const auto r =
        run_shell("head -c 1000000 /dev/urandom > " + path("in") + " && " TEPSAL_PATH " -s " +
                  path("in") + " " + path("text") + " && stat -c '%s %b %B' " + path("text"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::uint64_t size = 0, blocks = 0, block_size = 0;
    std::istringstream(r.out) >> size >> blocks >> block_size;
    EXPECT_EQ(size, 1000000u / 48 * 65 + 4 * 6 + 7); // 16 bytes left: six groups
    EXPECT_LE(blocks * block_size, size + 64 * 1024);
}

TEST_F(Tepsal, MismatchAndTruncationFailButKeepTheBytes) {
    write_file(path("bad.txt"), "ABC5\r\n\r\n    \r\n\x1A");
    auto r = run({"-b", "bad.txt", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Checksums don't match.  Mine: 2AB   Received: 0\n");
    EXPECT_EQ(read_file(path("out")), "abc");

    write_file(path("cut.txt"), "ABC5AB");
    r = run({"-b", "cut.txt", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "tepsal: cut.txt is truncated: the six-bit text ends before its checksum\n");
    EXPECT_EQ(read_file(path("out")), "abc");
}

TEST_F(Tepsal, RefusesToOverwriteItsOwnInput) {
    const std::string text = "ABC5\n\n \"K@\n";
    write_file(path("f"), text);
    ASSERT_EQ(link(path("f").c_str(), path("hard").c_str()), 0);
    ASSERT_EQ(symlink("f", path("soft").c_str()), 0);
    struct {
        const char* mode;
        const char* out;
    } const cases[] = {{"-s", "f"}, {"-b", "f"}, {"-s", "./f"}, {"-b", "hard"}, {"-s", "soft"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const auto r = run({c.mode, "f", c.out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string("tepsal: f and ") + c.out + " are the same file\n");
        EXPECT_EQ(read_file(path("f")), text);
    }
}

TEST_F(Tepsal, UnreadableInputAndUnwritableOutput) {
    ASSERT_EQ(run_shell("mkdir " + path("adir")).status, 0);
    for (const char* mode : {"-s", "-b"}) {
        SCOPED_TRACE(mode);
        auto r = run({mode, "adir", "out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "tepsal: cannot read adir: Is a directory\n");
        EXPECT_FALSE(file_exists(path("out")));
    }
    write_file(path("abc"), "abc");
    write_file(path("abc.txt"), "ABC5\n\n \"K@\n");
    for (const char* input : {"abc", "abc.txt"}) {
        const char* mode = std::string(input) == "abc" ? "-s" : "-b";
        SCOPED_TRACE(mode);
        const auto r = run({mode, input, "/dev/full"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "tepsal: cannot write /dev/full: No space left on device\n");
    }
    // A large input meets the full device in the middle, not at the close.
    const auto r = run_shell("head -c 3000000 /dev/zero > " + path("big") + " && cd " + dir +
                             " && " + TEPSAL_PATH + " -s big /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "tepsal: cannot write /dev/full: No space left on device\n");
}

TEST_F(Tepsal, AFullStandardOutputIsAFailure) {
    write_file(path("bad.txt"), "ABC5\n\n    \n");
    const auto r = run_shell("cd " + dir + " && " TEPSAL_PATH " -b bad.txt out > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tepsal: write error on standard output\n");
}

TEST_F(Tepsal, WorksInAPipeThroughStandardInputAndOutput) {
    const std::string cmd = std::string(STREAM_GEN_PATH) + " 5000000 3 | " + TEPSAL_PATH +
                            " -s /dev/stdin /dev/stdout | tee " + path("text") + " | " +
                            TEPSAL_PATH + " -b /dev/stdin /dev/stdout | cmp - <(" +
                            STREAM_GEN_PATH + " 5000000 3)";
    const auto r = run_shell(cmd);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_GT(read_file(path("text")).size(), 5000000u * 4 / 3);
}

// Just over 4 GiB of varied data through both directions in a pipe, so that no
// 32-bit count can hide; the result is compared with a second run of the same
// generator byte by byte, and nothing touches the disk.
TEST(TepsalSlow, StreamsMoreThan4GiBThroughAPipe) {
    const std::string gen = std::string(STREAM_GEN_PATH) + " 4295000000 11";
    const auto r = run_shell("cmp <(" + gen + ") <(" + gen +
                             " | " TEPSAL_PATH " -s /dev/stdin /dev/stdout | " TEPSAL_PATH
                             " -b /dev/stdin /dev/stdout) && " +
                             gen + " | wc -c");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "4295000000\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
