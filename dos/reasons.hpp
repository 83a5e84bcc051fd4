// DOS's own words for its error codes, and the few C ones the shared code
// uses: strerror() on DOS, and the texts of the 8086 editions (dos/8086).
#pragma once

#include "dos.hpp"

#include <cerrno>

namespace dos {

struct reason {
    int code;
    const char* text;
};
inline constexpr reason reasons[] = {
    {error_base + 1, "Invalid function"},    {error_base + 2, "File not found"},
    {error_base + 3, "Path not found"},      {error_base + 4, "Too many open files"},
    {error_base + 5, "Access denied"},       {error_base + 6, "Invalid handle"},
    {error_base + 8, "Insufficient memory"}, {error_base + 12, "Invalid access code"},
    {error_base + 15, "Invalid drive"},      {error_base + 19, "Write protect error"},
    {error_base + 20, "Unknown unit"},       {error_base + 21, "Drive not ready"},
    {error_base + 22, "Unknown command"},    {error_base + 23, "Data error (CRC)"},
    {error_base + 25, "Seek error"},         {error_base + 26, "Unknown media type"},
    {error_base + 27, "Sector not found"},   {error_base + 28, "Printer out of paper"},
    {error_base + 29, "Write fault"},        {error_base + 30, "Read fault"},
    {error_base + 31, "General failure"},    {error_base + 32, "Sharing violation"},
    {error_base + 33, "Lock violation"},     {disk_full, "Insufficient disk space"},
    {error_base + 83, "Fail on INT 24"},     {EISDIR, "Is a directory"},
    {ENOSPC, "Insufficient disk space"},
};
inline constexpr char unknown_reason[] = "Unknown error";

} // namespace dos
