// File access for the conversions: whole blocks in and out, every failure
// reported with the file's name.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

// Buffers for whole blocks, on page boundaries: the kernel copies into and out
// of such buffers several times faster than into ones that are not.
inline constexpr std::size_t page_size = 4096;
struct free_buffer {
    void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t{page_size}); }
};
using io_buffer = std::unique_ptr<unsigned char[], free_buffer>;
// `size` rounded up to whole pages; never null (allocation failure ends the program).
io_buffer make_io_buffer(std::size_t size);
inline std::size_t whole_pages(std::size_t size) {
    return (size + page_size - 1) / page_size * page_size;
}

// An open descriptor and the name it was opened by, for the messages.
struct named_file {
    int fd;
    const char* name;
    // An output tepsal created or emptied by its name, so no one else's bytes
    // are in it: the only kind it may reserve space in and give back. One the
    // caller set up (a stream, appended to or not) is never shortened.
    bool owned = false;
};

// One read of up to `capacity` bytes: what it returns (0 at end of file), or
// -1 on a failure, with its errno in `error`; the caller reports it.
long read_some(named_file in, unsigned char* buffer, std::size_t capacity, int& error);

// Writes all `len` bytes, however many calls that takes. False on a failure,
// with its errno in `error`; the caller reports it.
bool write_all(named_file out, const unsigned char* data, std::size_t len, int& error);

// The message for a failed write, for the callers of the writer thread.
void report_write_error(named_file out, int error);

// Closes the output; false if that failed (the close may be the first to hear
// of a full disk). The failure is reported unless `report` is false (a write
// error on it was reported already).
bool close_output(named_file out, bool report);
