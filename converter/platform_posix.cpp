#include "platform.hpp"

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
