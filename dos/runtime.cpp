// What the compiler and the shared sources expect of a C library, for DOS:
// the memory and string routines, 64-bit division, errno and strerror with
// DOS's reasons, and the entry that builds argv from the PSP and ends the
// program through INT 21h function 4Ch.
#include "dos.hpp"
#include "reasons.hpp"
#include "stdio_dos.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

int main(int argc, char** argv);
// Each program's DOS platform file says what Ctrl-C does to it.
extern "C" const bool dos_break_ends_program;

namespace {

int error_number = 0;

// The command tail at 80h of the PSP: a length byte, then the text after the
// program's name (redirections already taken out by COMMAND.COM), ending in
// a carriage return.
constexpr std::uintptr_t tail_length_at = 0x80;
constexpr std::size_t max_arguments = 64;
char tail[128];
char program_name[] = "";
char* arguments[max_arguments + 2];
// DOS programs answer /? with their help: both programs take it for --help.
char help_option[] = "--help";

int split_tail() {
    const auto* psp_tail = reinterpret_cast<const volatile unsigned char*>(tail_length_at);
    std::size_t n = psp_tail[0];
    if (n > 126) n = 126;
    for (std::size_t i = 0; i < n; ++i) tail[i] = static_cast<char>(psp_tail[1 + i]);
    tail[n] = '\0';
    int argc = 0;
    arguments[argc++] = program_name;
    // Words split at blanks and tabs, without quoting, as DOS programs have them.
    for (std::size_t i = 0; i < n && tail[i] != '\r';) {
        while (i < n && (tail[i] == ' ' || tail[i] == '\t')) tail[i++] = '\0';
        if (i >= n || tail[i] == '\r') break;
        if (argc <= static_cast<int>(max_arguments)) arguments[argc++] = &tail[i];
        while (i < n && tail[i] != ' ' && tail[i] != '\t' && tail[i] != '\r') ++i;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (tail[i] == '\r') tail[i] = '\0';
    arguments[argc] = nullptr;
    if (argc == 2 && std::strcmp(arguments[1], "/?") == 0) arguments[1] = help_option;
    return argc;
}

// Unsigned 64-bit division by shifting and subtracting: the 386 divides only
// 64 bits by 32.
std::uint64_t divide(std::uint64_t n, std::uint64_t d, std::uint64_t* remainder) {
    std::uint64_t q = 0, r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = r << 1 | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= std::uint64_t{1} << bit;
        }
    }
    if (remainder != nullptr) *remainder = r;
    return q;
}

} // namespace

extern "C" {

int* __errno_location() noexcept {
    return &error_number;
}

char* strerror(int code) noexcept {
    for (const dos::reason& r : dos::reasons)
        if (r.code == code) return const_cast<char*>(r.text);
    return const_cast<char*>(dos::unknown_reason);
}

void* memcpy(void* dst, const void* src, std::size_t n) noexcept {
    void* const start = dst;
    // Whole double words first, then the odd bytes.
    std::size_t words = n / 4, rest = n % 4;
    asm volatile("rep movsl" : "+D"(dst), "+S"(src), "+c"(words) : : "memory");
    asm volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(rest) : : "memory");
    return start;
}

void* memmove(void* dst, const void* src, std::size_t n) noexcept {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    if (d <= s || d >= s + n) return memcpy(dst, src, n);
    // Overlapping with the copy ahead: from the end backwards.
    const unsigned char* from = s + n - 1;
    unsigned char* to = d + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int value, std::size_t n) noexcept {
    void* const start = dst;
    asm volatile("rep stosb" : "+D"(dst), "+c"(n) : "a"(value) : "memory");
    return start;
}

int memcmp(const void* a, const void* b, std::size_t n) noexcept {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

std::size_t strlen(const char* s) noexcept {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

int strcmp(const char* a, const char* b) noexcept {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
    return divide(n, d, nullptr);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
    std::uint64_t r = 0;
    divide(n, d, &r);
    return r;
}

std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
    const bool negative = (n < 0) != (d < 0);
    const std::uint64_t q = divide(n < 0 ? 0 - static_cast<std::uint64_t>(n) : n,
                                   d < 0 ? 0 - static_cast<std::uint64_t>(d) : d,
                                   nullptr);
    return negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
    std::uint64_t r = 0;
    divide(n < 0 ? 0 - static_cast<std::uint64_t>(n) : n,
           d < 0 ? 0 - static_cast<std::uint64_t>(d) : d,
           &r);
    return n < 0 ? -static_cast<std::int64_t>(r) : static_cast<std::int64_t>(r);
}

// The one POSIX call the shared command line makes.
int close(int handle) {
    return dos::close(handle) ? 0 : -1;
}

// Entered from start.S with the stack set and .bss cleared.
[[noreturn]] void dos_start() {
    dos_streams_open();
    dos::take_interrupts(dos_break_ends_program);
    const int argc = split_tail();
    const int status = main(argc, arguments);
    // What is still buffered for standard output goes out before the end; a
    // failure there is the program's to have checked.
    dos_streams_flush();
    dos::exit(status);
}

} // extern "C"
