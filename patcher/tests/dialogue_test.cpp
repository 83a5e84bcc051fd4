#include "dialogue.hpp"
#include "messages.hpp"
#include "process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Standard input and output as strings, through real C streams on
// temporary files, binary so that the bytes are the same on every system.
struct streams {
    explicit streams(const std::string& typed) : in(scratch_file(typed)), out(scratch_file()) {}
    ~streams() {
        std::fclose(in);
        std::fclose(out);
    }
    std::string written() {
        std::fflush(out);
        std::rewind(out);
        std::string w;
        for (int c; (c = std::getc(out)) != EOF;) w.push_back(static_cast<char>(c));
        return w;
    }
    std::string rest() {
        std::string r;
        for (int c; (c = std::getc(in)) != EOF;) r.push_back(static_cast<char>(c));
        return r;
    }
    std::FILE* in;
    std::FILE* out;
};

std::string retries(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += size_retry;
    return s;
}

TEST(ReadSize, TypedLinesGiveSizesAndMessages) {
    struct {
        const char* typed;
        int size;         // -1: input ended first
        int retries;      // how many times the message came
        const char* left; // what stays unread
    } const cases[] = {
        {"6\n", 6, 0, "\n"},
        {"255\n", 255, 0, "\n"},
        {"  \t 200\r\n", 200, 0, "\r\n"},
        {"\n\n\n42\n", 42, 0, "\n"}, // empty lines just wait
        {"5\n6\n", 6, 1, "\n"},
        {"256\n255\n", 255, 1, "\n"},
        {"0\n-7\n100\n", 100, 2, "\n"},
        {"-0\n7\n", 7, 1, "\n"},
        {"abc\n12\n", 12, 1, "\n"},
        {"abc 12\n", 12, 1, "\n"},
        {"+7\n8\n", 8, 1, "\n"}, // a plus sign does not start a number
        {"300 12\n", 12, 1, "\n"},
        {"300abc\n9\n", 9, 2, "\n"},
        {"12abc\n", 12, 0, "abc\n"},
        {"12 13\n", 12, 0, " 13\n"},
        {"- 12\n", 12, 1, "\n"},
        {"-abc 7\n", 7, 1, "\n"},
        {"65542\n", -1, 1, ""},                // 65542 mod 65536 would be 6
        {"4294967302\n", -1, 1, ""},           // mod 2^32 would be 6
        {"99999999999999999999\n", -1, 1, ""}, // any wrap lands in range
        {"00000000000000000000000000255\n", 255, 0, "\n"},
        {"", -1, 0, ""},
        {"   \n\t\n", -1, 0, ""},
        {"abc", -1, 1, ""},
        {"7", 7, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        streams s(c.typed);
        EXPECT_EQ(read_size(s.in, s.out), c.size);
        EXPECT_EQ(s.written(), retries(c.retries));
        EXPECT_EQ(s.rest(), c.left);
    }
}

TEST(ReadSize, StopsAtTheFirstMessageThatCannotBeWritten) {
    // A stream open for reading only refuses every write, on every system;
    // a full device, where there is one, refuses them for want of space.
    const std::string dir = make_temp_dir();
    write_file(dir + "/empty", "");
    std::vector<std::FILE*> outs{std::fopen((dir + "/empty").c_str(), "rb")};
    if (full_device() != nullptr) outs.push_back(std::fopen(full_device(), "w"));
    for (std::FILE* out : outs) {
        ASSERT_NE(out, nullptr);
        streams s("abc 300 12\n");
        EXPECT_EQ(read_size(s.in, out), size_unseen);
        std::fclose(out);
        // Nothing past the refused word is taken: the dialogue ends there.
        EXPECT_EQ(s.rest(), " 300 12\n");
    }
    remove_tree(dir);
}

TEST(ReadSize, AnEndlessWordIsThrownAwayWhole) {
    streams s(std::string(100000, 'x') + " 20\n");
    EXPECT_EQ(read_size(s.in, s.out), 20);
    EXPECT_EQ(s.written(), retries(1));
}

TEST(ReadLine, StoresOneLineWithoutItsNewline) {
    struct {
        std::string typed;
        bool fits;
        std::string stored;
        std::string left;
    } const cases[] = {
        {"VDISK.COM\nnext", true, "VDISK.COM", "next"},
        {"VDISK.COM\r\nnext", true, "VDISK.COM", "next"}, // a DOS line end
        {"A\rB\n", true, "A\rB", ""},                     // a lone carriage return stays
        {std::string(999, 'a') + "\r\nnext", true, std::string(999, 'a'), "next"},
        {"\nnext", true, "", "next"},
        {"", true, "", ""},
        {"no newline", true, "no newline", ""},
        {std::string(999, 'a') + "\nnext", true, std::string(999, 'a'), "next"},
        {std::string(999, 'a'), true, std::string(999, 'a'), ""},
        {std::string(1000, 'a') + "\n", false, std::string(999, 'a'), "a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 20));
        streams s(c.typed);
        char buffer[answer_capacity];
        EXPECT_EQ(read_line(s.in, buffer, sizeof buffer), c.fits);
        EXPECT_EQ(std::string(buffer), c.stored);
        EXPECT_EQ(s.rest(), c.left);
    }
}

int count_lines(const char* const* list) {
    int n = 0;
    while (list[n] != nullptr) ++n;
    return n;
}

TEST(Texts, DocumentationIsLaidOutAsPromised) {
    ASSERT_EQ(count_lines(documentation), 23);
    EXPECT_STREQ(documentation[0], "");
    EXPECT_STREQ(documentation[22], "");
    std::string all;
    for (int i = 0; i < 23; ++i) {
        EXPECT_LE(std::string(documentation[i]).size(), 74u) << "line " << i;
        if (i >= 1 && i <= 19) {
            EXPECT_STRNE(documentation[i], "") << "line " << i;
        }
        all += documentation[i];
        all += '\n';
    }
    EXPECT_NE(all.find("** MAKE A BACKUP **"), std::string::npos);
    EXPECT_NE(all.find("** TEST THE MODIFIED VDISK **"), std::string::npos);
    EXPECT_NE(all.find("IBM DOS 2.0"), std::string::npos);
    // The closing reminders stand at the right of lines 21 and 22.
    EXPECT_TRUE(std::string(documentation[20]).ends_with("** MAKE A BACKUP**"));
    EXPECT_TRUE(std::string(documentation[21]).ends_with("** TEST THE NEW VERSION**"));
}

TEST(Texts, BannerNamesProgramAndVersion) {
    ASSERT_EQ(count_lines(banner), 5);
    const std::string title = banner[0];
    EXPECT_NE(title.find("Kolmaro"), std::string::npos);
    EXPECT_NE(title.find("Version 1.0"), std::string::npos);
    EXPECT_STREQ(banner[1], "");
    EXPECT_STREQ(banner[2], "  For documentation enter ? at the first prompt.");
    EXPECT_STREQ(banner[3], "");
    EXPECT_STREQ(banner[4], "");
}

TEST(ShowLines, EachLineEndsInANewline) {
    streams s("");
    const char* const list[] = {"one", "", "three", nullptr};
    show_lines(s.out, list);
    EXPECT_EQ(s.written(), "one\n\nthree\n");
}

} // namespace
