// The little kolmaro needs from the operating system beyond standard C++.
// Everything platform-specific lives behind these functions.
#pragma once

#include <cstdio>

// Puts a placeholder on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file the program opens can take its number. Call before
// any stream is used. False if a placeholder could not be put there.
bool cover_closed_standard_descriptors();

// Opens the existing file `name`, as typed at the name prompt, for reading
// and writing in binary mode without emptying it; null if it cannot be
// opened.
std::FILE* open_for_update(const char* name);

// Waits until what was written to `file` (already flushed) is on the disk.
// True as well when the file is a device that cannot be synced.
bool sync_to_disk(std::FILE* file);

// True when `stream` is a terminal (on Windows, a console).
bool is_terminal(std::FILE* stream);

// Lines --help adds about what this system needs to run kolmaro; a list
// ending in a null pointer, empty where there is nothing to say.
extern const char* const system_help[];
