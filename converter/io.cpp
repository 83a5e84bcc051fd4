#include "io.hpp"

#include "messages.hpp"

#include <cerrno>
#include <cstring>
#include <new>

io_buffer make_io_buffer(std::size_t size) {
    void* p = std::aligned_alloc(page_size, whole_pages(size));
    if (p == nullptr) throw std::bad_alloc();
    return io_buffer(static_cast<unsigned char*>(p));
}

namespace {

void report_read_error(named_file in, int error) {
    std::printf(msg_cannot_read, in.name, std::strerror(error));
}

} // namespace

void report_write_error(named_file out, int error) {
    std::printf(msg_cannot_write, out.name, std::strerror(error));
}

bool read_block(named_file in, unsigned char* buffer, std::size_t capacity, std::size_t& got) {
    got = std::fread(buffer, 1, capacity, in.file);
    if (got < capacity && std::ferror(in.file)) {
        report_read_error(in, errno);
        return false;
    }
    return true;
}

bool close_output(named_file out, bool report) {
    // The close may be the first to hear of a full disk: its error counts.
    const bool flushed = std::fflush(out.file) == 0;
    if (!flushed && report) report_write_error(out, errno);
    const bool closed = std::fclose(out.file) == 0;
    if (flushed && !closed && report) report_write_error(out, errno);
    return flushed && closed;
}
