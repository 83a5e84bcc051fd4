// Runs the built kolmaro as a user would: scripted input, a pipe, a terminal.
// The texts are spelled out here, not taken from the program, so that a changed
// byte in any of them fails.
#include "fixture.hpp"
#include "messages.hpp"
#include "process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

// `image` with the four fields of a patch to `k` K.
std::string patched_image(std::string image, int k) {
    const auto sectors = static_cast<std::uint16_t>(2 * k);
    put_word(image, 30, sectors);
    put_word(image, 67, sectors);
    put_word(image, 280, static_cast<std::uint16_t>(sectors * 32));
    image[69] = '\xFC';
    return image;
}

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

TEST_F(Kolmaro, AFullStandardOutputStopsTheDialogueBeforeThePatch) {
    write_file(path(), driver_of_k(160));
    write_file(path("typed"), "VDISK.COM\n200\n");
    const auto r = run_shell("cd " + dir + " && " KOLMARO_PATH " < typed > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kolmaro: write error on standard output\n");
    EXPECT_EQ(read_file(path()), driver_of_k(160));
}

TEST_F(Kolmaro, ClosedStandardDescriptorsNeverReachTheDriver) {
    struct {
        const char* what;
        std::string image;
        std::string redirect;
        int status;
        std::string out; // what a closed stream was meant to show is not checked
        std::string err;
        bool patched;
    } const cases[] = {
        // The prompts cannot be shown, so nothing goes on behind the user's back.
        {"output closed",
         driver_of_k(160),
         ">&-",
         1,
         "",
         "kolmaro: write error on standard output\n",
         false},
        {"output closed, check fails",
         driver_image(320, 322, 10240),
         ">&-",
         1,
         "",
         "kolmaro: write error on standard output\n",
         false},
        {"input closed",
         driver_of_k(160),
         "<&- >out",
         1,
         banner_text + name_prompt + "BAD FILE",
         "kolmaro: read error on standard input\n",
         false},
        {"error stream closed",
         driver_of_k(160),
         ">out 2>&-",
         0,
         banner_text + name_prompt + present(160) + size_prompt + modified,
         "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path(), c.image);
        write_file(path("out"), "");
        const auto r = run_shell(
            "cd " + dir + " && printf 'VDISK.COM\\n200\\n' | " KOLMARO_PATH " " + c.redirect);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(read_file(path("out")), c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(path()), c.patched ? patched_image(c.image, 200) : c.image);
    }
}

TEST_F(Kolmaro, AFileChangedWhileTheSizePromptWaitsIsCheckedAgain) {
    const std::string before = driver_of_k(160);
    struct {
        const char* what;
        std::string changed;
    } const cases[] = {
        {"emptied", ""},
        {"cut to 281 bytes", before.substr(0, 281)},
        {"copy changed", driver_image(320, 322, 10240)},
        {"paragraphs changed", driver_image(320, 320, 10000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path(), before);
        session s = start_session(KOLMARO_PATH, dir, false);
        ASSERT_TRUE(wait_for(s, banner_text + name_prompt));
        type_text(s, "VDISK.COM\n");
        ASSERT_TRUE(wait_for(s, present(160) + size_prompt));
        // Rewritten in place: kolmaro still holds the same file open.
        write_file(path(), c.changed);
        type_text(s, "200\n");
        EXPECT_TRUE(wait_for(s, refused));
        EXPECT_EQ(finish(s), 1);
        EXPECT_EQ(s.seen, banner_text + name_prompt + present(160) + size_prompt + refused);
        EXPECT_EQ(read_file(path()), c.changed);
    }
}

// kolmaro on two pipes like start_session(), with SIGPIPE as the caller asks
// and standard error in `err_path`.
session start_piped(const std::string& dir, bool ignore_sigpipe, const std::string& err_path) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    session s;
    s.pid = fork();
    if (s.pid < 0) throw std::runtime_error("fork");
    if (s.pid == 0) {
        signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0) _exit(126);
        close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(err);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(KOLMARO_PATH, KOLMARO_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    s.to_child = in[1];
    s.from_child = out[0];
    return s;
}

int wait_exit(pid_t pid) {
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0)
        if (errno != EINTR) return -1;
    return wait_status;
}

TEST_F(Kolmaro, AReaderThatGoesAwayStopsTheDialogueBeforeThePatch) {
    const std::string before = driver_of_k(160);
    struct {
        const char* what;
        std::string seen; // read before the reader goes away
        std::string typed;
        bool patched; // the reader left only after every prompt before the patch
    } const cases[] = {
        {"at the name prompt", banner_text + name_prompt, "VDISK.COM\n200\n", false},
        {"at the size prompt, then a bad size", banner_text + name_prompt, "VDISK.COM\n", false},
        {"after the last prompt", "", "200\n", true},
    };
    for (const bool ignore_sigpipe : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (ignore_sigpipe ? ", SIGPIPE ignored" : ""));
            write_file(path(), before);
            session s = start_piped(dir, ignore_sigpipe, path("err"));
            if (!c.seen.empty()) {
                ASSERT_TRUE(wait_for(s, c.seen));
            } else {
                ASSERT_TRUE(wait_for(s, banner_text + name_prompt));
                type_text(s, "VDISK.COM\n");
                ASSERT_TRUE(wait_for(s, present(160) + size_prompt));
            }
            if (std::string(c.what).find("bad size") != std::string::npos) {
                type_text(s, c.typed);
                ASSERT_TRUE(wait_for(s, present(160) + size_prompt));
                close(s.from_child);
                type_text(s, "300\n200\n");
            } else {
                close(s.from_child);
                type_text(s, c.typed);
            }
            close(s.to_child);
            const int ended = wait_exit(s.pid);
            if (ignore_sigpipe) {
                EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 1) << ended;
                EXPECT_EQ(read_file(path("err")), "kolmaro: write error on standard output\n");
            } else {
                EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGPIPE) << ended;
            }
            EXPECT_EQ(read_file(path()), c.patched ? patched_image(before, 200) : before);
        }
    }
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
