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

// What read_size() returns when no size arrived.
inline constexpr int size_input_ended = -1;
inline constexpr int size_unseen = -2; // the retry message could not be written

// Reads sizes from `in` until one from 6 to 255 arrives, answering every other
// input on `out` with the retry message. Returns the size, size_input_ended at
// end of input, or size_unseen once the message cannot be written to `out`.
int read_size(std::FILE* in, std::FILE* out);

// The whole dialogue; returns the exit status. It stops, the file untouched,
// as soon as a prompt cannot be written to `out`. `err` gets the reason for a
// BAD FILE.
int run_dialogue(std::FILE* in, std::FILE* out, std::FILE* err);
