// Helpers for tests that run a built program as a user would. One header for
// every system: process_posix.cpp and process_windows.cpp implement the
// parts that start programs; files.cpp the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct run_result {
    int status = -1; // exit status, or -1 if the program did not exit normally
    std::string out;
    std::string err;
};

// How run_program sets up each standard stream. `usual`: input from the
// given text, output collected into run_result. `closed`: the program starts
// without it (no descriptor; on Windows no handle). `wrong_way`: open, but
// only for the other direction, so every read or write on it fails. `piped`
// (input only): a pipe the test writes the text into.
enum class stream_kind { usual, closed, wrong_way, piped };
struct stream_setup {
    stream_kind in = stream_kind::usual;
    stream_kind out = stream_kind::usual;
    stream_kind err = stream_kind::usual;
    // Standard input starts this many bytes into the text, where a program
    // before it on the same open file would have left it.
    std::size_t in_skip = 0;
    // Not empty: standard input is this file, not the text.
    std::string in_path;
    // Not empty: standard output is this file, opened for writing at its end
    // as a caller would leave it (created if missing, never emptied);
    // run_result::out stays empty. Also a device, such as full_device().
    std::string out_path;
    // With out_path: opened for appending, as `>>` does, so that every write
    // lands at the end, whoever else writes there too.
    bool out_append = false;
    // A program still running after this long is stopped: status -1.
    int timeout_ms = 60000;
};

// Runs `path` with `args` in `cwd` (empty: the current folder), with `input` as
// its whole standard input, and collects both output streams.
run_result run_program(const std::string& path,
                       const std::vector<std::string>& args,
                       const std::string& input,
                       const std::string& cwd = "",
                       const stream_setup& setup = {});

// The files one run_program() call works with, the same on every system: a
// folder of its own, the file standard input reads, and the two files the
// output streams are collected in.
struct run_files {
    std::string dir, in, out, err;
};
// Makes them, with `input` in the input file unless `setup` names another.
run_files make_run_files(const std::string& input, const stream_setup& setup);
// Reads the collected output into a result with `status`, and removes the folder.
run_result collect_run(const run_files& files, int status);

// Programs joined as a shell joins them with |: each one's standard output is
// the next one's standard input. The first reads an empty input; the test
// reads what the last writes. Standard error of all of them goes to one file.
struct command {
    std::string path;
    std::vector<std::string> args;
};
struct program_chain {
    std::vector<std::intptr_t> processes; // pid, or process handle on Windows
    std::intptr_t from_last = -1;         // descriptor, or pipe handle on Windows
    std::string scratch;                  // folder of the standard error file
};
program_chain start_pipeline(const std::vector<command>& stages, const std::string& cwd = "");

// Reads what the last program wrote, up to `capacity` bytes; 0 at its end.
std::size_t read_output(program_chain& p, char* buffer, std::size_t capacity);

// Reads the rest of the output (and drops it), then waits for every program.
struct pipeline_result {
    std::vector<int> statuses; // in the order of the stages, as run_result::status
    std::string err;
};
pipeline_result finish_pipeline(program_chain& p);

// Reads both outputs to their ends and compares them byte for byte. True when
// they are equal; `length` is how many bytes matched.
bool same_output(program_chain& a, program_chain& b, std::uint64_t& length);

// Runs the programs one after another on one open standard input, as the
// commands of a script share theirs: each reads on from where the one before
// it stopped. Their outputs are collected apart; `rest` is what none read.
struct sequence_result {
    std::vector<run_result> runs;
    std::string rest;
};
sequence_result run_in_sequence(const std::vector<command>& programs,
                                const std::string& in_path,
                                const std::string& cwd = "");

// A program running under the test's control, its standard input and output
// either two pipes or one pseudo-terminal.
struct session {
    std::intptr_t process = -1; // pid, or process handle on Windows
    std::intptr_t to_child = -1;
    std::intptr_t from_child = -1;
    std::string seen;        // everything it has written so far
    std::size_t matched = 0; // where the next wait_for() starts looking
};

// `use_terminal` needs have_pseudo_terminal().
session start_session(const std::string& path, const std::string& cwd, bool use_terminal);

// On two pipes, with standard error into the file `err_path` and, where the
// system has SIGPIPE, that signal ignored or not as asked.
session start_piped(const std::string& path,
                    const std::string& cwd,
                    bool ignore_sigpipe,
                    const std::string& err_path,
                    const std::vector<std::string>& args = {});

// Waits until the program has written `text` after what earlier calls matched.
// False after `timeout_ms` without it: a prompt that stays in the program's
// buffer while it waits for input never arrives.
bool wait_for(session& s, std::string_view text, int timeout_ms = 5000);

// Adds to `seen` what the program writes within `timeout_ms`; false at the
// end of its output or after the time-out.
bool read_more(session& s, int timeout_ms);

void type_text(session& s, std::string_view text);

// Closes the test's end of the program's output: from then on its writes
// find no reader.
void stop_reading(session& s);

// Closes the program's input, collects the rest of its output and its exit status.
int finish(session& s, int timeout_ms = 5000);

// How a program ended: its exit status, or killed by SIGPIPE.
struct ending {
    bool exited = false;
    int status = -1;
    bool broken_pipe_signal = false;
};
// Closes the program's input (and its output, if still open) and waits for it.
ending wait_end(session& s);

// Runs the program with one end of a socket pair as both its standard input
// and output: sends `input` through the other end, and collects what comes
// back until the program has gone. Needs have_socket_streams().
run_result run_on_socket(const std::string& path,
                         const std::vector<std::string>& args,
                         const std::string& input,
                         const std::string& err_path);

// What not every system offers the tests. A device on which every write fails
// for want of space (/dev/full), or null; whether a program can be run at a
// pseudo-terminal; whether writing to a pipe nobody reads raises a signal
// (SIGPIPE); whether a socket can be a program's standard stream.
const char* full_device();
bool have_pseudo_terminal();
bool have_broken_pipe_signal();
bool have_socket_streams();

// The names by which a program here may open its standard input or output
// instead of a file: /dev/stdin and /dev/stdout everywhere, more on Linux.
std::vector<std::string> standard_input_names();
std::vector<std::string> standard_output_names();

// `text` as a program writes it to a text-mode stream here: each newline as
// carriage return and line feed on Windows, unchanged elsewhere.
std::string as_text(std::string_view text);

// True for a version as the programs print it: three numbers joined by dots.
bool is_version_number(std::string_view version);

// A fresh folder for one test, removed by remove_tree().
std::string make_temp_dir();
void remove_tree(const std::string& dir);

// Names are in UTF-8 on every system.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);
void make_dir(const std::string& path);
// Makes `link` a symbolic link to `target`. False where the system lets only
// some users do that (Windows: administrators, or in developer mode).
bool make_symlink(const std::string& target, const std::string& link);
// Makes the file append-only (`on`), as `chattr +a` does, or ordinary again.
// False where the system or the file system has no such flag, or this user
// may not set it.
bool set_append_only(const std::string& path, bool on);
// Bytes of the disk the file occupies (its blocks, not its length).
std::uint64_t allocated_bytes(const std::string& path);

// A temporary file holding `bytes`, open for reading and writing in binary
// mode at its start; it is deleted when closed.
std::FILE* scratch_file(std::string_view bytes = {});

// A temporary file holding `bytes`, as a descriptor open for reading and
// writing in binary mode (appending, if `append`), its offset at the end.
// It is deleted when closed.
int scratch_fd(std::string_view bytes, bool append = false);

// Everything the file open as `fd` holds; its offset is left where it was.
std::string contents_of(int fd);

// Bytes of the disk given to the file open as `fd` beyond its length: space
// reserved ahead of the writing.
std::int64_t spare_bytes(int fd);

// A pipe within the test: fds[0] reads what fds[1] writes, both binary.
void make_pipe(int (&fds)[2]);

// Sets the environment variable `name` of this process to `value`, or
// removes it when `value` is null; programs started afterwards inherit it.
void set_environment(const char* name, const char* value);
