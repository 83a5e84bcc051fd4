#include "dialogue.hpp"

#include "driver.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "status.hpp"

#include <cerrno>
#include <cstdarg>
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
// False when it, or anything printed before it, could not be written: the
// user cannot see the dialogue, so it must not go on to a patch.
bool show_prompt(std::FILE* out, const char* text) {
    std::fputs(text, out);
    return std::fflush(out) == 0 && !std::ferror(out);
}

// For a file that was only read: a failed close loses nothing, but it is said.
void close_unwritten(std::FILE* file, std::FILE* out) {
    if (std::fclose(file) != 0) std::fprintf(out, close_failed, std::strerror(errno));
}

// The check of the size fields, with its answer to the user when it fails; the file is
// then closed.
bool passes_check(std::FILE* file, std::FILE* out, std::uint16_t& sectors) {
    if (driver_matches(file, sectors)) return true;
    if (std::ferror(file)) {
        std::fprintf(out, read_failed, std::strerror(errno));
    } else {
        std::fputs(not_configured, out);
        std::fputs(not_modified, out);
    }
    close_unwritten(file, out);
    return false;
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

// BAD FILE, as it always was, and on `err` the reason for it. BAD FILE ends
// without a line end, so at a terminal the reason starts on a new line, and the
// shell's prompt after it on another.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
int refuse_name(std::FILE* out, std::FILE* err, const char* reason, ...);

int refuse_name(std::FILE* out, std::FILE* err, const char* reason, ...) {
    std::fputs(bad_file, out);
    // Before the reason: on a shared terminal BAD FILE comes first.
    std::fflush(out);
    if (is_terminal(out) && is_terminal(err)) std::fputc('\n', err);
    std::va_list args;
    va_start(args, reason);
    std::vfprintf(err, reason, args);
    va_end(args);
    return status_failed;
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
        if (c == EOF) return size_input_ended;

        const bool negative = c == '-';
        if (negative) c = std::getc(in);
        if (is_digit(c)) {
            long value = 0;
            for (; is_digit(c); c = std::getc(in))
                if (value < digits_saturate_at) value = value * 10 + (c - '0');
            // A number cut short by a failed read may not be the one typed.
            if (c == EOF && std::ferror(in)) return size_input_ended;
            // The character after the number belongs to the next read.
            if (c != EOF) std::ungetc(c, in);
            if (negative) value = -value;
            if (value >= smallest_size_k && value <= largest_size_k) return static_cast<int>(value);
        } else {
            // Not a number: throw away the rest of this word, however long.
            while (c != EOF && !is_blank(c)) c = std::getc(in);
            // A read that failed inside the word, or right after a minus sign,
            // ends the dialogue as a failed read anywhere else does: whatever
            // comes after it is not known to follow what was typed.
            if (c == EOF && std::ferror(in)) return size_input_ended;
            if (c != EOF) std::ungetc(c, in);
        }
        if (!show_prompt(out, size_retry)) return size_unseen;
    }
}

int run_dialogue(std::FILE* in, std::FILE* out, std::FILE* err) {
    show_lines(out, banner);

    char answer[answer_capacity] = "?";
    while (answer[0] == '?') {
        if (!show_prompt(out, name_prompt)) return status_failed;
        // A line too long for the buffer is refused whole, so that its rest is
        // never taken as the answer to the next prompt; so is one cut short by
        // a failed read.
        const bool whole = read_line(in, answer, sizeof answer);
        // The caller reports a failed read.
        if (std::ferror(in)) {
            std::fputs(bad_file, out);
            return status_failed;
        }
        if (!whole) return refuse_name(out, err, "%s", name_too_long);
        if (answer[0] == '?') show_lines(out, documentation);
    }
    if (answer[0] == '\0')
        return refuse_name(out, err, "%s", std::feof(in) ? no_name_input_ended : no_name);

    std::FILE* file = open_driver(answer);
    if (file == nullptr) return refuse_name(out, err, cannot_open, answer, std::strerror(errno));

    std::uint16_t sectors = 0;
    if (!passes_check(file, out, sectors)) return status_failed;
    std::fprintf(out, present_size, static_cast<std::int16_t>(sectors) / 2);
    if (!show_prompt(out, size_prompt)) {
        close_unwritten(file, out);
        return status_failed;
    }

    const int size = read_size(in, out);
    if (size < 0) {
        if (size == size_input_ended) std::fputs(no_size, out);
        close_unwritten(file, out);
        return status_failed;
    }
    // The answer may have kept us waiting long enough for another program to
    // change or empty the file: check it again right before writing.
    if (!passes_check(file, out, sectors)) return status_failed;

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
