// Every text kolmaro shows, in one place.
#pragma once

// Lists end with a null pointer, for show_lines().
extern const char* const banner[];
extern const char* const documentation[];
// --help prints this, then the documentation.
extern const char* const help[];

// PROGRAM_VERSION comes from the build, which takes it from the project's version.
inline constexpr char version[] = "kolmaro " PROGRAM_VERSION "\n";

// The DOS build: what it needs, in --help and when it is not there.
inline constexpr char help_needs_386[] = "On DOS it needs an 80386 or later.";
inline constexpr char needs_386[] = "kolmaro: this program needs an 80386 or later";
inline constexpr char needs_memory[] = "kolmaro: not enough memory";
// The 8086 edition's line in --help.
inline constexpr char help_needs_8088[] = "On DOS it needs an 8088 or later and DOS 2.0 or later.";

// On standard error, when the dialogue cannot be trusted to have been seen or answered.
inline constexpr char no_standard_stream[] =
    "kolmaro: cannot stand in for a closed standard stream\n";
inline constexpr char read_error[] = "kolmaro: read error on standard input\n";
inline constexpr char write_error[] = "kolmaro: write error on standard output\n";

inline constexpr char name_prompt[] = "Enter the VDISK com file name.\n-> ";
inline constexpr char bad_file[] = "BAD FILE";
// Why BAD FILE came, on standard error; standard output keeps BAD FILE as it is.
inline constexpr char cannot_open[] = "kolmaro: cannot open '%s': %s\n";
inline constexpr char no_name[] = "kolmaro: no file name was given\n";
inline constexpr char no_name_input_ended[] =
    "kolmaro: no file name was given: input ended at the name prompt\n";
inline constexpr char name_too_long[] = "kolmaro: the file name is longer than 999 characters\n";
inline constexpr char not_configured[] =
    "The Com file does not seem to be configured as expected.\n";
inline constexpr char not_modified[] = "The file will not be modified.\n";
inline constexpr char present_size[] = "The present virtual disk has %d K bytes allocated.\n";
inline constexpr char size_prompt[] = "How many K bytes do you want allocated (6 to 255)?\n-> ";
inline constexpr char size_retry[] = "** your input was not correct, please try again.\n-> ";
inline constexpr char modified[] = "The virtual disk has been modified as requested.\n";
// The size prompt is still open on its line when input ends, hence the leading newline.
inline constexpr char no_size[] = "\nNo size was entered; the file will not be modified.\n";
inline constexpr char read_failed[] =
    "Reading the Com file failed (%s); the file will not be modified.\n";
inline constexpr char close_failed[] =
    "Closing the Com file failed (%s); nothing was written to it.\n";
inline constexpr char write_failed[] =
    "Writing the Com file failed (%s); the file may be damaged. Restore it from your backup.\n";
