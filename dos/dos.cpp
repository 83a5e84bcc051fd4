#include "dos.hpp"

#include <cerrno>

// Shared with the handlers in start.S, which reach them through CS.
extern "C" {
volatile unsigned char dos_break_ends = 0;
volatile unsigned char dos_break_seen = 0;
volatile unsigned char dos_critical_seen = 0;
volatile unsigned short dos_critical_code = 0;
volatile unsigned char dos_critical_answer = 0;
void dos_break_handler();
void dos_critical_handler();
}

namespace dos {
namespace {

struct registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0;
};

std::uint16_t offset_of(const void* p) {
    // Everything lives in the one segment, so a pointer is its offset.
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

// One INT 21h call; false when DOS failed it, with errno from AX. Only the
// one call that needs SI passes it (the registers are few).
bool call(registers& r, bool with_si = false) {
    bool carry = false;
    if (with_si)
        asm volatile("int $0x21"
                     : "=@ccc"(carry), "+a"(r.ax), "+d"(r.dx), "+S"(r.si)
                     :
                     : "memory", "bx", "cx");
    else
        asm volatile("int $0x21"
                     : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                     :
                     : "memory");
    if (dos_critical_seen) {
        // The handler's note outweighs what DOS returned: on DOS 2 an
        // ignored error looks like success.
        dos_critical_seen = 0;
        errno = error_base + 19 + (dos_critical_code & 0xFF);
        return false;
    }
    if (carry) errno = error_base + r.ax;
    return !carry;
}

void set_vector(unsigned number, void (*handler)()) {
    registers r;
    r.ax = static_cast<std::uint16_t>(0x2500 | number);
    r.dx = offset_of(reinterpret_cast<const void*>(handler));
    call(r);
}

// True from DOS major.minor on (minor in hundredths: 3.30 is 3, 30).
bool version_at_least(unsigned major, unsigned minor) {
    const unsigned v = version();
    return (v & 0xFF) > major || ((v & 0xFF) == major && (v >> 8) >= minor);
}

// 3Fh and 40h: `n` bytes between `handle` and `buffer`.
long transfer(std::uint16_t function, int handle, const void* buffer, unsigned n) {
    registers r;
    r.ax = function;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = static_cast<std::uint16_t>(n);
    r.dx = offset_of(buffer);
    return call(r) ? r.ax : -1;
}

// DOS names hold neither ? nor *; DOS itself takes them as a pattern, and
// opens or overwrites whatever file matches first.
bool refused_name(const char* name) {
    for (; *name != '\0'; ++name) {
        if (*name == '?' || *name == '*') {
            errno = file_not_found;
            return true;
        }
    }
    return false;
}

} // namespace

int open(const char* name, open_mode mode) {
    if (refused_name(name)) return -1;
    registers r;
    r.ax = static_cast<std::uint16_t>(0x3D00 | mode);
    r.dx = offset_of(name);
    return call(r) ? r.ax : -1;
}

int create(const char* name) {
    if (refused_name(name)) return -1;
    registers r;
    r.ax = 0x3C00;
    r.dx = offset_of(name);
    return call(r) ? r.ax : -1;
}

long read(int handle, void* buffer, unsigned n) {
    return transfer(0x3F00, handle, buffer, n);
}

long write(int handle, const void* data, unsigned n) {
    return transfer(0x4000, handle, data, n);
}

bool close(int handle) {
    registers r;
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint16_t>(handle);
    return call(r);
}

bool seek(int handle, std::int32_t offset, seek_from from, std::uint32_t& position) {
    registers r;
    r.ax = static_cast<std::uint16_t>(0x4200 | from);
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) >> 16);
    r.dx = static_cast<std::uint16_t>(offset);
    if (!call(r)) return false;
    position = static_cast<std::uint32_t>(r.dx) << 16 | r.ax;
    return true;
}

int device_info(int handle) {
    registers r;
    r.ax = 0x4400;
    r.bx = static_cast<std::uint16_t>(handle);
    return call(r) ? r.dx : -1;
}

bool file_time(int handle, std::uint32_t& stamp) {
    registers r;
    r.ax = 0x5700;
    r.bx = static_cast<std::uint16_t>(handle);
    if (!call(r)) return false;
    stamp = static_cast<std::uint32_t>(r.dx) << 16 | r.cx;
    return true;
}

bool set_file_time(int handle, std::uint32_t stamp) {
    registers r;
    r.ax = 0x5701;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = static_cast<std::uint16_t>(stamp);
    r.dx = static_cast<std::uint16_t>(stamp >> 16);
    return call(r);
}

int duplicate(int handle) {
    registers r;
    r.ax = 0x4500;
    r.bx = static_cast<std::uint16_t>(handle);
    return call(r) ? r.ax : -1;
}

unsigned version() {
    registers r;
    r.ax = 0x3000;
    call(r);
    return r.ax;
}

bool commit(int handle) {
    if (version_at_least(3, 30)) {
        registers r;
        r.ax = 0x6800;
        r.bx = static_cast<std::uint16_t>(handle);
        return call(r);
    }
    const int second = duplicate(handle);
    return second >= 0 && close(second);
}

int current_drive() {
    registers r;
    r.ax = 0x1900;
    call(r);
    return r.ax & 0xFF;
}

bool current_directory(int drive, char* path) {
    registers r;
    r.ax = 0x4700;
    r.dx = static_cast<std::uint16_t>(drive);
    r.si = offset_of(path);
    return call(r, true);
}

void exit(int status) {
    registers r;
    r.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    call(r);
    __builtin_unreachable();
}

bool break_seen() {
    return dos_break_seen != 0;
}

bool break_requested() {
    const int info = device_info(0);
    if (info >= 0 && (info & 0x81) == 0x81) {
        registers r;
        r.ax = 0x0B00;
        call(r);
    }
    return break_seen();
}

void take_interrupts(bool break_ends) {
    dos_break_ends = break_ends ? 1 : 0;
    // Before DOS 3.1 a critical error can only be ignored (the note then
    // fails the call); from 3.1 on the call itself can fail.
    dos_critical_answer = version_at_least(3, 10) ? 3 : 0;
    // DOS puts back both vectors from the PSP when the program ends.
    set_vector(0x23, dos_break_handler);
    set_vector(0x24, dos_critical_handler);
}

} // namespace dos
