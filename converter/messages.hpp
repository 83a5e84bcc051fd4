// Every text tepsal prints, in one place. All of them go to standard output.
#pragma once

inline constexpr char msg_usage_error[] = "tepsal: %s\n";
inline constexpr char msg_usage[] = "tepsal: usage: tepsal -sb file1 file2\n";
inline constexpr char msg_wrong_count[] = "illegal number of parameters";
inline constexpr char msg_no_mode[] = "neither -s nor -b specified!";
inline constexpr char msg_cannot_open[] = "tepsal: cannot open %s\n";
inline constexpr char msg_cannot_create[] = "tepsal: cannot create %s\n";
inline constexpr char msg_same_file[] = "tepsal: %s and %s are the same file\n";
inline constexpr char msg_cannot_read[] = "tepsal: cannot read %s: %s\n";
inline constexpr char msg_cannot_write[] = "tepsal: cannot write %s: %s\n";
inline constexpr char msg_truncated[] =
    "tepsal: %s is truncated: the six-bit text ends before its checksum\n";
inline constexpr char msg_no_memory[] = "tepsal: out of memory\n";
inline constexpr char msg_no_thread[] = "tepsal: cannot start a thread: %s\n";
inline constexpr char msg_mismatch[] = "Checksums don't match.  Mine: %lX   Received: %lX\n";
