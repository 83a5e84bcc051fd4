// kolmaro on DOS: the driver file through INT 21h handles (dos/).
#include "platform.hpp"

#include "messages.hpp"

#include "dos.hpp"
#include "stdio_dos.hpp"

#include <cerrno>

// For the start-up code: its messages on a CPU or a memory too small, and
// Ctrl-C ends the dialogue at once with status 1 (nothing is written before
// the last answer, and DOS closes the file).
extern "C" const char* const dos_cpu_message = needs_386;
extern "C" const char* const dos_memory_message = needs_memory;
extern "C" const bool dos_break_ends_program = true;

const char* const system_help[] = {help_needs_386, nullptr};

bool cover_closed_standard_descriptors() {
    for (int handle = 0; handle <= 2; ++handle) {
        if (dos::device_info(handle) >= 0 || errno != dos::invalid_handle) continue;
        // The lowest free handle is this one: NUL takes its place.
        const int placeholder = dos::open("NUL", handle == 0 ? dos::for_writing : dos::for_reading);
        if (placeholder != handle) return false;
    }
    return true;
}

std::FILE* open_for_update(const char* name) {
    const int handle = dos::open(name, dos::for_update);
    if (handle < 0) return nullptr;
    std::FILE* file = dos_stream_for(handle);
    if (file == nullptr) {
        dos::close(handle);
        errno = dos::error_base + 4; // too many open files
    }
    return file;
}

bool sync_to_disk(std::FILE* file) {
    const int handle = dos_handle_of(file);
    // A device has nothing to wait for.
    return dos::is_device(handle) || dos::commit(handle);
}

bool is_terminal(std::FILE* stream) {
    // The console device: bit 0 marks it as standard input, bit 1 as output.
    const int info = dos::device_info(dos_handle_of(stream));
    return info >= 0 && (info & 0x80) != 0 && (info & 0x03) != 0;
}
