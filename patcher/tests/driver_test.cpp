/*
 * Checks the driver functions on real files: reading and writing words, the consistency check, the
 * patch and the save. A test builds an image in memory, writes it to a temporary directory, opens
 * it for update and hands the stream to the functions. Results are read back by path only after
 * the stream is closed, so the bytes compared are those that reached the file.
 */
#include "driver.hpp"
#include "fixture.hpp"
#include "process.hpp"

#include <gtest/gtest.h>

namespace {

class DriverFile : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir(); }
    // Closes only what a test left open: after save_driver() or its own fclose() a test must set
    // file to nullptr, or the stream would be closed twice.
    void TearDown() override {
        if (file != nullptr) std::fclose(file);
        remove_tree(dir);
    }
    std::FILE* open_image(const std::string& image) {
        write_file(path(), image);
        // "r+b" neither creates nor truncates, so the image has to be written first. The old
        // pointer is overwritten, so a loop must close its stream before the next call.
        file = std::fopen(path().c_str(), "r+b");
        return file;
    }
    std::string path() const { return dir + "/VDISK.COM"; }
    std::string dir;
    std::FILE* file = nullptr;
};

TEST_F(DriverFile, WordsAreReadAndWrittenLowByteFirst) {
    ASSERT_NE(open_image(driver_image(0x1234, 0, 0)), nullptr);
    std::uint16_t value = 0;
    ASSERT_TRUE(read_word_at(file, 30, value));
    EXPECT_EQ(value, 0x1234);

    ASSERT_TRUE(write_word_at(file, 100, 0xBEEF));
    ASSERT_TRUE(save_driver(file));
    file = nullptr;
    const std::string after = read_file(path());
    EXPECT_EQ(static_cast<unsigned char>(after[100]), 0xEF);
    EXPECT_EQ(static_cast<unsigned char>(after[101]), 0xBE);
    EXPECT_EQ(after.size(), 400u);
}

TEST_F(DriverFile, ReadingPastTheEndGivesNoWord) {
    ASSERT_NE(open_image(std::string(31, 'x')), nullptr);
    std::uint16_t value = 7;
    EXPECT_FALSE(read_word_at(file, 30, value)); // one byte left
    EXPECT_FALSE(read_word_at(file, 31, value)); // none left
    // A failed read leaves the caller's value as it was.
    EXPECT_EQ(value, 7);
}

struct check_case {
    const char* name;
    std::string image;
    bool matches;
    std::uint16_t sectors;
};

// A match needs the word at 67 to equal S at 30, and the word at 280 to equal 32 * S mod 65536.
// For S = 4096 the product is 131072, which wraps to 0. The last word ends at byte 281, hence the
// 282-byte limit.
TEST_F(DriverFile, CheckAcceptsOnlyConsistentFields) {
    const check_case cases[] = {
        {"160 K driver", driver_of_k(160), true, 320},
        {"6 K driver", driver_of_k(6), true, 12},
        {"all zero fields", driver_image(0, 0, 0), true, 0},
        {"paragraphs taken mod 65536", driver_image(4096, 4096, 0), true, 4096},
        {"copy at 67 differs", driver_image(320, 321, 10240), false, 0},
        {"paragraphs not 32 times S", driver_image(320, 320, 10241), false, 0},
        {"exactly 282 bytes", driver_image(320, 320, 10240, 282), true, 320},
        {"281 bytes: paragraph word cut", driver_image(320, 320, 10240, 281), false, 0},
        {"100 bytes: no paragraph word", driver_image(320, 320, 0, 100), false, 0},
        {"50 bytes: no copy", driver_image(320, 0, 0, 50), false, 0},
        {"empty file", std::string(), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(open_image(c.image), nullptr);
        std::uint16_t sectors = 0;
        EXPECT_EQ(driver_matches(file, sectors), c.matches);
        // The sector count is compared only on a match; after a failed check its value is left
        // open.
        if (c.matches) {
            EXPECT_EQ(sectors, c.sectors);
        }
        std::fclose(file);
        file = nullptr;
        EXPECT_EQ(read_file(path()), c.image) << "the check must not write";
    }
}

// For 255 K, S is 510 (0x01FE) and the paragraph word is 510 * 32 = 16320 (0x3FC0), both stored
// low byte first. The fixture holds 0xB8 at byte 69, so finding 0xFC there proves that it was
// written, even when the size stays the same.
TEST_F(DriverFile, PatchWritesTheFourFieldsAndNothingElse) {
    struct {
        int k;
        unsigned char s_low, s_high, p_low, p_high;
    } const cases[] = {
        {255, 0xFE, 0x01, 0xC0, 0x3F}, // 510 and 16320
        {6, 0x0C, 0x00, 0x80, 0x01},   // 12 and 384
        {160, 0x40, 0x01, 0x00, 0x28}, // the same size again is still written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        const std::string before = driver_of_k(160);
        ASSERT_NE(open_image(before), nullptr);
        ASSERT_TRUE(patch_driver(file, c.k));
        ASSERT_TRUE(save_driver(file));
        file = nullptr;
        const std::string after = read_file(path());
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(after[i]); };
        EXPECT_EQ(byte(30), c.s_low);
        EXPECT_EQ(byte(31), c.s_high);
        EXPECT_EQ(byte(67), c.s_low);
        EXPECT_EQ(byte(68), c.s_high);
        EXPECT_EQ(byte(69), 0xFC);
        EXPECT_EQ(byte(280), c.p_low);
        EXPECT_EQ(byte(281), c.p_high);
        EXPECT_TRUE(same_outside_fields(before, after));
    }
}

TEST(DriverDevice, PatchToAFullDeviceFails) {
    if (full_device() == nullptr) GTEST_SKIP() << "no device here refuses writes for want of space";
    // The full device reads as zeros, so it passes the check, and every write fails.
    std::FILE* full = std::fopen(full_device(), "r+b");
    ASSERT_NE(full, nullptr);
    // Starts at 1 so that the 0 expected below must come from the check.
    std::uint16_t sectors = 1;
    ASSERT_TRUE(driver_matches(full, sectors));
    EXPECT_EQ(sectors, 0);
    const bool patched = patch_driver(full, 100);
    const bool saved = save_driver(full);
    // Buffered writes may seem to succeed until the flush, so either call may be the one that
    // reports the failure.
    EXPECT_FALSE(patched && saved);
}

} // namespace
