// Helpers for tests that run a built program as a user would.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct run_result {
    int status = -1; // exit status, or -1 if the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `path` with `args` in `cwd` (empty: the current folder), with `input` as
// its whole standard input, and collects both output streams.
run_result run_program(const std::string& path,
                       const std::vector<std::string>& args,
                       const std::string& input,
                       const std::string& cwd = "");

// Runs a bash command line with pipefail set, so a pipeline fails when any of
// its stages does; standard input is empty.
run_result run_shell(const std::string& command);

// A program running under the test's control, its standard input and output
// either two pipes or one pseudo-terminal.
struct session {
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;
    std::string seen;        // everything it has written so far
    std::size_t matched = 0; // where the next wait_for() starts looking
};

session start_session(const std::string& path, const std::string& cwd, bool use_terminal);

// Waits until the program has written `text` after what earlier calls matched.
// False after `timeout_ms` without it: a prompt that stays in the program's
// buffer while it waits for input never arrives.
bool wait_for(session& s, std::string_view text, int timeout_ms = 5000);

void type_text(session& s, std::string_view text);

// Closes the program's input, collects the rest of its output and its exit status.
int finish(session& s, int timeout_ms = 5000);

// A fresh folder for one test, removed by remove_tree().
std::string make_temp_dir();
void remove_tree(const std::string& dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);
