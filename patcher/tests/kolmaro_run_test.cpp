// Runs the built kolmaro as a user would: scripted input, a pipe, a terminal.
// The texts are spelled out here, not taken from the program, so that a changed
// byte in any of them fails.
#include "fixture.hpp"
#include "messages.hpp"
#include "process.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string banner_text =
    "Kolmaro  -  VDISK size changer                               Version 1.0\n"
    "\n"
    "  For documentation enter ? at the first prompt.\n"
    "\n"
    "\n";
const std::string name_prompt = "Enter the VDISK com file name.\n-> ";
const std::string size_prompt = "How many K bytes do you want allocated (6 to 255)?\n-> ";
const std::string retry = "** your input was not correct, please try again.\n-> ";
const std::string modified = "The virtual disk has been modified as requested.\n";
const std::string refused =
    "The Com file does not seem to be configured as expected.\nThe file will not be modified.\n";

std::string present(int k) {
    return "The present virtual disk has " + std::to_string(k) + " K bytes allocated.\n";
}

class Kolmaro : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }
    run_result run(const std::string& typed) { return run_program(KOLMARO_PATH, {}, typed, dir); }
    std::string path(const std::string& name = "VDISK.COM") const { return dir + "/" + name; }
    std::string dir;
};

TEST_F(Kolmaro, PatchesADriverTo200K) {
    // Answers with DOS line ends work the same.
    for (const std::string typed : {"VDISK.COM\n200\n", "VDISK.COM\r\n200\r\n"}) {
        const std::string before = driver_of_k(160);
        write_file(path(), before);
        const auto r = run(typed);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner_text + name_prompt + present(160) + size_prompt + modified);
        EXPECT_EQ(r.err, "");
        const std::string after = read_file(path());
        EXPECT_EQ(after, driver_of_k(200).replace(69, 1, 1, '\xFC'));
        EXPECT_TRUE(same_outside_fields(before, after));
    }
}

TEST_F(Kolmaro, BadSizesAreAskedAgainUntilOneFits) {
    write_file(path(), driver_of_k(64));
    const auto r = run("VDISK.COM\n\n5 256\nabc 300abc\n+7 -7\n65542\n12abc\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              banner_text + name_prompt + present(64) + size_prompt + retry + retry + retry +
                  retry + retry + retry + retry + retry + modified);
    EXPECT_EQ(get_word(read_file(path()), 30), 24);
}

TEST_F(Kolmaro, NegativeSizeIsReportedTruncatedTowardZero) {
    // S = 0xFFFF is -1 as a signed word: -1 / 2 is 0.
    write_file(path(), driver_image(0xFFFF, 0xFFFF, static_cast<std::uint16_t>(0xFFFF * 32)));
    const auto r = run("VDISK.COM\n");
    EXPECT_NE(r.out.find(present(0)), std::string::npos);
    write_file(path(), driver_image(0xFFFD, 0xFFFD, static_cast<std::uint16_t>(0xFFFD * 32)));
    EXPECT_NE(run("VDISK.COM\n").out.find(present(-1)), std::string::npos);
}

TEST_F(Kolmaro, QuestionMarkShowsTheDocumentationAndAsksAgain) {
    write_file(path(), driver_of_k(160));
    const auto r = run("?\n?what is this\nVDISK.COM\n160\n");
    EXPECT_EQ(r.status, 0);
    std::string docs;
    for (const char* const* line = documentation; *line != nullptr; ++line)
        docs += std::string(*line) + "\n";
    EXPECT_EQ(r.out,
              banner_text + name_prompt + docs + name_prompt + docs + name_prompt + present(160) +
                  size_prompt + modified);
}

TEST_F(Kolmaro, NamesThatCannotBeOpenedGiveBadFile) {
    const std::string dir_name = "adir";
    ASSERT_EQ(run_shell("mkdir " + path(dir_name)).status, 0);
    const std::string long_name(1500, 'N');
    struct {
        const char* what;
        std::string typed;
    } const cases[] = {
        {"empty line", "\n200\n"},
        {"end of input", ""},
        {"missing file", "NOSUCH.COM\n200\n"},
        {"a folder", dir_name + "\n200\n"},
        // Its rest must not be taken as the size answer, nor the next name.
        {"a name line over 999 characters", long_name + "\nVDISK.COM\n200\n"},
    };
    write_file(path(), driver_of_k(160));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run(c.typed);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, banner_text + name_prompt + "BAD FILE");
    }
    EXPECT_FALSE(file_exists(path("NOSUCH.COM")));
    EXPECT_EQ(read_file(path()), driver_of_k(160));
}

TEST_F(Kolmaro, FilesThatFailTheCheckAreLeftAlone) {
    struct {
        const char* what;
        std::string image;
    } const cases[] = {
        {"copy differs", driver_image(320, 322, 10240)},
        {"paragraphs differ", driver_image(320, 320, 10000)},
        {"shorter than 282 bytes", driver_image(320, 320, 0, 281)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path(), c.image);
        const auto r = run("VDISK.COM\n200\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, banner_text + name_prompt + refused);
        EXPECT_EQ(read_file(path()), c.image);
    }
}

TEST_F(Kolmaro, EndOfInputAtTheSizePromptLeavesTheFile) {
    for (const std::string typed : {"VDISK.COM\n", "VDISK.COM\n\n  \n", "VDISK.COM\nabc"}) {
        SCOPED_TRACE(typed);
        write_file(path(), driver_of_k(100));
        const auto r = run(typed);
        EXPECT_EQ(r.status, 1);
        const std::string asked = banner_text + name_prompt + present(100) + size_prompt;
        ASSERT_EQ(r.out.substr(0, asked.size()), asked);
        std::string rest = r.out.substr(asked.size());
        if (typed.ends_with("abc")) {
            ASSERT_EQ(rest.substr(0, retry.size()), retry);
            rest = rest.substr(retry.size());
        }
        EXPECT_EQ(rest, "\nNo size was entered; the file will not be modified.\n");
        EXPECT_EQ(read_file(path()), driver_of_k(100));
    }
}

TEST_F(Kolmaro, AFailedWriteIsNeverReportedAsDone) {
    // /dev/full passes the check at 0 K and refuses every write.
    const auto r = run("/dev/full\n100\n");
    EXPECT_EQ(r.status, 1);
    const std::string asked = banner_text + name_prompt + present(0) + size_prompt;
    ASSERT_EQ(r.out.substr(0, asked.size()), asked);
    EXPECT_EQ(r.out.substr(asked.size()),
              "Writing the Com file failed (No space left on device); the file may be "
              "damaged. Restore it from your backup.\n");
}

TEST_F(Kolmaro, AFullStandardOutputIsAFailure) {
    write_file(path(), driver_of_k(160));
    write_file(path("typed"), "VDISK.COM\n200\n");
    const auto r = run_shell("cd " + dir + " && " KOLMARO_PATH " < typed > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kolmaro: write error on standard output\n");
}

// Types each answer only once its prompt has arrived: a prompt left in a
// buffer makes wait_for() time out.
void converse(bool use_terminal) {
    const std::string dir = make_temp_dir();
    const std::string before = driver_of_k(160);
    write_file(dir + "/VDISK.COM", before);
    session s = start_session(KOLMARO_PATH, dir, use_terminal);
    EXPECT_TRUE(wait_for(s, banner_text + name_prompt));
    type_text(s, "?\n");
    EXPECT_TRUE(wait_for(s, "** TEST THE NEW VERSION**\n\n" + name_prompt));
    type_text(s, "VDISK.COM\n");
    EXPECT_TRUE(wait_for(s, present(160) + size_prompt));
    type_text(s, "999\n");
    EXPECT_TRUE(wait_for(s, retry));
    type_text(s, "255\n");
    EXPECT_TRUE(wait_for(s, modified));
    EXPECT_EQ(finish(s), 0);
    const std::string after = read_file(dir + "/VDISK.COM");
    EXPECT_EQ(get_word(after, 30), 510);
    EXPECT_EQ(get_word(after, 67), 510);
    EXPECT_EQ(get_word(after, 280), 16320);
    EXPECT_EQ(static_cast<unsigned char>(after[69]), 0xFC);
    EXPECT_TRUE(same_outside_fields(before, after));
    remove_tree(dir);
}

TEST(KolmaroDialogue, PromptsArriveBeforeInputIsAwaitedOnAPipe) {
    converse(false);
}
TEST(KolmaroDialogue, WorksAtARealTerminal) {
    converse(true);
}

} // namespace
