// The stages the conversions run in, held to the literal reference where
// they could go wrong: buffers of every size and the end of input at every
// boundary, short reads from a pipe, the checksum stage taking the chain
// over; and what the decoder and the writer leave behind: the input's
// offset and the output's reserved space. What needs signals, limits or
// Linux's pipe sizes is in pipeline_posix_test.cpp.
#include "decode.hpp"
#include "encode.hpp"
#include "harness.hpp"
#include "messages.hpp"
#include "pipeline.hpp"
#include "process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Both ways of reading: a thread of its own, and the converter's (on two cores).
const reading both_readings[] = {reading::own_thread, reading::by_converter};

TEST(Pipeline, EncodesLikeTheReferenceWhateverTheBlockSize) {
    // Every input length up to three blocks and a bit: the last block takes
    // every size, and the input ends on every block boundary.
    std::mt19937_64 rng(31);
    for (reading who : both_readings) {
        for (std::size_t block : {1, 2, 47, 48, 49, 100}) {
            SCOPED_TRACE(testing::Message()
                         << block << (who == reading::own_thread ? " thread" : ""));
            for (std::size_t n = 0; n <= 3 * block + 2; ++n) {
                const std::string data =
                    structured_bytes(rng, n, static_cast<int>(n % structured_kinds));
                ASSERT_EQ(run_encode_in_blocks(data, block, who), reference_encode(data)) << n;
            }
        }
    }
}

TEST(Pipeline, DecodesLikeTheReferenceWhateverTheBlockSizes) {
    // Texts cut at every length, so the input ends on every block boundary
    // and mid-line, mid-group and in the tail; with both kinds of line end.
    std::mt19937_64 rng(32);
    struct {
        std::size_t in, out;
    } const sizes[] = {{1, 48}, {3, 49}, {64, 96}, {65, 48}, {66, 100}, {130, 4096}};
    for (const auto& size : sizes) {
        // Reading on a thread of its own for the even sizes, by the converter for the odd.
        const reading who = size.in % 2 == 0 ? reading::own_thread : reading::by_converter;
        SCOPED_TRACE(testing::Message() << size.in << " " << size.out);
        for (std::size_t n : {0, 1, 47, 48, 100, 200}) {
            const std::string data =
                structured_bytes(rng, n, static_cast<int>(n % structured_kinds));
            std::string text = reference_encode(data).output;
            if (n % 2 == 1) text = with_crlf(text);
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                const std::string part = text.substr(0, cut);
                ASSERT_EQ(run_decode_in_blocks(part, size.in, size.out, who),
                          reference_decode(part))
                    << n << " cut at " << cut;
            }
        }
    }
}

TEST(Pipeline, ShortReadsFromAPipe) {
    std::mt19937_64 rng(33);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const reading who = both_readings[i % 2];
        const std::string data = structured_bytes(rng, rng() % 400000, i % structured_kinds);
        const auto encoded = run_encode_piped(data, rng(), who);
        ASSERT_EQ(encoded, reference_encode(data));
        std::string text = i % 3 == 0 ? with_crlf(encoded.output) : encoded.output;
        // Now and then a stray character, so the slow path meets the breaks too.
        if (i % 2 == 1 && !text.empty()) text[rng() % text.size()] = '\x01';
        ASSERT_EQ(run_decode_piped(text, rng(), who), reference_decode(text));
    }
}

TEST(Pipeline, TheChecksumStageTakesTheChainOverMidStream) {
    // Long runs of 0xFF make the vector checksum fall back block after block,
    // so the checksum stage takes the chain over part way; control characters
    // inside groups then give values that are written but not summed, on
    // either side of the hand-over.
    std::mt19937_64 rng(34);
    std::string data(1500000, '\xFF');
    for (std::size_t i = 700000; i < 900000; ++i) data[i] = static_cast<char>(rng());
    const auto encoded = run_encode(data);
    ASSERT_EQ(encoded, reference_encode(data));
    for (reading who : both_readings) EXPECT_EQ(run_encode_in_blocks(data, 100000, who), encoded);
    ASSERT_EQ(run_decode(encoded.output).output, data);

    std::string text = encoded.output;
    for (std::size_t at : {650u, 4000u, 1200000u, 1900000u})
        text[at / 65 * 65 + 1] = '\x05'; // the second character of a line's first group
    const auto decoded = run_decode(text);
    EXPECT_EQ(decoded, reference_decode(text));
    EXPECT_NE(decoded.messages.find("Checksums don't match."), std::string::npos);
    for (reading who : both_readings)
        EXPECT_EQ(run_decode_in_blocks(text, 70000, 5000, who), decoded);
}

// Runs one decode from `in` as it stands into a fresh temporary file.
reference_result decode_from(int in, std::size_t in_block, reading who) {
    const int out = scratch_fd("");
    set_report_stream(scratch_file());
    reference_result r;
    r.status = decode_file_in_blocks(
        named_file{in, "IN"}, named_file{dup(out), "OUT"}, in_block, decode_out_bytes, who);
    std::fclose(report_stream());
    set_report_stream(nullptr);
    r.output = contents_of(out);
    close(out);
    return r;
}

TEST(DecodeStops, JustAfterTheChecksumGroupOnASharedInput) {
    // Two texts in one file, after a few bytes the caller has read already:
    // each run decodes one text and leaves the offset where the next begins.
    std::mt19937_64 rng(35);
    const std::string first = random_bytes(rng, 300000), second = random_bytes(rng, 5000);
    const std::string text1 = reference_encode(first).output;
    const std::string text2 = with_crlf(reference_encode(second).output);
    for (std::size_t in_block : {decode_block_bytes, std::size_t{4096}, std::size_t{7}}) {
        SCOPED_TRACE(in_block);
        // The converter reads for the small blocks.
        const reading who = in_block > 4096 ? reading::own_thread : reading::by_converter;
        const int in = scratch_fd("HEAD" + text1 + text2 + "tail");
        ASSERT_EQ(lseek(in, 4, SEEK_SET), 4);
        auto r = decode_from(in, in_block, who);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, first);
        // Just after the checksum group: its line end is not taken.
        EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(4 + text1.size() - 1));
        r = decode_from(in, in_block, who);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, second);
        EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(4 + text1.size() + text2.size() - 2));
        close(in);
    }
}

TEST(DecodeStops, AsSoonAsTheChecksumGroupIsInOnAPipeKeptOpen) {
    const std::string data = "a stream that stays open after its text";
    const std::string text = reference_encode(data).output;
    for (reading who : both_readings) {
        int fds[2];
        make_pipe(fds);
        std::atomic<bool> done{false}, gave_up{false};
        std::thread feeder([&] {
            ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
            // Kept open until the decoder is done; a decoder waiting for the end
            // of the stream would only finish when this gives up.
            for (int i = 0; i < 2000 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            gave_up = !done;
            close(fds[1]);
        });
        const reference_result r = decode_from(fds[0], decode_block_bytes, who);
        done = true;
        feeder.join();
        close(fds[0]);
        EXPECT_FALSE(gave_up) << "the decoder waited for the end of the stream";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, data);
    }
}

TEST(Reservation, NothingStaysReservedAndWhatWasThereStays) {
    // Both directions reserve ahead of the writing in a file of their own;
    // what is left is the data. One appended to gets nothing reserved, and
    // what it held stays as it was.
    std::mt19937_64 rng(36);
    const std::string data = random_bytes(rng, 3000000);
    const std::string text = reference_encode(data).output;
    for (bool append : {false, true}) {
        for (bool encode : {true, false}) {
            SCOPED_TRACE(testing::Message() << append << encode);
            const int in = scratch_fd(encode ? data : text);
            ASSERT_EQ(lseek(in, 0, SEEK_SET), 0);
            const std::string before = append ? "HEADER\n" : "";
            const int out = scratch_fd(before, append);
            set_report_stream(scratch_file());
            const named_file to{dup(out), "OUT", !append};
            const int status = encode ? encode_file({in, "IN"}, to) : decode_file({in, "IN"}, to);
            std::fclose(report_stream());
            set_report_stream(nullptr);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(contents_of(out), before + (encode ? text : data));
            EXPECT_LT(spare_bytes(out), 64 * 1024);
            close(in);
            close(out);
        }
    }
}

class Stages : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }
    std::string dir;
};

TEST_F(Stages, TwoTextsOnOneStandardInputDecodeOneAfterTheOther) {
    // As a script would: each run takes its own text from the shared input
    // and leaves the rest to the next command.
    write_file(dir + "/one", std::string(100000, 'a'));
    write_file(dir + "/two", "second");
    ASSERT_EQ(run_program(TEPSAL_PATH, {"-s", "one", "t1"}, "", dir).status, 0);
    ASSERT_EQ(run_program(TEPSAL_PATH, {"-s", "two", "t2"}, "", dir).status, 0);
    write_file(dir + "/both", read_file(dir + "/t1") + read_file(dir + "/t2"));
    const auto r = run_in_sequence(
        {{TEPSAL_PATH, {"-b", "/dev/stdin", "o1"}}, {TEPSAL_PATH, {"-b", "/dev/stdin", "o2"}}},
        dir + "/both",
        dir);
    for (const auto& run : r.runs) {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out + run.err, "");
    }
    EXPECT_EQ(read_file(dir + "/o1"), std::string(100000, 'a'));
    EXPECT_EQ(read_file(dir + "/o2"), "second");
    // The line end after the second checksum group, in the system's text form.
    EXPECT_EQ(r.rest, as_text("\n"));
}

} // namespace
