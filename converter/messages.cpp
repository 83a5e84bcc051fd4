#include "messages.hpp"

#include <cstdarg>
#include <cstddef>

namespace {

std::FILE* chosen = nullptr; // null: standard output

// The length of the UTF-8 sequence at `s` when it is a printable character
// beyond ASCII (the shortest form of a code point from U+00A0 on, no
// surrogate, no line or paragraph separator); 0 for anything else.
std::size_t printable_sequence(const unsigned char* s) {
    std::size_t len = 0;
    unsigned long cp = 0;
    if (s[0] >= 0xC2 && s[0] <= 0xDF) {
        len = 2;
        cp = s[0] & 0x1Fu;
    } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
        len = 3;
        cp = s[0] & 0x0Fu;
    } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
        len = 4;
        cp = s[0] & 0x07u;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0; // also stops at the terminator
        cp = cp << 6 | (s[i] & 0x3Fu);
    }
    static constexpr unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[len] || cp < 0xA0 || cp > 0x10FFFF) return 0;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0x2028 || cp == 0x2029) return 0;
    return len;
}

// Characters that mean the same in double quotes as they are, in C and in a
// shell; '#' and '~' only where they cannot start a comment or a home folder.
bool same_in_double_quotes(unsigned char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c == '#' || c == '~') return first;
    for (const char* s = "%+,-./:]_{}' @"; *s != '\0'; ++s)
        if (c == static_cast<unsigned char>(*s)) return true;
    return false;
}

// The $'...' form of a byte that cannot be shown as it is.
void print_escape(std::FILE* stream, unsigned char c) {
    static constexpr char letters[] = "abtnvfr"; // 7 to 13
    std::fputc('\\', stream);
    if (c >= 7 && c <= 13) {
        std::fputc(letters[c - 7], stream);
        return;
    }
    std::fputc('0' + (c >> 6), stream);
    std::fputc('0' + (c >> 3 & 7), stream);
    std::fputc('0' + (c & 7), stream);
}

} // namespace

void print_quoted_name(std::FILE* stream, const char* name) {
    const auto* const s = reinterpret_cast<const unsigned char*>(name);
    // What a byte at `i` is: 0 to be escaped, else how many bytes show as one
    // character.
    const auto shown = [&](std::size_t i) -> std::size_t {
        if (s[i] >= 0x20 && s[i] < 0x7F) return 1;
        return printable_sequence(s + i);
    };
    bool single_quote = false, plain = true;
    for (std::size_t i = 0; s[i] != '\0';) {
        const std::size_t n = shown(i);
        if (n == 0 || (n == 1 && !same_in_double_quotes(s[i], i == 0))) plain = false;
        single_quote = single_quote || s[i] == '\'';
        i += n == 0 ? 1 : n;
    }
    if (single_quote && plain) {
        std::fputc('"', stream);
        std::fputs(name, stream);
        std::fputc('"', stream);
        return;
    }
    std::fputc('\'', stream);
    bool escaping = false; // inside $'...'
    for (std::size_t i = 0; s[i] != '\0';) {
        const std::size_t n = shown(i);
        if (n == 0) {
            if (!escaping) std::fputs("'$'", stream);
            escaping = true;
            print_escape(stream, s[i++]);
            continue;
        }
        if (s[i] == '\'') {
            // Ends the quotes, whichever they are, and opens plain ones again.
            std::fputs("'\\''", stream);
        } else {
            if (escaping) std::fputs("''", stream);
            for (std::size_t k = 0; k < n; ++k) std::fputc(s[i + k], stream);
        }
        escaping = false;
        i += n;
    }
    std::fputc('\'', stream);
}

void set_report_stream(std::FILE* stream) {
    chosen = stream;
}

std::FILE* report_stream() {
    return chosen != nullptr ? chosen : stdout;
}

void report(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(report_stream(), format, args);
    va_end(args);
}
