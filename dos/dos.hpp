// The DOS calls both programs make, through INT 21h. Only calls DOS 2.0 has
// are made unconditionally; a later one only where the version says it is
// there. A failure returns -1 (or false) with errno set to the DOS error
// code plus dos::error_base, which strerror() turns into DOS's own words.
#pragma once

#include <cstdint>

namespace dos {

inline constexpr int error_base = 1000;
// DOS's error codes, as errno holds them.
inline constexpr int file_not_found = error_base + 2;
inline constexpr int access_denied = error_base + 5;
inline constexpr int invalid_handle = error_base + 6;
inline constexpr int disk_full = error_base + 39; // DOS says so only by a short write

enum open_mode : unsigned char { for_reading = 0, for_writing = 1, for_update = 2 };
enum seek_from : unsigned char { from_start = 0, from_here = 1, from_end = 2 };

// 3Dh: an existing file; a handle. A name with a wildcard is refused as
// not found (as the 8086 editions refuse it).
int open(const char* name, open_mode mode);
// 3Ch: a new file, or an existing one emptied; a handle. A name with a
// wildcard is refused as not found.
int create(const char* name);
// 3Fh, 40h: the bytes moved (a write short of `n` means a full disk).
long read(int handle, void* buffer, unsigned n);
long write(int handle, const void* data, unsigned n);
// 3Eh.
bool close(int handle);
// 42h: moves the handle's offset; `position` is where it now is.
bool seek(int handle, std::int32_t offset, seek_from from, std::uint32_t& position);
// 4400h: the device word (bit 7 set for a device), or -1.
int device_info(int handle);
inline bool is_device(int handle) {
    const int info = device_info(handle);
    return info >= 0 && (info & 0x80) != 0;
}
// 5700h: the date and time of the handle's file, date in the high half.
bool file_time(int handle, std::uint32_t& stamp);
// 5701h: sets the date and time the file gets when the handle is closed.
bool set_file_time(int handle, std::uint32_t stamp);
// 45h: a second handle for the same open file.
int duplicate(int handle);
// 30h: major version in the low byte, minor in the high.
unsigned version();
// Brings what was written to `handle` onto the disk: 68h from DOS 3.3 on;
// before it, closing a duplicate handle does the same.
bool commit(int handle);
// 19h: the current drive, 0 for A:.
int current_drive();
// 47h: the current directory of `drive` (1 for A:), without drive or
// leading backslash; `path` holds 64 bytes.
bool current_directory(int drive, char* path);
// 4Ch.
[[noreturn]] void exit(int status);

// Notes of the INT 23h and INT 24h handlers in the start-up code.
bool break_seen();
// Has DOS look for Ctrl-C at the console now (0Bh), as it does at console
// input and output whatever BREAK says, when standard input is the console;
// then break_seen().
bool break_requested();
// Installs both; with `break_ends`, Ctrl-C ends the program at once with
// status 1, else it is only noted (break_seen()).
void take_interrupts(bool break_ends);

} // namespace dos
