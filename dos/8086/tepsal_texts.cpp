// Writes every text TEPSAL.COM of the 8086 edition prints, from the message
// sources of every build, as nasm data: one zero-terminated string per label,
// the formats as they are ("%s", "%lX", "\n" for a line end), and DOS's
// reasons as a table of code bytes and strings that ends in a zero byte.
//   tepsal_texts OUTPUT
#include "messages.hpp"
#include "reasons.hpp"

#include <cstdio>
#include <string_view>

namespace {

std::FILE* out = nullptr;
bool failed = false;

void put(const char* format, auto... args) {
    if (std::fprintf(out, format, args...) < 0) failed = true;
}

// Printable runs quoted, everything else (and the quote itself) as a number.
void bytes(std::string_view text) {
    put("db ");
    bool quoted = false;
    for (const unsigned char c : text) {
        const bool printable = c >= 0x20 && c < 0x7F && c != '"';
        if (printable && !quoted) put("\"");
        if (!printable && quoted) put("\",");
        if (printable)
            put("%c", c);
        else
            put("%u,", c);
        quoted = printable;
    }
    put(quoted ? "\",0\n" : "0\n");
}

void text(const char* label, std::string_view value) {
    put("%s: ", label);
    bytes(value);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tepsal_texts OUTPUT\n", stderr);
        return 1;
    }
    out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    put("; Generated from converter/messages.hpp and dos/reasons.hpp; do not edit.\n");
    text("msg_usage_error", msg_usage_error);
    text("msg_usage", msg_usage);
    text("msg_wrong_count", msg_wrong_count);
    text("msg_no_mode", msg_no_mode);
    text("msg_help", msg_help);
    text("msg_help_dos", msg_help_dos_8086);
    text("msg_needs_memory", msg_needs_memory);
    text("msg_version", msg_version);
    text("msg_cannot_open", msg_cannot_open);
    text("msg_cannot_create", msg_cannot_create);
    text("msg_cannot_open_reason", msg_cannot_open_reason);
    text("msg_cannot_create_reason", msg_cannot_create_reason);
    text("msg_same_file", msg_same_file);
    text("msg_cannot_read", msg_cannot_read);
    text("msg_cannot_write", msg_cannot_write);
    text("msg_truncated", msg_truncated);
    text("msg_mismatch", msg_mismatch);
    text("msg_stdout_error", msg_stdout_error);
    // DOS's own codes only: those of C the 8086 edition never meets.
    put("reasons:\n");
    for (const dos::reason& r : dos::reasons) {
        const int code = r.code - dos::error_base;
        if (code <= 0 || code > 255) continue;
        put("db %d\n", code);
        bytes(r.text);
    }
    put("db 0\n");
    text("unknown_error", dos::unknown_reason);
    if (std::fclose(out) != 0 || failed) {
        std::perror(argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
