/*
 * Provides the part of C's stdio the programs need on top of DOS file handles. A std::FILE* here
 * is really a pointer to a stream in a small fixed table, and dos_streams_open() must fill the
 * first three entries before stdin, stdout or stderr is used. Formatted and plain output both end
 * in put(), which adds carriage returns, and then in write_out(), directly or through the output
 * buffer; input comes through get(). A failure is kept in the stream's error flag, with errno left
 * for the reason.
 */
#include "stdio_dos.hpp"

#include "dos.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace {

// Standard input and output are text streams: a newline goes out as CR LF,
// and Ctrl-Z (1Ah) ends the input as DOS has it. Standard output is buffered
// and written out by fflush() and at the program's end; standard error is not.
struct stream {
    int handle = -1;
    bool in_use = false;
    bool text = false;
    // Sticky: only setting the slot up anew clears it, so a check at the end still finds an early
    // failure.
    bool error = false;
    bool end = false;
    int pushed = EOF; // one character given back by ungetc()
    unsigned char* buffer = nullptr;
    unsigned capacity = 0; // 0: unbuffered
    unsigned pos = 0;      // reading: next character; writing: bytes held
    unsigned len = 0;      // reading: characters held
};

constexpr int ctrl_z = 0x1A;
constexpr unsigned buffer_size = 256;
// Slots 0 to 2 are the standard streams, which leaves one for dos_stream_for() while those are
// open.
stream streams[4];
unsigned char input_buffer[buffer_size];
unsigned char output_buffer[buffer_size];

// The pointer must have come from as_file(); neither null nor a foreign FILE is checked for.
stream& of(std::FILE* f) {
    return *reinterpret_cast<stream*>(f);
}
std::FILE* as_file(stream& s) {
    return reinterpret_cast<std::FILE*>(&s);
}

bool write_out(stream& s, const unsigned char* data, unsigned n) {
    if (n == 0) return true;
    const long written = dos::write(s.handle, data, n);
    if (written == static_cast<long>(n)) return true;
    // A short write, say 100 of 256 bytes, is no error to DOS, so the reason is set here; on -1
    // dos::write() has already set it.
    if (written >= 0) errno = dos::disk_full;
    s.error = true;
    return false;
}

// Only bytes still held for writing can fail here. A stream's earlier error
// is ferror()'s to tell: a failed read must not pass for a failed close.
bool flush(stream& s) {
    // An input stream uses pos as its reading position; without the buffer test, flushing it would
    // write characters already read.
    if (s.capacity == 0 || s.buffer != output_buffer) return true;
    const unsigned n = s.pos;
    // Emptied before the write, so bytes that fail are dropped, not tried again, and put_byte()
    // always has room.
    s.pos = 0;
    return write_out(s, s.buffer, n) && !s.error;
}

int put_byte(stream& s, unsigned char c) {
    if (s.capacity == 0) return write_out(s, &c, 1) ? c : EOF;
    s.buffer[s.pos++] = c;
    // Writing out as soon as the buffer is full keeps pos below capacity on entry. An error
    // therefore shows only at the byte that fills the buffer or at a later flush.
    if (s.pos == s.capacity && !flush(s)) return EOF;
    return c;
}

int put(stream& s, int ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (s.text && c == '\n' && put_byte(s, '\r') == EOF) return EOF;
    return put_byte(s, c);
}

int get(stream& s) {
    // Comes before the end and error checks, so a character given back at the end of input can
    // still be read.
    if (s.pushed != EOF) {
        const int c = s.pushed;
        s.pushed = EOF;
        return c;
    }
    if (s.end || s.error) return EOF;
    unsigned char c = 0;
    if (s.capacity == 0) {
        // One byte per DOS call keeps the handle's own offset equal to the stream's position.
        const long n = dos::read(s.handle, &c, 1);
        if (n <= 0) {
            (n < 0 ? s.error : s.end) = true;
            return EOF;
        }
    } else {
        if (s.pos == s.len) {
            const long n = dos::read(s.handle, s.buffer, s.capacity);
            if (n <= 0) {
                (n < 0 ? s.error : s.end) = true;
                return EOF;
            }
            s.pos = 0;
            s.len = static_cast<unsigned>(n);
        }
        c = s.buffer[s.pos++];
    }
    // In a binary stream 1Ah is plain data. The end is remembered, so the next call gives EOF
    // again and not what follows in the buffer.
    if (s.text && c == ctrl_z) {
        s.end = true;
        return EOF;
    }
    return c;
}

// printf's digits for one number.
int put_number(stream& s,
               std::uint32_t value,
               unsigned base,
               bool upper,
               bool negative,
               int width,
               bool zeros,
               bool left) {
    // Enough for 32 bits in base 10 or 16, at most 10 digits. They are stored lowest first, 26 in
    // base 16 as 'a' then '1', and put out backwards; the do loop gives 0 its one digit.
    char digits[12];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    int shown = n + (negative ? 1 : 0);
    int count = 0;
    // The sign goes before zeros but after blanks: -42 in width 5 has two places to fill and
    // becomes "-0042" or "  -42".
    if (negative && zeros) count += put(s, '-') == EOF ? 0 : 1;
    for (; !left && shown < width; ++shown) count += put(s, zeros ? '0' : ' ') == EOF ? 0 : 1;
    if (negative && !zeros) count += put(s, '-') == EOF ? 0 : 1;
    while (n > 0) count += put(s, digits[--n]) == EOF ? 0 : 1;
    for (; left && shown < width; ++shown) count += put(s, ' ') == EOF ? 0 : 1;
    return count;
}

} // namespace

// The new stream is unbuffered and binary. With no slot free the result is null and the handle
// stays open, still the caller's to close.
std::FILE* dos_stream_for(int handle) {
    for (stream& s : streams) {
        if (s.in_use) continue;
        s = stream{};
        s.in_use = true;
        s.handle = handle;
        return as_file(s);
    }
    return nullptr;
}

int dos_handle_of(std::FILE* f) {
    return of(f).handle;
}

extern "C" {

std::FILE* stdin;
std::FILE* stdout;
std::FILE* stderr;

void dos_streams_open() {
    for (int handle = 0; handle < 3; ++handle) {
        stream& s = streams[handle];
        s = stream{};
        s.in_use = true;
        s.handle = handle;
        s.text = true;
    }
    streams[0].buffer = input_buffer;
    streams[0].capacity = buffer_size;
    streams[1].buffer = output_buffer;
    streams[1].capacity = buffer_size;
    stdin = as_file(streams[0]);
    stdout = as_file(streams[1]);
    stderr = as_file(streams[2]);
}

// Only slot 1 is ever given output_buffer, so no other stream can hold unwritten bytes.
void dos_streams_flush() {
    flush(streams[1]);
}

int fflush(std::FILE* f) {
    return flush(of(f)) ? 0 : EOF;
}

int ferror(std::FILE* f) noexcept {
    return of(f).error ? 1 : 0;
}

int feof(std::FILE* f) noexcept {
    return of(f).end ? 1 : 0;
}

int fputc(int c, std::FILE* f) {
    return put(of(f), c);
}

int putc(int c, std::FILE* f) {
    return put(of(f), c);
}

int fputs(const char* text, std::FILE* f) {
    for (; *text != '\0'; ++text)
        if (put(of(f), static_cast<unsigned char>(*text)) == EOF) return EOF;
    return 0;
}

int getc(std::FILE* f) {
    return get(of(f));
}

int fgetc(std::FILE* f) {
    return get(of(f));
}

int ungetc(int c, std::FILE* f) {
    if (c == EOF) return EOF;
    // There is room for one character: a second call before a read replaces the first.
    of(f).pushed = static_cast<unsigned char>(c);
    of(f).end = false;
    return c;
}

int fseek(std::FILE* f, long offset, int whence) {
    stream& s = of(f);
    // Held output must reach the file before the offset moves, or it would land at the new place.
    if (!flush(s)) return -1;
    std::uint32_t position = 0;
    const auto from = whence == SEEK_SET   ? dos::from_start
                      : whence == SEEK_CUR ? dos::from_here
                                           : dos::from_end;
    if (!dos::seek(s.handle, static_cast<std::int32_t>(offset), from, position)) return -1;
    // Characters given back or read ahead belong to the old offset, so they are discarded.
    s.pushed = EOF;
    s.end = false;
    s.pos = s.len = 0;
    return 0;
}

int setvbuf(std::FILE* f, char* buffer, int mode, std::size_t) noexcept {
    // Only unbuffered streams are ever asked for, and dos_stream_for() makes them so.
    return mode == _IONBF && buffer == nullptr && of(f).capacity == 0 ? 0 : -1;
}

int fclose(std::FILE* f) {
    stream& s = of(f);
    const bool flushed = flush(s);
    // Closed even when the flush failed, so that neither the handle nor the slot is lost; either
    // failure gives EOF.
    const bool closed = dos::close(s.handle);
    s.in_use = false;
    return flushed && closed ? 0 : EOF;
}

// Reads each conversion as flags, width, length letters and type, without precision: "%04lX" with
// 0x2F gives "002F". Characters that fail to go out are left out of the count, but the rest are
// still tried.
int vfprintf(std::FILE* f, const char* format, std::va_list args) {
    stream& s = of(f);
    int count = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            count += put(s, static_cast<unsigned char>(*p)) == EOF ? 0 : 1;
            continue;
        }
        ++p;
        bool left = false, zeros = false;
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zeros = true;
            else
                break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        while (*p == 'l' || *p == 'z' || *p == 'h') ++p; // int, long and size_t are 32 bits
        switch (*p) {
        case 'd':
        case 'i': {
            const long v = va_arg(args, long);
            const bool negative = v < 0;
            // Subtracting as unsigned also handles the lowest value: -2147483648 becomes
            // 2147483648, where negating the long would overflow.
            const auto magnitude =
                negative ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
            count += put_number(s, magnitude, 10, false, negative, width, zeros, left);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            const auto v = va_arg(args, unsigned long);
            const unsigned base = *p == 'u' ? 10 : 16;
            count += put_number(
                s, static_cast<std::uint32_t>(v), base, *p == 'X', false, width, zeros, left);
            break;
        }
        case 'c':
            count += put(s, va_arg(args, int)) == EOF ? 0 : 1;
            break;
        case 's': {
            const char* text = va_arg(args, const char*);
            const int n = static_cast<int>(std::strlen(text));
            for (int i = n; !left && i < width; ++i) count += put(s, ' ') == EOF ? 0 : 1;
            // fputs() returns 0 on success, so the length is counted here. Only blanks pad a
            // string, even with the 0 flag.
            count += fputs(text, f) == EOF ? 0 : n;
            for (int i = n; left && i < width; ++i) count += put(s, ' ') == EOF ? 0 : 1;
            break;
        }
        case '%':
            count += put(s, '%') == EOF ? 0 : 1;
            break;
        // A format that ends inside a conversion also comes here, before p can step past its null.
        default:
            // Not a conversion these programs use.
            s.error = true;
            return -1;
        }
        if (*p == '\0') break;
    }
    // An error from before this call also makes the result -1, since the flag is never reset here.
    return s.error ? -1 : count;
}

int fprintf(std::FILE* f, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int n = vfprintf(f, format, args);
    va_end(args);
    return n;
}

} // extern "C"
