#include "platform.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

const char* const system_help[] = {nullptr};

bool cover_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // /dev/null opened the wrong way round: every read or write fails as
        // it would on the closed descriptor, so the placeholder never passes
        // for a working stream.
        const int placeholder = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (placeholder < 0) return false;
        // The lower numbers are all taken by now, so open() gave `fd` itself.
        if (placeholder != fd) return false;
    }
    return true;
}

std::FILE* open_for_update(const char* name) {
    return std::fopen(name, "r+b");
}

bool sync_to_disk(std::FILE* file) {
    // Only a file on a disk can be synced; for a device there is nothing to wait for.
    return fsync(fileno(file)) == 0 || errno == EINVAL || errno == ENOTSUP;
}

bool is_terminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}
