// The console dialogue of kolmaro: banner, file name, present size, new size.
#pragma once

#include <cstddef>
#include <cstdio>

// The answer buffer's size: one typed line of at most 999 characters.
inline constexpr std::size_t answer_capacity = 1000;

// Prints each line of a null-terminated list, each followed by a newline.
void show_lines(std::FILE* out, const char* const* list);

// Reads one line from `in` into `buffer` without its newline (a line feed, or
// a carriage return and line feed) and terminates it.
// Returns false when the line holds more than capacity - 1 characters (what
// was stored is then only its start, and the rest is left unread).
bool read_line(std::FILE* in, char* buffer, std::size_t capacity);

// Reads sizes from `in` until one from 6 to 255 arrives, answering every other
// input on `out` with the retry message. Returns the size, or -1 at end of input.
int read_size(std::FILE* in, std::FILE* out);

// The whole dialogue; returns the exit status.
int run_dialogue(std::FILE* in, std::FILE* out);
