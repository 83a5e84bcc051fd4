#include "dialogue.hpp"

#include "driver.hpp"
#include "messages.hpp"
#include "status.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Anything past this is out of range anyway; stopping here keeps a long row of
// digits from wrapping around into 6..255.
constexpr long digits_saturate_at = 100000;

// The prompt must be on the screen (or in the pipe) before we wait for input.
void show_prompt(std::FILE* out, const char* text) {
    std::fputs(text, out);
    std::fflush(out);
}

// The next character of a text line: a carriage return plus line feed, as DOS
// writes a line end, arrives as one newline.
int next_text_char(std::FILE* in) {
    const int c = std::getc(in);
    if (c != '\r') return c;
    const int d = std::getc(in);
    if (d == '\n') return '\n';
    if (d != EOF) std::ungetc(d, in);
    return c;
}

} // namespace

void show_lines(std::FILE* out, const char* const* list) {
    for (; *list != nullptr; ++list) {
        std::fputs(*list, out);
        std::putc('\n', out);
    }
}

bool read_line(std::FILE* in, char* buffer, std::size_t capacity) {
    std::size_t stored = 0;
    int c = 0;
    while (stored + 1 < capacity && (c = next_text_char(in)) != EOF && c != '\n')
        buffer[stored++] = static_cast<char>(c);
    buffer[stored] = '\0';
    if (stored + 1 < capacity) return true;
    // The buffer is full: the line fits only if it ends right here.
    c = next_text_char(in);
    if (c == EOF || c == '\n') return true;
    std::ungetc(c, in);
    return false;
}

int read_size(std::FILE* in, std::FILE* out) {
    for (;;) {
        int c = 0;
        do c = std::getc(in);
        while (is_blank(c));
        if (c == EOF) return -1;

        const bool negative = c == '-';
        if (negative) c = std::getc(in);
        if (is_digit(c)) {
            long value = 0;
            for (; is_digit(c); c = std::getc(in))
                if (value < digits_saturate_at) value = value * 10 + (c - '0');
            // The character after the number belongs to the next read.
            if (c != EOF) std::ungetc(c, in);
            if (negative) value = -value;
            if (value >= smallest_size_k && value <= largest_size_k) return static_cast<int>(value);
        } else {
            // Not a number: throw away the rest of this word, however long.
            while (c != EOF && !is_blank(c)) c = std::getc(in);
            if (c != EOF) std::ungetc(c, in);
        }
        show_prompt(out, size_retry);
    }
}

int run_dialogue(std::FILE* in, std::FILE* out) {
    show_lines(out, banner);

    char answer[answer_capacity] = "?";
    while (answer[0] == '?') {
        show_prompt(out, name_prompt);
        // A line too long for the buffer is refused whole, so that its rest is
        // never taken as the answer to the next prompt.
        if (!read_line(in, answer, sizeof answer)) {
            std::fputs(bad_file, out);
            return status_failed;
        }
        if (answer[0] == '?') show_lines(out, documentation);
    }

    std::FILE* file = std::fopen(answer, "r+b");
    if (file == nullptr) {
        std::fputs(bad_file, out);
        return status_failed;
    }

    std::uint16_t sectors = 0;
    if (!driver_matches(file, sectors)) {
        std::fputs(not_configured, out);
        std::fputs(not_modified, out);
        std::fclose(file);
        return status_failed;
    }
    std::fprintf(out, present_size, static_cast<std::int16_t>(sectors) / 2);
    show_prompt(out, size_prompt);

    const int size = read_size(in, out);
    if (size < 0) {
        std::fputs(no_size, out);
        std::fclose(file);
        return status_failed;
    }

    // Keep the failed write's errno: closing the file may overwrite it.
    const bool patched = patch_driver(file, size);
    const int patch_errno = errno;
    const bool saved = save_driver(file);
    if (!patched || !saved) {
        std::fprintf(out, write_failed, std::strerror(patched ? errno : patch_errno));
        return status_failed;
    }
    std::fputs(modified, out);
    return status_patched;
}
