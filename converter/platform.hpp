// Everything tepsal does differently from one system to the next, in one
// place: opening files, telling whether two names are one file, reserving an
// output's space, signals, pipe buffers, waiting for input. The conversions
// themselves only read, write and close descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

// The program's arguments in UTF-8, whatever the system hands to main():
// where that is a legacy code page, they are taken again from the system's
// own wide-character command line (`argc` follows). If that cannot be had,
// `argv` as it came.
char** utf8_arguments(int& argc, char** argv);

// What --help adds about what this system needs to run tepsal: whole lines,
// or nothing.
const char* system_help();

// Opens `name` for reading, binary. A descriptor, or -1 with errno set.
int open_input(const char* name);

// Creates `name` for writing, or empties it; binary. A descriptor, or -1
// with errno set.
int create_output(const char* name);

// True where a text file's lines end in CR LF: the six-bit text is written
// so, by the codec, into a binary output.
bool text_lines_end_in_crlf();

// True when `path` names the same regular file as the open descriptor `fd`.
// Only regular files count: a pipe or terminal on both sides is how a
// pipeline runs.
bool is_same_file(int fd, const char* path);

// The length of `fd` when it is a regular file; false for anything else.
bool regular_file_length(int fd, std::uint64_t& length);

// True when `fd` is an open directory (which the system may let one open but
// never read as a file).
bool is_directory(int fd);

// Where the next write to `fd` lands when that is past the end of a regular
// file: the larger of its offset and its length. False for anything else
// (nothing there is reserved).
bool regular_output_end(int fd, std::uint64_t& end);

// Asks the file system to set aside `length` bytes of `fd` from `offset` on
// without changing its length, so writing there allocates nothing. False if
// it cannot (not every file or system can); nothing is then reserved.
bool reserve_space(int fd, std::uint64_t offset, std::uint64_t length);

// Gives back whatever is reserved past the end of `fd`; its length and
// contents stay as they are. False (with errno) if that may have failed.
// Safe to call from a signal handler.
bool release_space(int fd);

// Ctrl-C and its kin: every signal whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGXFSZ, the real-time ones and
// the rest on POSIX systems). While a conversion reserves space, one thread
// alone takes those that can be sent, the one that reserves:
// hold_stop_signals() keeps them from the calling thread and every thread it
// starts afterwards; take_stop_signals(fd) makes the calling thread take them,
// giving back what is reserved past the end of `fd` before the run ends as
// the signal asks (one the caller ignored stays ignored; a fault such as
// SIGSEGV gives it back in whichever thread it comes); restore_stop_signals()
// undoes both, in the thread that held them, once the other has finished.
void hold_stop_signals();
void take_stop_signals(int fd);
void restore_stop_signals();

// How many processors this process may run on.
unsigned available_cpus();

// False where waking another thread for each buffer costs more than reading
// beside the conversion gains: the converter then reads itself.
bool reader_thread_pays();

// Raises the buffer of `fd` to `size` bytes where it is a pipe with a smaller
// one. A refusal (a limit, a pipe of another user's) is no error: the pipe
// stays as it was.
void raise_pipe_buffer(int fd, std::size_t size);

// The offset of `fd` when it can be moved (a regular file, say); false for a
// pipe or terminal.
bool input_offset(int fd, std::uint64_t& offset);
// Moves `fd`'s offset to `offset`; false (with errno) if that failed.
bool set_input_offset(int fd, std::uint64_t offset);

// Lets a thread that waits for input be woken: it waits in wait_for_input(),
// another thread calls wake().
struct waker {
    int fds[2] = {-1, -1};
};
// False (with errno) if it cannot be had.
bool open_waker(waker& w);
void close_waker(waker& w);
void wake(waker& w);
// Waits until `fd` has input, or end of file, or an error to tell; false
// once `w` has been woken.
bool wait_for_input(int fd, waker& w);

// ---- The standard streams ----------------------------------------------

// The descriptors of the three standard streams.
inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Which of standard input, output and error (0, 1, 2) the program was started
// without.
struct closed_streams {
    bool closed[3] = {false, false, false};
};

// Puts the null device on each of the three standard streams that is closed,
// so that no file opened later takes its number, and says which were closed.
// False if the null device cannot be opened.
bool fill_closed_streams(closed_streams& found);

// The name of the null device, for the message when it cannot be opened.
const char* null_device_name();

// The descriptor `name` stands for when it is one of the names the system
// gives the process's open descriptors (such as /dev/stdin or /dev/fd/5);
// -1 for any other name.
int descriptor_named(const char* name);

// True when `fd` is open. For one above the standard streams, ask before
// anything is opened: later it may be a file of tepsal's own.
bool descriptor_is_open(int fd);

// A second descriptor for the open file of `fd`, sharing its offset and its
// mode (appending, say), that the caller may close without closing `fd`; -1
// with errno set if it cannot be had or `fd` is not open for reading
// (`for_writing` false) or writing. It reads and writes in binary mode, as a
// file opened by name would.
int share_stream(int fd, bool for_writing);

// True when the descriptors `a` and `b` have the same regular file open (a
// pipe or terminal on both sides is how a pipeline runs).
bool is_same_open_file(int a, int b);

// True when `fd` and `other` have the same file open, whatever kind of file
// that is.
bool shares_file(int fd, int other);

// True when `path` names the file open as `fd`, whatever kind of file that is.
bool names_file_of(const char* path, int fd);
