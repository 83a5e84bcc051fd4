// Everything tepsal does differently from one system to the next, in one
// place: opening files, telling whether two names are one file, reserving an
// output's space. The conversions themselves only read, write and close
// descriptors.
#pragma once

#include <cstdint>

// Opens `name` for reading, binary. A descriptor, or -1 with errno set.
int open_input(const char* name);

// Creates `name` for writing, or empties it; in text mode where the system
// has one (`text`). A descriptor, or -1 with errno set.
int create_output(const char* name, bool text);

// True when `path` names the same regular file as the open descriptor `fd`.
// Only regular files count: a pipe or terminal on both sides is how a
// pipeline runs.
bool is_same_file(int fd, const char* path);

// The length of `fd` when it is a regular file; false for anything else.
bool regular_file_length(int fd, std::uint64_t& length);

// True when `fd` is an open directory (which the system may let one open but
// never read as a file).
bool is_directory(int fd);

// Asks the file system to set aside `length` bytes of `fd` from `offset` on
// without changing its length, so writing there allocates nothing. False if
// it cannot (not every file or system can); nothing is then reserved.
bool reserve_space(int fd, std::uint64_t offset, std::uint64_t length);

// Gives back whatever is reserved past the end of `fd`; its length and
// contents stay as they are.
void release_space(int fd);
