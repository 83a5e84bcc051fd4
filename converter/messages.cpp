#include "messages.hpp"

#include <cstdarg>

namespace {

std::FILE* chosen = nullptr; // null: standard output

} // namespace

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
