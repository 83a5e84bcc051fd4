// The small part of <cstdio> the programs use, on DOS handles: the three
// standard streams and files opened through dos_stream_for().
#pragma once

#include <cstdio>

extern "C" {
// Sets up stdin, stdout and stderr; the first thing dos_start() does.
void dos_streams_open();
// Writes out what standard output and standard error hold.
void dos_streams_flush();
}

// A stream on an open DOS handle, binary and unbuffered (every getc and putc
// is a DOS call); null when all streams are taken.
std::FILE* dos_stream_for(int handle);
// The DOS handle of a stream.
int dos_handle_of(std::FILE* stream);
