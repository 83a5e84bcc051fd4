// Exit statuses of tepsal, named once here.
#pragma once

// The conversion fully succeeded: every byte written, output closed, checksum matched.
inline constexpr int status_ok = 0;
// Anything else: bad command line, a file that cannot be opened, created, read
// or written, a truncated six-bit text, or a checksum mismatch.
inline constexpr int status_failed = 1;
