// Exit statuses of kolmaro, named once here.
#pragma once

// The patch was written, flushed, synced and the file closed without error.
inline constexpr int status_patched = 0;
// --help or --version was answered in full.
inline constexpr int status_answered = 0;
// Anything else: the file was left alone (bad name, failed check, no size given)
// or a write failed and the file may be damaged.
inline constexpr int status_failed = 1;
