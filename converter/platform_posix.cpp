#include "platform.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_input(const char* name) {
    return open(name, O_RDONLY | O_CLOEXEC);
}

int create_output(const char* name, bool /*text: a newline is a line end here*/) {
    return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool is_same_file(int fd, const char* path) {
    struct stat a {
    }, b{};
    return fstat(fd, &a) == 0 && S_ISREG(a.st_mode) && stat(path, &b) == 0 && S_ISREG(b.st_mode) &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool regular_file_length(int fd, std::uint64_t& length) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    length = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool is_directory(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool reserve_space(int fd, std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (fallocate(
            fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0)
        return true;
    // A reservation that failed half-way must not outlive the run.
    release_space(fd);
    return false;
#else
    (void)fd;
    (void)offset;
    (void)length;
    return false;
#endif
}

void release_space(int fd) {
#if defined(__linux__)
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Blocks past the length are only a reservation: punching them out frees
    // them and leaves the file's length and contents alone. The reservation
    // reaches no further past the end than all the file's blocks together.
    const off_t allocated = static_cast<off_t>(st.st_blocks) * 512;
    if (allocated > 0)
        (void)fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size, allocated);
#else
    (void)fd;
#endif
}

// ---- The standard streams ----------------------------------------------

bool fill_closed_streams(closed_streams& found) {
    for (int fd = 0; fd < 3; ++fd) {
        found.closed[fd] = fcntl(fd, F_GETFD) < 0 && errno == EBADF;
        if (!found.closed[fd]) continue;
        // The lowest free number is taken, and every lower one is open by now.
        const int null = open(null_device_name(), O_RDWR);
        if (null < 0) return false;
        if (null != fd) { // cannot happen, but a stray descriptor must not stay
            close(null);
            errno = EBADF;
            return false;
        }
    }
    return true;
}

const char* null_device_name() {
    return "/dev/null";
}

int standard_stream_named(const char* name) {
    // Opening these names would give a new open file on Linux: truncated,
    // with its own offset, and impossible for a socket. They mean the
    // descriptors as the caller set them up.
    static const char* const input_names[] = {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"};
    static const char* const output_names[] = {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"};
    for (const char* n : input_names)
        if (std::strcmp(name, n) == 0) return standard_input;
    for (const char* n : output_names)
        if (std::strcmp(name, n) == 0) return standard_output;
    return -1;
}

int share_stream(int fd, bool for_writing) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    const int mode = flags & O_ACCMODE;
    if (mode != O_RDWR && mode != (for_writing ? O_WRONLY : O_RDONLY)) {
        errno = EBADF;
        return -1;
    }
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

namespace {

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool is_same_open_file(int a, int b) {
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && S_ISREG(sa.st_mode) && fstat(b, &sb) == 0 && same_inode(sa, sb);
}

bool shares_file(int fd, int other) {
    struct stat a {
    }, b{};
    return fstat(fd, &a) == 0 && fstat(other, &b) == 0 && same_inode(a, b);
}

bool names_file_of(const char* path, int fd) {
    struct stat a {
    }, b{};
    return stat(path, &a) == 0 && fstat(fd, &b) == 0 && same_inode(a, b);
}
