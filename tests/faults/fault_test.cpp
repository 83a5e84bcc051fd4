// Makes one system call of a run fail at a time, with strace's syscall
// tampering, and judges how the run ends: a clean failure with status 1 and a
// message that names the file concerned, or a success whose result is exactly
// right. Never a success with a wrong result, and for kolmaro never a changed
// driver after a failure that came before the patch.
#include "process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The scenarios are shell lines run under strace, which only Linux has.
run_result run_shell(const std::string& command) {
    return run_program("/bin/bash", {"-c", "set -o pipefail; " + command}, "");
}

const char* const faulted_calls[] = {"read", "write", "fsync", "close", "fallocate", "ftruncate"};

std::string find_strace() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path == nullptr ? "/usr/bin:/bin" : path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/strace";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A file the program touches, and how a message must name it.
struct watched_file {
    std::string path;
    std::string named_as;
    bool only_read; // a failed close of it loses nothing
};

struct scenario {
    std::string label;
    std::string dir;
    std::string command; // the program and its arguments
    std::string redirects;
    std::vector<watched_file> files;
    std::string result_path; // the file whose content is judged
    std::string expected;    // its content after a run that succeeded
    std::string before;      // kolmaro: the driver as it is put back before each run
    bool patches_in_place = false;
};

struct traced_call {
    std::string name;
    std::string pid;
    std::string path;
    std::size_t order;     // position in the whole trace
    bool injected = false; // strace made it fail
};

// One call per line of `strace -f -y` output; continuations of calls that other
// threads interrupted are not calls of their own, but they carry the result,
// and with it the mark of a failure strace injected.
std::vector<traced_call> parse_trace(const std::string& text) {
    std::vector<traced_call> calls;
    std::vector<std::pair<std::string, std::size_t>> unfinished; // pid, call
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The process id comes first, padded with blanks to a width of five.
        const auto space = line.find(' ');
        const auto start = line.find_first_not_of(' ', space);
        const std::string pid = line.substr(0, space);
        const bool injected = line.find("(INJECTED)") != std::string::npos;
        if (start != std::string::npos && line.compare(start, 5, "<... ") == 0) {
            const auto at = std::find_if(unfinished.begin(), unfinished.end(), [&](const auto& u) {
                return u.first == pid;
            });
            if (at == unfinished.end()) continue;
            calls[at->second].injected = injected;
            unfinished.erase(at);
            continue;
        }
        const auto paren = line.find('(');
        if (start == std::string::npos || paren == std::string::npos || paren < start) continue;
        const std::string name = line.substr(start, paren - start);
        if (name.empty() || name.find_first_of("<+- ") != std::string::npos) continue;
        const auto open = line.find('<', paren);
        const auto close = line.find('>', open);
        if (open == std::string::npos || close == std::string::npos) continue;
        if (line.ends_with("<unfinished ...>")) unfinished.emplace_back(pid, calls.size());
        calls.push_back(
            {name, pid, line.substr(open + 1, close - open - 1), calls.size(), injected});
    }
    return calls;
}

std::string call_list() {
    std::string list;
    for (const char* name : faulted_calls) list += std::string(list.empty() ? "" : ",") + name;
    return list;
}

struct fault_runner {
    std::string strace;

    // Runs the scenario under strace with `extra` options; returns the result
    // and leaves the trace, if asked for, in `trace_path`.
    run_result run(const scenario& sc, const std::string& extra, const std::string& trace_path) {
        if (sc.patches_in_place) {
            write_file(sc.result_path, sc.before);
        } else {
            std::filesystem::remove(sc.result_path);
        }
        std::string command = "cd " + sc.dir + " && timeout 60 " + strace + " -f -qq -y -o " +
                              trace_path + " -e trace=" + call_list() + " " + extra;
        for (const auto& f : sc.files) command += " -P " + f.path;
        command += " -- " + sc.command + " " + sc.redirects + " > out 2> err";
        auto r = run_shell(command);
        r.out = read_file(sc.dir + "/out");
        r.err = read_file(sc.dir + "/err");
        return r;
    }
};

// Which ordinals of a call to fail: the first, the second, one in the middle
// and the last the run makes.
std::vector<std::size_t> ordinals_for(std::size_t count) {
    std::set<std::size_t> chosen;
    for (const std::size_t n : {std::size_t{1}, std::size_t{2}, (count + 1) / 2, count})
        if (n >= 1 && n <= count) chosen.insert(n);
    return {chosen.begin(), chosen.end()};
}

const watched_file* file_at(const scenario& sc, const std::string& path) {
    for (const auto& f : sc.files)
        if (f.path == path) return &f;
    return nullptr;
}

// Strace counts each thread's calls apart: the Nth call of every thread that
// makes N of them fails.
std::vector<std::vector<traced_call>> by_thread(const std::vector<traced_call>& calls,
                                                const std::string& name) {
    std::vector<std::vector<traced_call>> threads;
    for (const auto& c : calls) {
        if (c.name != name) continue;
        const auto same = [&](const std::vector<traced_call>& t) { return t[0].pid == c.pid; };
        const auto at = std::find_if(threads.begin(), threads.end(), same);
        if (at == threads.end()) {
            threads.push_back({c});
        } else {
            at->push_back(c);
        }
    }
    return threads;
}

// Judges one run with the fault `injected` (strace's -e inject options) by
// what it really met: how many calls a thread makes can depend on timing (a
// reader the converter stops before its read at the end of the input; output
// handed on in more pieces while the input lags), so the call a clean run
// made last may not come at all. Such a run met no fault and must succeed
// exactly; false then, for the caller to try again.
bool judge(fault_runner& runner, const scenario& sc, const std::string& injected) {
    SCOPED_TRACE(sc.label + ", " + injected);
    const std::string trace_path = sc.dir + "/fault-trace";
    const auto r = runner.run(sc, injected, trace_path);
    const std::string said = r.out + r.err;
    const std::string result = read_file(sc.result_path);
    const auto calls = parse_trace(read_file(trace_path));
    std::vector<traced_call> hit;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(hit), [](const traced_call& c) {
        return c.injected;
    });
    if (hit.empty()) {
        EXPECT_EQ(r.status, 0) << "no fault met, yet: " << said;
        EXPECT_TRUE(result == sc.expected) << "no fault met, and a wrong result";
        return false;
    }
    SCOPED_TRACE("met by " + hit.front().name + " (" + hit.front().path + ")");
    // An interrupted call is made again. Space reserved ahead is only a help,
    // and a file that was only read loses nothing when its close fails.
    const bool survivable =
        injected.find("error=EINTR") != std::string::npos ||
        std::all_of(hit.begin(), hit.end(), [&](const traced_call& c) {
            const auto* f = file_at(sc, c.path);
            return c.name == "fallocate" || (c.name == "close" && f != nullptr && f->only_read);
        });
    if (r.status == 0) {
        EXPECT_TRUE(survivable) << "a failed call went unreported";
        EXPECT_TRUE(result == sc.expected) << "success with a wrong result";
        return true;
    }
    EXPECT_EQ(r.status, 1) << said;
    const bool named = std::any_of(hit.begin(), hit.end(), [&](const traced_call& c) {
        const auto* w = file_at(sc, c.path);
        return w != nullptr && said.find(w->named_as) != std::string::npos;
    });
    EXPECT_TRUE(named) << "the message does not name the file: " << said;
    if (!sc.patches_in_place) return true;
    const auto first_result_write = std::find_if(calls.begin(), calls.end(), [&](const auto& c) {
        return c.name == "write" && c.path == sc.result_path;
    });
    const bool before_patch = std::all_of(hit.begin(), hit.end(), [&](const traced_call& c) {
        return first_result_write == calls.end() || c.order < first_result_write->order;
    });
    if (before_patch) {
        EXPECT_TRUE(result == sc.before) << "a driver changed before the patch";
    } else if (said.find("Writing the Com file failed") == std::string::npos) {
        // The patch was done; only a message after it failed.
        EXPECT_TRUE(result == sc.expected) << "a patch gone wrong, unreported";
    }
    return true;
}

// A fault the run may pass by is tried a few times; it is rare under load.
constexpr int tries_to_meet_a_fault = 4;

void fail_each_call(fault_runner& runner, const scenario& sc) {
    const std::string trace_path = sc.dir + "/trace";
    const auto clean = runner.run(sc, "", trace_path);
    ASSERT_EQ(clean.status, 0) << sc.label << ": " << clean.out << clean.err;
    ASSERT_EQ(read_file(sc.result_path), sc.expected) << sc.label << " without a fault";
    const auto calls = parse_trace(read_file(trace_path));
    // Without this a trace that went unread would pass every case unseen.
    const auto seen = [&](const char* name) {
        return std::any_of(
            calls.begin(), calls.end(), [&](const traced_call& c) { return c.name == name; });
    };
    ASSERT_TRUE(seen("read") && seen("write") && seen("close")) << read_file(trace_path);

    // The number of the first write to the file the run changes, in its thread.
    std::size_t first_result_write = calls.size();
    std::size_t first_result_write_n = 0;
    for (const auto& t : by_thread(calls, "write"))
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i].path == sc.result_path && t[i].order < first_result_write) {
                first_result_write = t[i].order;
                first_result_write_n = i + 1;
            }
    ASSERT_NE(first_result_write_n, 0u) << read_file(trace_path);

    std::string summary = sc.label + ":";
    std::string passed_by;
    const auto try_to_meet = [&](const std::string& injected) {
        for (int i = 0; i < tries_to_meet_a_fault; ++i)
            if (judge(runner, sc, injected)) return true;
        passed_by += " [" + injected + "]";
        return false;
    };
    for (const char* name_text : faulted_calls) {
        const std::string name = name_text;
        const auto threads = by_thread(calls, name);
        std::size_t most = 0;
        for (const auto& t : threads) most = std::max(most, t.size());
        summary += " " + name + " " + std::to_string(most);

        if (most == 0) {
            // A call made only on the way out of a failure: fail it as well.
            try_to_meet("-e inject=write:error=EIO:when=" + std::to_string(first_result_write_n) +
                        " -e inject=" + name + ":error=EIO");
            continue;
        }

        std::vector<std::string> errors = {"EIO"};
        if (name == "write") errors.push_back("ENOSPC");
        // A network file system reports a full disk or quota only here.
        if (name == "fsync") errors.insert(errors.end(), {"ENOSPC", "EDQUOT"});
        if (name == "read" || name == "write") errors.push_back("EINTR");
        bool met = false;
        for (const std::size_t n : ordinals_for(most))
            for (const auto& error : errors)
                met = try_to_meet("-e inject=" + name + ":error=" + error +
                                  ":when=" + std::to_string(n)) ||
                      met;
        // Timing may let a run pass by the last of a kind, never by all.
        EXPECT_TRUE(met) << sc.label << ": no fault of " << name << " was met";
    }
    std::cout << summary << " calls\n";
    if (!passed_by.empty()) std::cout << sc.label << ": never met:" << passed_by << "\n";
}

std::string bytes_of_length(std::size_t n) {
    std::mt19937 gen(8);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        runner.strace = find_strace();
        if (runner.strace.empty()) GTEST_SKIP() << "strace is not installed";
        dir = std::filesystem::canonical(make_temp_dir()).string();
    }
    void TearDown() override {
        if (!dir.empty()) remove_tree(dir);
    }
    // Plain runs, without strace, make the files the scenarios start from.
    void make_texts() {
        data = bytes_of_length(1000000);
        write_file(dir + "/data", data);
        ASSERT_EQ(run_shell(TEPSAL_PATH " -s " + dir + "/data " + dir + "/text").status, 0);
        text = read_file(dir + "/text");
        ASSERT_EQ(run_shell(TEPSAL_PATH " -b " + dir + "/text " + dir + "/back").status, 0);
        ASSERT_EQ(read_file(dir + "/back"), data);
    }
    fault_runner runner;
    std::string dir;
    std::string data;
    std::string text;
};

// tepsal converting `from` into a new file in `dir`, which must end up as `expected`.
scenario tepsal_scenario(const std::string& dir,
                         const char* option,
                         const std::string& from,
                         const std::string& expected) {
    scenario sc;
    sc.label = std::string("tepsal ") + option;
    sc.dir = dir;
    sc.command =
        TEPSAL_PATH " " + std::string(option) + " " + dir + "/" + from + " " + dir + "/made";
    sc.redirects = "< /dev/null";
    sc.files = {{dir + "/" + from, dir + "/" + from, true}, {dir + "/made", dir + "/made", false}};
    sc.result_path = dir + "/made";
    sc.expected = expected;
    return sc;
}

TEST_F(Faults, TepsalEncoding) {
    make_texts();
    fail_each_call(runner, tepsal_scenario(dir, "-s", "data", text));
}

TEST_F(Faults, TepsalDecoding) {
    make_texts();
    fail_each_call(runner, tepsal_scenario(dir, "-b", "text", data));
}

std::string driver_of_k(int k) {
    std::string image(400, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 73 + 11) & 0xFF);
    const auto put = [&](std::size_t at, unsigned value) {
        image[at] = static_cast<char>(value & 0xFF);
        image[at + 1] = static_cast<char>(value >> 8 & 0xFF);
    };
    put(30, 2u * k);
    put(67, 2u * k);
    put(280, 64u * k);
    return image;
}

TEST_F(Faults, KolmaroPatch) {
    // The documentation and a refused answer add writes to standard output
    // before the patch.
    write_file(dir + "/typed", "?\nVDISK.COM\nabc\n200\n");
    scenario sc;
    sc.label = "kolmaro";
    sc.dir = dir;
    sc.command = KOLMARO_PATH;
    sc.redirects = "< typed";
    sc.files = {{dir + "/VDISK.COM", "Com file", false},
                {dir + "/typed", "standard input", true},
                {dir + "/out", "standard output", false}};
    sc.result_path = dir + "/VDISK.COM";
    sc.before = driver_of_k(160);
    sc.expected = driver_of_k(200);
    sc.expected[69] = '\xFC';
    sc.patches_in_place = true;
    fail_each_call(runner, sc);
}

// `shell_line` run under strace with the `nth` read of `path` failed (EIO).
run_result with_read_failed(const std::string& strace,
                            const std::string& dir,
                            const std::string& path,
                            int nth,
                            const std::string& shell_line) {
    return run_shell("cd " + dir + " && timeout 60 " + strace + " -f -qq -o /dev/null -P " + path +
                     " -e trace=read -e inject=read:error=EIO:when=" + std::to_string(nth) +
                     " -- " + shell_line);
}

TEST_F(Faults, KolmaroFailsOnAReadErrorAfterACompleteAnswer) {
    // Standard input is one read; the second read, which finds the error,
    // comes after an answer that was already whole.
    // A size the error cut off may not be the size typed: nothing is patched.
    struct {
        const char* what;
        std::string typed;
    } const cases[] = {
        {"after the size, looking for its end", "VDISK.COM\n200"},
        {"at the size prompt", "VDISK.COM\n"},
        {"at the name prompt after the documentation", "?\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir + "/VDISK.COM", driver_of_k(160));
        write_file(dir + "/typed", c.typed);
        const auto r =
            with_read_failed(runner.strace, dir, dir + "/typed", 2, KOLMARO_PATH " < typed");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("kolmaro: read error on standard input\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(dir + "/VDISK.COM"), driver_of_k(160));
    }
}

// How many bytes a stream of the program reads from a file at a time, as the
// trace of a run on a short input shows it.
std::size_t read_size_of(const std::string& strace, const std::string& dir) {
    write_file(dir + "/probe", "\n");
    const auto r = run_shell("cd " + dir + " && timeout 60 " + strace + " -qq -o probe-trace -P " +
                             dir + "/probe -e trace=read -- " KOLMARO_PATH " < probe");
    const std::string trace = read_file(dir + "/probe-trace");
    // read(0</dir/probe>, "\n", 4096) = 1
    const auto end = trace.find(") = ");
    const auto start = trace.rfind(", ", end);
    if (r.status < 0 || start == std::string::npos) return 0;
    return std::stoul(trace.substr(start + 2, end - start - 2));
}

// Answers at the name prompt, each beginning with "?", that fill exactly
// `length` bytes.
std::string question_lines(std::size_t length) {
    std::string lines;
    while (length > 0) {
        // Each line fits the answer buffer, and the last is never a lone newline.
        std::size_t line = std::min<std::size_t>(length, 900);
        if (length - line == 1) --line;
        lines.push_back('?');
        lines.append(line - 2, 'x');
        lines.push_back('\n');
        length -= line;
    }
    return lines;
}

TEST_F(Faults, KolmaroLeavesTheFileUntouchedOnAReadErrorAtAnyRead) {
    // Typed input laid out so that each read of standard input ends at a point
    // of its own in the dialogue; a read that fails there is met right after it.
    const std::size_t block = read_size_of(runner.strace, dir);
    ASSERT_GE(block, 64u);
    struct piece {
        const char* ends; // where a read failing after it is met
        std::string head, tail;
    };
    const std::vector<piece> pieces = {
        {"inside the name", "", "VDIS"},
        {"between words at the size prompt", "K.COM\n", ""},
        {"inside a word that is not a number", "", "abc"},
        {"after a minus sign", "", "-"},
        {"inside a number", "5", "20"},
    };
    std::string typed;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t fill = block - pieces[i].head.size() - pieces[i].tail.size();
        // Before the name: answers that show the documentation; after it, blanks.
        typed += pieces[i].head + (i == 0 ? question_lines(fill) : std::string(fill, ' ')) +
                 pieces[i].tail;
    }
    typed += "0\n";
    write_file(dir + "/typed", typed);

    const auto run = [&](const std::string& inject) {
        write_file(dir + "/VDISK.COM", driver_of_k(160));
        return run_shell("cd " + dir + " && timeout 60 " + runner.strace + " -qq -o trace -P " +
                         dir + "/typed -e trace=read " + inject +
                         " -- " KOLMARO_PATH " < typed > out 2> err");
    };
    std::string patched = driver_of_k(200);
    patched[69] = '\xFC';
    const std::string modified = "modified as requested";

    const auto clean = run("");
    ASSERT_EQ(clean.status, 0) << read_file(dir + "/err");
    ASSERT_TRUE(read_file(dir + "/VDISK.COM") == patched);
    // One read per piece, or the failures below would not land where they are meant to.
    const std::string trace = read_file(dir + "/trace");
    ASSERT_EQ(static_cast<std::size_t>(std::count(trace.begin(), trace.end(), '\n')),
              pieces.size() + 1)
        << trace;

    for (std::size_t n = 1; n <= pieces.size() + 1; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " failed, after the piece ending " +
                     (n == 1 ? "nowhere" : pieces[n - 2].ends));
        const auto r = run("-e inject=read:error=EIO:when=" + std::to_string(n));
        const std::string out = read_file(dir + "/out");
        const std::string err = read_file(dir + "/err");
        EXPECT_EQ(r.status, 1) << err;
        EXPECT_TRUE(read_file(dir + "/VDISK.COM") == driver_of_k(160)) << "the driver changed";
        EXPECT_EQ(out.find(modified), std::string::npos)
            << out.substr(out.size() < 200 ? 0 : out.size() - 200);
        EXPECT_NE(err.find("kolmaro: read error on standard input\n"), std::string::npos) << err;
    }
}

TEST_F(Faults, AFailedEncodingNeverEndsInAChecksumGroup) {
    // A text cut short by a failed read must not pass for a whole one.
    write_file(dir + "/data", bytes_of_length(600000));
    const auto r =
        with_read_failed(runner.strace, dir, dir + "/data", 2, TEPSAL_PATH " -s data made");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "tepsal: cannot read data: Input/output error\n");
    const std::string made = read_file(dir + "/made");
    // A tail is an empty line, the checksum group and a line end.
    const bool tail =
        made.size() >= 7 && made.compare(made.size() - 7, 2, "\n\n") == 0 && made.back() == '\n' &&
        std::all_of(made.end() - 5, made.end() - 1, [](char c) { return c >= 0x20 && c <= 0x60; });
    EXPECT_FALSE(tail) << made.substr(made.size() < 70 ? 0 : made.size() - 70);
    const auto back = run_shell(TEPSAL_PATH " -b " + dir + "/made " + dir + "/back");
    EXPECT_NE(back.status, 0) << back.out << back.err;
}

TEST_F(Faults, AFailedReadWhenDecodingIsNoTruncation) {
    // The decoder stops before the checksum group because the read failed:
    // that, and only that, is what it says.
    make_texts();
    const auto r =
        with_read_failed(runner.strace, dir, dir + "/text", 2, TEPSAL_PATH " -b text made");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "tepsal: cannot read text: Input/output error\n");
}

TEST_F(Faults, AMessageNeverLandsInTheDataWithTheOutputStreamsClosed) {
    // Standard output and error both closed: the output file must not take
    // the place of either, or the message of the failed read lands in it.
    write_file(dir + "/in", "some bytes");
    const auto r =
        with_read_failed(runner.strace,
                         dir,
                         dir + "/in",
                         1,
                         "/bin/sh -c 'exec " TEPSAL_PATH " -s /dev/stdin out >&- 2>&-' < in");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(read_file(dir + "/out"), "");
}

// What strace cannot fake: a write cut short by the file size limit (then
// refused), and reads that return less than was asked for.
TEST_F(Faults, ShortWritesAndReads) {
    make_texts();
    write_file(dir + "/VDISK.COM", driver_of_k(160));
    write_file(dir + "/typed", "VDISK.COM\n200\n");
    const std::string limited = "cd " + dir + " && trap '' XFSZ && ulimit -f ";
    struct {
        const char* what;
        std::string command;
        int status;
        std::string said; // a part of the message
        std::string result_path;
        std::string result; // checked only after a success
    } const cases[] = {
        {"tepsal -s past the size limit",
         limited + "700 && " TEPSAL_PATH " -s " + dir + "/data " + dir + "/made",
         1,
         dir + "/made",
         "",
         ""},
        {"tepsal -b past the size limit",
         limited + "500 && " TEPSAL_PATH " -b " + dir + "/text " + dir + "/made",
         1,
         dir + "/made",
         "",
         ""},
        // Its messages go through a pipe, which no size limit applies to.
        {"kolmaro past the size limit",
         "cd " + dir + " && ( trap '' XFSZ && ulimit -f 0 && " KOLMARO_PATH " < typed ) | cat",
         1,
         "Writing the Com file failed (File too large)",
         "",
         ""},
        // The second half arrives only after the first was read: a short read,
        // cut inside a group of the text.
        {"tepsal -s from a pipe in pieces",
         "{ head -c 300001 " + dir + "/data; sleep 0.2; tail -c +300002 " + dir + "/data; } | " +
             TEPSAL_PATH " -s /dev/stdin " + dir + "/made",
         0,
         "",
         dir + "/made",
         text},
        {"tepsal -b from a pipe in pieces",
         "{ head -c 300001 " + dir + "/text; sleep 0.2; tail -c +300002 " + dir + "/text; } | " +
             TEPSAL_PATH " -b /dev/stdin " + dir + "/made",
         0,
         "",
         dir + "/made",
         data},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir + "/made");
        const auto r = run_shell(c.command);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.out + r.err, "");
            EXPECT_TRUE(read_file(c.result_path) == c.result) << "wrong result";
        } else {
            EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
        }
    }
    EXPECT_EQ(read_file(dir + "/VDISK.COM"), driver_of_k(160));
}

} // namespace
