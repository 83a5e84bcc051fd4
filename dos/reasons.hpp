// DOS's own words for its error codes, for every DOS edition of the programs.
#pragma once

namespace dos {

struct reason_text {
    int code; // as DOS returns it in AX
    const char* text;
};

inline constexpr reason_text reason_texts[] = {
    {1, "Invalid function"},     {2, "File not found"},       {3, "Path not found"},
    {4, "Too many open files"},  {5, "Access denied"},        {6, "Invalid handle"},
    {8, "Insufficient memory"},  {12, "Invalid access code"}, {15, "Invalid drive"},
    {19, "Write protect error"}, {20, "Unknown unit"},        {21, "Drive not ready"},
    {22, "Unknown command"},     {23, "Data error (CRC)"},    {25, "Seek error"},
    {26, "Unknown media type"},  {27, "Sector not found"},    {28, "Printer out of paper"},
    {29, "Write fault"},         {30, "Read fault"},          {31, "General failure"},
    {32, "Sharing violation"},   {33, "Lock violation"},      {39, "Insufficient disk space"},
    {83, "Fail on INT 24"},
};

} // namespace dos
