// What a decoding has read of its text, to tell a text damaged on its way,
// which is still six-bit text and only its checksum tells, from a file that
// plainly never was one. It only ever adds a line to a failure.
#pragma once

#include <cstddef>
#include <cstdint>

class text_shape {
  public:
    // The first characters read are enough to tell; the rest cost nothing.
    static constexpr std::uint64_t sample = 64 * 1024;

    void look_at(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n && seen < sample; ++i, ++seen) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '\r') continue; // the decoder drops it wherever it is
            if (c == '\n') {
                end_line();
                continue;
            }
            // Ctrl-Z ends a text file on DOS, whatever came before it.
            const bool in_alphabet = c >= 0x20 && c <= 0x60;
            if (!in_alphabet && c != 0x1A) ++foreign;
            line_clean = line_clean && in_alphabet;
            ++line;
        }
    }

    enum verdict { may_be_text, foreign_characters, no_shaped_line };
    // Plainly no six-bit text: characters outside the alphabet at least once
    // in every line's worth (64) of what was read, or, in two lines' worth
    // or more, not one line of 4 to 64 characters of the alphabet that a
    // multiple of 4 long. A cut or a lost character leaves lines of that
    // shape, and a rare changed one no such count.
    verdict judge() const {
        if (foreign > 0 && foreign * 64 >= seen) return foreign_characters;
        if (seen >= 2 * 65 && !shaped && !shaped_now()) return no_shaped_line;
        return may_be_text;
    }

  private:
    bool shaped_now() const { return line_clean && line >= 4 && line <= 64 && line % 4 == 0; }
    void end_line() {
        shaped = shaped || shaped_now();
        line = 0;
        line_clean = true;
    }
    std::uint64_t seen = 0;
    std::uint64_t foreign = 0;
    std::uint64_t line = 0; // the characters of the line read so far
    bool line_clean = true; // all of them in the alphabet
    bool shaped = false;    // a line ended that has a text line's shape
};
