// The stages the conversions run in, held to the literal reference where
// they could go wrong: buffers of every size and the end of input at every
// boundary, short reads from a pipe, the checksum stage taking the chain
// over; and what the decoder and the writer leave behind: the input's
// offset, the output's reserved space, a pipe's buffer.
#include "decode.hpp"
#include "encode.hpp"
#include "harness.hpp"
#include "messages.hpp"
#include "pipeline.hpp"
#include "process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Shell lines, until these tests are built of the test support's pieces.
run_result run_shell(const std::string& command) {
    return run_program("/bin/bash", {"-c", "set -o pipefail; " + command}, "");
}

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

// A temporary file's descriptor, open for reading and writing.
int temp_fd(const std::string& contents) {
    std::FILE* f = std::tmpfile();
    const int fd = dup(fileno(f));
    std::fclose(f);
    EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    return fd;
}

std::string contents_of(int fd) {
    std::string s;
    char buf[65536];
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, static_cast<off_t>(s.size()))) > 0;)
        s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Runs one decode from `in` as it stands into a fresh temporary file.
reference_result decode_from(int in, std::size_t in_block, reading who) {
    const int out = temp_fd("");
    set_report_stream(std::tmpfile());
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
        const int in = temp_fd("HEAD" + text1 + text2 + "tail");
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
        ASSERT_EQ(pipe(fds), 0);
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

// Bytes allocated to a file beyond its length.
long long spare_bytes(int fd) {
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    return static_cast<long long>(st.st_blocks) * 512 - static_cast<long long>(st.st_size);
}

TEST(Reservation, NothingStaysReservedAndWhatWasThereStays) {
    // Both directions reserve ahead of the writing; what is left is the data.
    // The output may already hold bytes (appended to, or after other output):
    // they stay as they were.
    std::mt19937_64 rng(36);
    const std::string data = random_bytes(rng, 3000000);
    const std::string text = reference_encode(data).output;
    for (bool append : {false, true}) {
        for (bool encode : {true, false}) {
            SCOPED_TRACE(testing::Message() << append << encode);
            const int in = temp_fd(encode ? data : text);
            ASSERT_EQ(lseek(in, 0, SEEK_SET), 0);
            const std::string before = append ? "HEADER\n" : "";
            const int out = temp_fd(before);
            if (append) {
                ASSERT_EQ(fcntl(out, F_SETFL, O_APPEND), 0);
            }
            set_report_stream(std::tmpfile());
            const int status = encode ? encode_file({in, "IN"}, {dup(out), "OUT"})
                                      : decode_file({in, "IN"}, {dup(out), "OUT"});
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

TEST_F(Stages, GivesBackItsReservationAndEndsAsTheSignalAsks) {
    // tepsal encodes a stream that stops coming half-way; it is then sent a
    // signal. While it runs, at most 8 MiB stand reserved past what it has
    // written (all SIGKILL can leave); a signal it can catch leaves none.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal_number);
        const std::string out = dir + "/out";
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // As a user's shell would start it, whatever this test inherited.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
            dup2(feed[0], 0);
            close(feed[0]);
            close(feed[1]);
            execl(TEPSAL_PATH, "tepsal", "-s", "/dev/stdin", out.c_str(), nullptr);
            _exit(127);
        }
        close(feed[0]);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(write(feed[1], chunk.data(), chunk.size()), ssize_t{1 << 20});
        // Wait until all that is written: nothing more comes, so it waits.
        const off_t expected = static_cast<off_t>(3 * (1 << 20) / 48 * 65);
        struct stat st {};
        for (int i = 0; i < 1000 && !(stat(out.c_str(), &st) == 0 && st.st_size >= expected); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(st.st_size, expected);
        const int fd = open(out.c_str(), O_RDONLY);
        constexpr long long bound = (8 << 20) + 64 * 1024; // and the file's own metadata
        EXPECT_LE(spare_bytes(fd), bound);
        ASSERT_EQ(kill(pid, signal_number), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        if (signal_number != SIGKILL) {
            EXPECT_LT(spare_bytes(fd), 64 * 1024);
        }
        EXPECT_LE(spare_bytes(fd), bound);
        close(fd);
        close(feed[1]);
        unlink(out.c_str());
    }
}

TEST_F(Stages, TwoTextsOnOneStandardInputDecodeOneAfterTheOther) {
    // As a script would: each run takes its own text from the shared input
    // and leaves the rest to the next command.
    write_file(dir + "/one", std::string(100000, 'a'));
    write_file(dir + "/two", "second");
    const auto r =
        run_shell("cd " + dir +
                  " && " TEPSAL_PATH " -s one t1 && " TEPSAL_PATH
                  " -s two t2 && cat t1 t2 > both && { " TEPSAL_PATH
                  " -b /dev/stdin o1 && " TEPSAL_PATH " -b /dev/stdin o2 && cat; } < both");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir + "/o1"), std::string(100000, 'a'));
    EXPECT_EQ(read_file(dir + "/o2"), "second");
    EXPECT_EQ(r.out, "\n"); // the line end after the second checksum group
}

TEST_F(Stages, AWriteFailureLeavesNothingReserved) {
    // The file-size limit stops the writing part of the way.
    const auto r = run_shell("cd " + dir +
                             " && head -c 20000000 /dev/urandom > in && ulimit -f 4000 && "
                             "trap '' XFSZ && { " TEPSAL_PATH " -s in out; echo $?; } && "
                             "stat -c '%s %b %B' out");
    std::istringstream said(r.out);
    std::string message;
    std::getline(said, message);
    EXPECT_EQ(message, "tepsal: cannot write out: File too large");
    int status = 0;
    long long size = 0, blocks = 0, block_size = 0;
    said >> status >> size >> blocks >> block_size;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(size, 4000 * 1024);
    EXPECT_LT(blocks * block_size - size, 64 * 1024);
}

TEST(PipeBuffers, AreRaisedWhereTheyArePipes) {
    std::ifstream limit_file("/proc/sys/fs/pipe-max-size");
    std::size_t limit = 0;
    if (!(limit_file >> limit) || limit < pipe_buffer_bytes)
        GTEST_SKIP() << "pipes may not be that large here";
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(write(in[1], "abc", 3), 3);
    close(in[1]);
    std::string text;
    std::thread drain([&] {
        char buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(encode_file({in[0], "IN"}, {out[1], "OUT"}), 0);
    EXPECT_EQ(fcntl(in[0], F_GETPIPE_SZ), static_cast<int>(pipe_buffer_bytes));
    EXPECT_EQ(fcntl(out[0], F_GETPIPE_SZ), static_cast<int>(pipe_buffer_bytes));
    drain.join();
    EXPECT_EQ(text, "ABC5\n\n \"K@\n");
    close(in[0]);
    close(out[0]);
}

} // namespace
