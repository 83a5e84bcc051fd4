/*
 * Wraps the system's read, write and close so that callers see whole results or an errno value.
 * Calls interrupted by a signal are repeated, except close. Errors go back through a parameter,
 * and only report_write_error and close_output print a message.
 */
#include "io.hpp"

#include "messages.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

io_buffer make_io_buffer(std::size_t size) {
    // Aligned operator new throws std::bad_alloc on failure, as the caller expects.
    void* p = ::operator new[](whole_pages(size), std::align_val_t{page_size});
    // The pointer's deleter passes the same alignment to operator delete, which aligned memory
    // requires.
    return io_buffer(static_cast<unsigned char*>(p));
}

void report_write_error(named_file out, int error) {
    report(msg_cannot_write, out.name, std::strerror(error));
}

long read_some(named_file in, unsigned char* buffer, std::size_t capacity, int& error) {
    for (;;) {
        const ssize_t n = read(in.fd, buffer, capacity);
        if (n >= 0) return static_cast<long>(n);
        // errno is looked at only after a failed call, since a successful one does not clear it.
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

bool write_all(named_file out, const unsigned char* data, std::size_t len, int& error) {
    while (len > 0) {
        const ssize_t n = write(out.fd, data, len);
        if (n > 0) {
            // A write may take only part: if 4 of 10 bytes go out, the next call starts at the
            // fifth with 6 left.
            data += n;
            len -= static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            // A write that takes nothing would be retried for ever.
            error = n == 0 ? ENOSPC : errno;
            return false;
        }
    }
    return true;
}

bool close_output(named_file out, bool report_failure) {
    if (close(out.fd) == 0) return true;
    if (report_failure) report_write_error(out, errno);
    return false;
}
