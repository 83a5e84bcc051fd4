// Writes kolmaro's texts as nasm data for the 8086 edition (kolmaro.asm), so
// that every edition shows what patcher/messages.* says. Runs on the build
// machine:  kolmaro_texts OUT.inc
// Each text becomes a null-terminated string with its newlines as CR LF, a
// list its lines joined; a printf format is cut at each %d or %s into the
// pieces NAME_0, NAME_1... that the program shows around its own values.
#include "messages.hpp"
#include "reasons.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string dos_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string lines_of(const char* const* list) {
    std::string text;
    for (; *list != nullptr; ++list) text += std::string(*list) + '\n';
    return text;
}

// One string as db lines: printable characters quoted, the rest as numbers.
void emit(std::FILE* out, const std::string& label, const std::string& text) {
    std::fprintf(out, "%s:\n", label.c_str());
    std::string line;
    bool quoted = false;
    auto flush = [&] {
        if (quoted) line += '\'';
        quoted = false;
        if (!line.empty()) std::fprintf(out, "        db      %s\n", line.c_str());
        line.clear();
    };
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\'') {
            if (!quoted) line += line.empty() ? "'" : ",'";
            quoted = true;
            line += c;
        } else {
            if (quoted) line += '\'';
            quoted = false;
            line += (line.empty() ? "" : ",") + std::to_string(u);
        }
        if (line.size() > 70) flush();
    }
    if (quoted) line += '\'';
    quoted = false;
    line += line.empty() ? "0" : ",0";
    flush();
}

// A printf format in pieces; only %d and %s are used by these texts.
bool emit_format(std::FILE* out, const std::string& label, const std::string& format) {
    std::string piece;
    int n = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            piece += format[i];
            continue;
        }
        if (i + 1 >= format.size() || (format[i + 1] != 'd' && format[i + 1] != 's')) {
            std::fprintf(
                stderr, "kolmaro_texts: %s: a conversion other than %%d or %%s\n", label.c_str());
            return false;
        }
        ++i;
        emit(out, label + "_" + std::to_string(n++), dos_text(piece));
        piece.clear();
    }
    emit(out, label + "_" + std::to_string(n), dos_text(piece));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kolmaro_texts OUT.inc\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "kolmaro_texts: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::fputs("; kolmaro's texts, made from patcher/messages.* by kolmaro_texts.\n", out);
    emit(out, "t_banner", dos_text(lines_of(banner)));
    emit(out, "t_documentation", dos_text(lines_of(documentation)));
    emit(out, "t_help", dos_text(lines_of(help) + help_needs_8088 + '\n'));
    emit(out, "t_version", dos_text(version));
    emit(out, "t_needs_memory", dos_text(std::string(needs_memory) + '\n'));
    emit(out, "t_no_standard_stream", dos_text(no_standard_stream));
    emit(out, "t_read_error", dos_text(read_error));
    emit(out, "t_write_error", dos_text(write_error));
    emit(out, "t_name_prompt", dos_text(name_prompt));
    emit(out, "t_bad_file", dos_text(bad_file));
    emit(out, "t_no_name", dos_text(no_name));
    emit(out, "t_no_name_input_ended", dos_text(no_name_input_ended));
    emit(out, "t_name_too_long", dos_text(name_too_long));
    emit(out, "t_not_configured", dos_text(not_configured));
    emit(out, "t_not_modified", dos_text(not_modified));
    emit(out, "t_size_prompt", dos_text(size_prompt));
    emit(out, "t_size_retry", dos_text(size_retry));
    emit(out, "t_modified", dos_text(modified));
    emit(out, "t_no_size", dos_text(no_size));
    bool ok = emit_format(out, "t_cannot_open", cannot_open) &&
              emit_format(out, "t_present_size", present_size) &&
              emit_format(out, "t_read_failed", read_failed) &&
              emit_format(out, "t_close_failed", close_failed) &&
              emit_format(out, "t_write_failed", write_failed);
    // DOS's reasons by error code (a byte), ending in code 0.
    std::fputs("reasons:\n", out);
    for (std::size_t i = 0; i < std::size(dos::reasons); ++i) {
        const int code = dos::reasons[i].code - dos::error_base;
        if (code > 0 && code < 256)
            std::fprintf(out, "        db      %d\n        dw      t_reason_%zu\n", code, i);
    }
    std::fputs("        db      0\n", out);
    for (std::size_t i = 0; i < std::size(dos::reasons); ++i)
        if (dos::reasons[i].code > dos::error_base)
            emit(out, "t_reason_" + std::to_string(i), dos::reasons[i].text);
    emit(out, "t_unknown_reason", dos::unknown_reason);
    ok = std::fflush(out) == 0 && !std::ferror(out) && ok;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "kolmaro_texts: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
