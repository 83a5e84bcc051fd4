// Every text tepsal prints, in one place, and the one routine that prints them.
#pragma once

#include <cstdio>

// Prints one message. Messages go to standard output, unless that is where
// the converted data goes: then to standard error, so no message ever lands
// in the data.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void report(const char* format, ...);

// Prints `name` quoted as ls and rm quote names for a shell: in single quotes,
// or double quotes for a name whose only awkward character is a single quote,
// with every control character, invalid UTF-8 byte and line separator written
// as a $'...' escape. So the name takes one line, and nothing in it reaches a
// terminal as a command.
void print_quoted_name(std::FILE* stream, const char* name);

// Where report() prints from now on; standard output until this is called.
void set_report_stream(std::FILE* stream);
// The stream report() prints to.
std::FILE* report_stream();

inline constexpr char msg_usage_error[] = "tepsal: %s\n";
inline constexpr char msg_usage[] = "tepsal: usage: tepsal -sb file1 file2\n";
// The line after the usage line, on standard error, as other programs have it.
inline constexpr char msg_try_help[] = "Try 'tepsal --help' for more information.\n";
inline constexpr char msg_wrong_count[] = "illegal number of parameters";
inline constexpr char msg_no_mode[] = "neither -s nor -b specified!";
// --help: the usage line above, then one line for each option.
inline constexpr char msg_help[] =
    "  -s         encode file1 (any bytes) into six-bit text file2\n"
    "  -b         decode six-bit text file1 back into its bytes, file2\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "A lone - as file1 or file2 is standard input or standard output.\n";
// The DOS build: what it needs, in --help and when it is not there.
inline constexpr char msg_help_dos[] = "On DOS it needs an 80386 or later.\n";
// The same for the edition written for the 8086.
inline constexpr char msg_help_dos_8086[] =
    "On DOS it runs on an 8088 or later, DOS 2.0 or later.\n";
inline constexpr char msg_needs_386[] = "tepsal: this program needs an 80386 or later";
inline constexpr char msg_needs_memory[] = "tepsal: not enough memory";
// PROGRAM_VERSION comes from the build, which takes it from the project's version.
inline constexpr char msg_version[] = "tepsal " PROGRAM_VERSION "\n";
inline constexpr char msg_cannot_open[] = "tepsal: cannot open %s\n";
inline constexpr char msg_cannot_create[] = "tepsal: cannot create %s\n";
// The line after each of those two, on standard error: the start, the name
// quoted by print_quoted_name(), then the system's reason.
inline constexpr char msg_cannot_open_reason[] = "tepsal: cannot open ";
inline constexpr char msg_cannot_create_reason[] = "tepsal: cannot create ";
inline constexpr char msg_reason_end[] = ": %s\n";
inline constexpr char msg_same_file[] = "tepsal: %s and %s are the same file\n";
inline constexpr char msg_cannot_read[] = "tepsal: cannot read %s: %s\n";
inline constexpr char msg_cannot_write[] = "tepsal: cannot write %s: %s\n";
inline constexpr char msg_truncated[] =
    "tepsal: %s is truncated: the six-bit text ends before its checksum\n";
inline constexpr char msg_no_memory[] = "tepsal: out of memory\n";
inline constexpr char msg_no_thread[] = "tepsal: cannot start a thread: %s\n";
// After the mismatch or truncation of an input that plainly is not six-bit
// text, on standard error: the start, the name quoted, and why.
inline constexpr char msg_not_text[] = "tepsal: ";
inline constexpr char msg_not_text_foreign[] =
    " is not six-bit text: it holds characters outside the alphabet (space to `)\n";
inline constexpr char msg_not_text_shape[] =
    " is not six-bit text: none of its lines has the shape of one\n";
// When the messages themselves could not be written to standard output.
inline constexpr char msg_stdout_error[] = "tepsal: write error on standard output\n";
inline constexpr char msg_mismatch[] = "Checksums don't match.  Mine: %lX   Received: %lX\n";
