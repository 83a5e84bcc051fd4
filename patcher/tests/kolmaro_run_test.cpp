// Runs the built kolmaro as a user would: scripted input, a pipe, a terminal.
// The texts are spelled out here, not taken from the program, so that a changed
// byte in any of them fails. Standard output is a text stream, so what arrives
// has the system's line ends: as_text() gives the expected bytes.
#include "fixture.hpp"
#include "messages.hpp"
#include "process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
    struct {
        std::string name;
        std::string typed;
    } const cases[] = {
        {"VDISK.COM", "VDISK.COM\n200\n"},
        {"VDISK.COM", "VDISK.COM\r\n200\r\n"}, // DOS line ends work the same
        // Typed in UTF-8: a name outside any single-byte code page.
        {"\u0434\u0438\u0441\u043a.com", "\u0434\u0438\u0441\u043a.com\n200\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string before = driver_of_k(160);
        write_file(path(c.name), before);
        const auto r = run(c.typed);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  as_text(banner_text + name_prompt + present(160) + size_prompt + modified));
        EXPECT_EQ(r.err, "");
        const std::string after = read_file(path(c.name));
        EXPECT_EQ(after, driver_of_k(200).replace(69, 1, 1, '\xFC'));
        EXPECT_TRUE(same_outside_fields(before, after));
    }
}

TEST_F(Kolmaro, BadSizesAreAskedAgainUntilOneFits) {
    write_file(path(), driver_of_k(64));
    const auto r = run("VDISK.COM\n\n5 256\nabc 300abc\n+7 -7\n65542\n12abc\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              as_text(banner_text + name_prompt + present(64) + size_prompt + retry + retry +
                      retry + retry + retry + retry + retry + retry + modified));
    EXPECT_EQ(get_word(read_file(path()), 30), 24);
}

TEST_F(Kolmaro, NegativeSizeIsReportedTruncatedTowardZero) {
    // S = 0xFFFF is -1 as a signed word: -1 / 2 is 0.
    write_file(path(), driver_image(0xFFFF, 0xFFFF, static_cast<std::uint16_t>(0xFFFF * 32)));
    const auto r = run("VDISK.COM\n");
    EXPECT_NE(r.out.find(as_text(present(0))), std::string::npos);
    write_file(path(), driver_image(0xFFFD, 0xFFFD, static_cast<std::uint16_t>(0xFFFD * 32)));
    EXPECT_NE(run("VDISK.COM\n").out.find(as_text(present(-1))), std::string::npos);
}

TEST_F(Kolmaro, QuestionMarkShowsTheDocumentationAndAsksAgain) {
    write_file(path(), driver_of_k(160));
    const auto r = run("?\n?what is this\nVDISK.COM\n160\n");
    EXPECT_EQ(r.status, 0);
    std::string docs;
    for (const char* const* line = documentation; *line != nullptr; ++line)
        docs += std::string(*line) + "\n";
    EXPECT_EQ(r.out,
              as_text(banner_text + name_prompt + docs + name_prompt + docs + name_prompt +
                      present(160) + size_prompt + modified));
}

TEST_F(Kolmaro, NamesThatCannotBeOpenedGiveBadFile) {
    const std::string dir_name = "adir";
    make_dir(path(dir_name));
    const std::string long_name(1500, 'N');
    struct {
        const char* what;
        std::string typed;
        std::string err; // standard error says why; the system's reason may follow
        bool reason_follows;
    } const cases[] = {
        {"empty line", "\n200\n", "kolmaro: no file name was given\n", false},
        {"end of input",
         "",
         "kolmaro: no file name was given: input ended at the name prompt\n",
         false},
        {"missing file",
         "NOSUCH.COM\n200\n",
         "kolmaro: cannot open 'NOSUCH.COM': No such file or directory\n",
         false},
        // Each system has its own word for why a folder cannot be opened so.
        {"a folder", dir_name + "\n200\n", "kolmaro: cannot open 'adir': ", true},
        // Its rest must not be taken as the size answer, nor the next name.
        {"a name line over 999 characters",
         long_name + "\nVDISK.COM\n200\n",
         "kolmaro: the file name is longer than 999 characters\n",
         false},
    };
    write_file(path(), driver_of_k(160));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run(c.typed);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, as_text(banner_text + name_prompt) + "BAD FILE");
        if (c.reason_follows) {
            EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
            EXPECT_GT(r.err.size(), c.err.size() + 1) << "no reason given";
            EXPECT_TRUE(r.err.ends_with(as_text("\n"))) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line only";
        } else {
            EXPECT_EQ(r.err, as_text(c.err));
        }
    }
    EXPECT_FALSE(file_exists(path("NOSUCH.COM")));
    EXPECT_EQ(read_file(path()), driver_of_k(160));
}

TEST_F(Kolmaro, AtATerminalTheReasonStartsALineOfItsOwn) {
    if (!have_pseudo_terminal()) GTEST_SKIP() << "the test support has no pseudo-terminal here";
    session s = start_session(KOLMARO_PATH, dir, true);
    ASSERT_TRUE(wait_for(s, banner_text + name_prompt));
    type_text(s, "NOSUCH.COM\n");
    EXPECT_EQ(finish(s), 1);
    // Standard output and error share the terminal: BAD FILE, then the reason
    // on the next line, so the shell's prompt comes on a line of its own.
    EXPECT_EQ(s.seen,
              banner_text + name_prompt +
                  "BAD FILE\nkolmaro: cannot open 'NOSUCH.COM': No such file or directory\n");
}

TEST_F(Kolmaro, WithOneStreamElsewhereTheReasonAddsNoLineEnd) {
    if (!have_pseudo_terminal()) GTEST_SKIP() << "the test support has no pseudo-terminal here";
    const std::string reason = "kolmaro: cannot open 'NOSUCH.COM': No such file or directory\n";
    const std::string bad_file = banner_text + name_prompt + "BAD FILE";
    struct {
        const char* what;
        const char* redirect;  // for the stream that is not the terminal
        const char* file;      // where it goes
        std::string on_screen; // the terminal's stream
        std::string in_file;
    } const cases[] = {
        // Only a line end of the terminal's own could part BAD FILE from the
        // shell's prompt; one on standard error would land in the log.
        {"only standard output is the terminal", "2>", "err", bad_file, reason},
        {"only standard error is the terminal", ">", "out", reason, bad_file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The session puts every stream on the terminal; a shell moves one.
        // Its word that it runs says the terminal no longer echoes.
        const std::string script = path("kolmaro.sh");
        write_file(script,
                   std::string("#!/bin/sh\necho started\nexec '") + KOLMARO_PATH + "' " +
                       c.redirect + c.file + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        session s = start_session(script, dir, true);
        ASSERT_TRUE(wait_for(s, "started\n"));
        type_text(s, "NOSUCH.COM\n");
        EXPECT_EQ(finish(s), 1);
        EXPECT_EQ(s.seen, "started\n" + c.on_screen);
        EXPECT_EQ(read_file(path(c.file)), c.in_file);
    }
}

TEST_F(Kolmaro, HelpAndVersionAnswerAndEveryOtherArgumentIsIgnored) {
    std::string docs;
    for (const char* const* line = documentation; *line != nullptr; ++line)
        docs += std::string(*line) + "\n";
    const std::string help =
        "usage: kolmaro\n"
        "Changes the size of a VDISK RAM disk by patching its COM file. It asks for\n"
        "the file's name and then for the new size, from 6 to 255 K; any argument\n"
        "but these options alone is ignored.\n"
        "  --help     print this help and the documentation, and exit\n"
        "  --version  print the version and exit\n";
    const std::string version = std::string("kolmaro ") + PROGRAM_VERSION + "\n";
    ASSERT_TRUE(is_version_number(PROGRAM_VERSION)) << PROGRAM_VERSION;
    write_file(path(), driver_of_k(160));
    struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } const cases[] = {
        {{"--help"}, 0, help + docs},
        {{"--version"}, 0, version},
        // The dialogue, as if there were no argument: the name is typed, not given.
        {{"-h"}, 0, banner_text + name_prompt + present(160) + size_prompt + modified},
        {{"--help", "x"}, 0, banner_text + name_prompt + present(200) + size_prompt + modified},
        {{"NOSUCH.COM"}, 0, banner_text + name_prompt + present(200) + size_prompt + modified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = run_program(KOLMARO_PATH, c.args, "VDISK.COM\n200\n", dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, as_text(c.out));
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(read_file(path()), driver_of_k(200).replace(69, 1, 1, '\xFC'));
    // An answer that never arrived is no success.
    for (const char* option : {"--help", "--version"}) {
        const auto r =
            run_program(KOLMARO_PATH, {option}, "", dir, {.out = stream_kind::wrong_way});
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, as_text("kolmaro: write error on standard output\n")) << option;
    }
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
        EXPECT_EQ(r.out, as_text(banner_text + name_prompt + refused));
        EXPECT_EQ(read_file(path()), c.image);
    }
}

TEST_F(Kolmaro, EndOfInputAtTheSizePromptLeavesTheFile) {
    for (const std::string typed : {"VDISK.COM\n", "VDISK.COM\n\n  \n", "VDISK.COM\nabc"}) {
        SCOPED_TRACE(typed);
        write_file(path(), driver_of_k(100));
        const auto r = run(typed);
        EXPECT_EQ(r.status, 1);
        const std::string asked = as_text(banner_text + name_prompt + present(100) + size_prompt);
        ASSERT_EQ(r.out.substr(0, asked.size()), asked);
        std::string rest = r.out.substr(asked.size());
        if (typed.ends_with("abc")) {
            ASSERT_EQ(rest.substr(0, as_text(retry).size()), as_text(retry));
            rest = rest.substr(as_text(retry).size());
        }
        EXPECT_EQ(rest, as_text("\nNo size was entered; the file will not be modified.\n"));
        EXPECT_EQ(read_file(path()), driver_of_k(100));
    }
}

TEST_F(Kolmaro, AFailedWriteIsNeverReportedAsDone) {
    if (full_device() == nullptr) GTEST_SKIP() << "no device here refuses writes for want of space";
    // The full device passes the check at 0 K and refuses every write.
    const auto r = run(std::string(full_device()) + "\n100\n");
    EXPECT_EQ(r.status, 1);
    const std::string asked = banner_text + name_prompt + present(0) + size_prompt;
    ASSERT_EQ(r.out.substr(0, asked.size()), asked);
    EXPECT_EQ(r.out.substr(asked.size()),
              "Writing the Com file failed (No space left on device); the file may be "
              "damaged. Restore it from your backup.\n");
}

TEST_F(Kolmaro, AFailedStandardOutputStopsTheDialogueBeforeThePatch) {
    const std::string typed = "VDISK.COM\n200\n";
    // Everywhere a descriptor open for reading only; a full device where there is one.
    std::vector<stream_setup> setups{{.out = stream_kind::wrong_way}};
    if (full_device() != nullptr) setups.push_back({.out_path = full_device()});
    for (const auto& setup : setups) {
        write_file(path(), driver_of_k(160));
        const auto r = run_program(KOLMARO_PATH, {}, typed, dir, setup);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, as_text("kolmaro: write error on standard output\n"));
        EXPECT_EQ(read_file(path()), driver_of_k(160));
    }
}

// The name line on a shared standard input belongs to whoever reads after a
// kolmaro that could not show its prompt: it must neither read it nor open the file.
TEST_F(Kolmaro, AFailedNamePromptLeavesTheSharedInputUnread) {
    if (full_device() == nullptr) GTEST_SKIP() << "no device here refuses writes for want of space";
    const std::string typed = "VDISK.COM\n200\n";
    write_file(path("typed"), typed);
    write_file(path(), driver_of_k(160));
    // As `(kolmaro > /dev/full; cat) < typed` would run it.
    const std::string redirected = std::string("exec \"$0\" > ") + full_device();
    const auto r =
        run_in_sequence({{"/bin/sh", {"-c", redirected, KOLMARO_PATH}}}, path("typed"), dir);
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].status, 1);
    EXPECT_EQ(r.runs[0].err, "kolmaro: write error on standard output\n");
    EXPECT_EQ(r.rest, typed);
    EXPECT_EQ(read_file(path()), driver_of_k(160));
}

TEST_F(Kolmaro, ClosedStandardDescriptorsNeverReachTheDriver) {
    struct {
        const char* what;
        std::string image;
        stream_setup setup;
        int status;
        std::string out; // what a closed stream was meant to show is not checked
        std::string err;
        bool patched;
    } const cases[] = {
        // The prompts cannot be shown, so nothing goes on behind the user's back.
        {"output closed",
         driver_of_k(160),
         {.in = stream_kind::piped, .out = stream_kind::closed},
         1,
         "",
         "kolmaro: write error on standard output\n",
         false},
        {"output closed, check fails",
         driver_image(320, 322, 10240),
         {.in = stream_kind::piped, .out = stream_kind::closed},
         1,
         "",
         "kolmaro: write error on standard output\n",
         false},
        {"input closed",
         driver_of_k(160),
         {.in = stream_kind::closed},
         1,
         banner_text + name_prompt + "BAD FILE",
         "kolmaro: read error on standard input\n",
         false},
        {"error stream closed",
         driver_of_k(160),
         {.in = stream_kind::piped, .err = stream_kind::closed},
         0,
         banner_text + name_prompt + present(160) + size_prompt + modified,
         "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path(), c.image);
        const auto r = run_program(KOLMARO_PATH, {}, "VDISK.COM\n200\n", dir, c.setup);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, as_text(c.out));
        EXPECT_EQ(r.err, as_text(c.err));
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
        ASSERT_TRUE(wait_for(s, as_text(banner_text + name_prompt)));
        type_text(s, "VDISK.COM\n");
        ASSERT_TRUE(wait_for(s, as_text(present(160) + size_prompt)));
        // Rewritten in place: kolmaro still holds the same file open.
        write_file(path(), c.changed);
        type_text(s, "200\n");
        EXPECT_TRUE(wait_for(s, as_text(refused)));
        EXPECT_EQ(finish(s), 1);
        EXPECT_EQ(s.seen,
                  as_text(banner_text + name_prompt + present(160) + size_prompt + refused));
        EXPECT_EQ(read_file(path()), c.changed);
    }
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
        // Without the signal, a write to the pipe fails as if it were ignored.
        if (!ignore_sigpipe && !have_broken_pipe_signal()) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (ignore_sigpipe ? ", SIGPIPE ignored" : ""));
            write_file(path(), before);
            session s = start_piped(KOLMARO_PATH, dir, ignore_sigpipe, path("err"));
            if (!c.seen.empty()) {
                ASSERT_TRUE(wait_for(s, as_text(c.seen)));
            } else {
                ASSERT_TRUE(wait_for(s, as_text(banner_text + name_prompt)));
                type_text(s, "VDISK.COM\n");
                ASSERT_TRUE(wait_for(s, as_text(present(160) + size_prompt)));
            }
            if (std::string(c.what).find("bad size") != std::string::npos) {
                type_text(s, c.typed);
                ASSERT_TRUE(wait_for(s, as_text(present(160) + size_prompt)));
                stop_reading(s);
                type_text(s, "300\n200\n");
            } else {
                stop_reading(s);
                type_text(s, c.typed);
            }
            const ending e = wait_end(s);
            if (ignore_sigpipe) {
                EXPECT_TRUE(e.exited && e.status == 1) << e.status;
                EXPECT_EQ(read_file(path("err")),
                          as_text("kolmaro: write error on standard output\n"));
            } else {
                EXPECT_TRUE(e.broken_pipe_signal);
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
    EXPECT_TRUE(wait_for(s, as_text(banner_text + name_prompt)));
    type_text(s, "?\n");
    EXPECT_TRUE(wait_for(s, as_text("** TEST THE NEW VERSION**\n\n" + name_prompt)));
    type_text(s, "VDISK.COM\n");
    EXPECT_TRUE(wait_for(s, as_text(present(160) + size_prompt)));
    type_text(s, "999\n");
    EXPECT_TRUE(wait_for(s, as_text(retry)));
    type_text(s, "255\n");
    EXPECT_TRUE(wait_for(s, as_text(modified)));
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
    // Windows has pseudo-consoles, but wine's does not attach a child.
    if (!have_pseudo_terminal()) GTEST_SKIP() << "the test support has no pseudo-terminal here";
    converse(true);
}

} // namespace
