// Names in the reason lines, quoted as ls and rm quote them for a shell.
#include "messages.hpp"
#include "process.hpp"
#include "text_shape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string quoted(const std::string& name) {
    std::FILE* f = scratch_file();
    print_quoted_name(f, name.c_str());
    std::fflush(f);
    std::rewind(f);
    std::string q;
    for (int c; (c = std::getc(f)) != EOF;) q.push_back(static_cast<char>(c));
    std::fclose(f);
    return q;
}

TEST(QuotedName, TakesOneLineAndShowsNoControlCharacter) {
    struct {
        std::string name, shown;
    } const cases[] = {
        {"plain.txt", "'plain.txt'"},
        {"", "''"},
        {"a b", "'a b'"},
        {"a\\b", "'a\\b'"},
        {"$HOME*", "'$HOME*'"},
        // A single quote alone: double quotes, where nothing else is special.
        {"a'b", "\"a'b\""},
        {"it's a @,+%", "\"it's a @,+%\""},
        {"#a'", "\"#a'\""},
        {"a#'", "'a#'\\'''"},
        {"a'$b", "'a'\\''$b'"},
        {"a\"b'", "'a\"b'\\'''"},
        // Control characters as $'...', runs of them in one.
        {"a\nb", "'a'$'\\n''b'"},
        {"a\n\nb", "'a'$'\\n\\n''b'"},
        {"a\x1b[31mb", "'a'$'\\033''[31mb'"},
        {"\t'", "''$'\\t'\\'''"},
        {"'\t", "''\\'''$'\\t'"},
        {"\x7f\x01\a\b\v\f\r", "''$'\\177\\001\\a\\b\\v\\f\\r'"},
        // UTF-8 stays as it is where it is a printable character, and no more.
        {"Gr\xc3\xb6\xc3\x9f"
         "e'",
         "\"Gr\xc3\xb6\xc3\x9f"
         "e'\""},
        {"\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"},
        {"\xff", "''$'\\377'"},
        {"\xc2\x85", "''$'\\302\\205'"},                // U+0085, a C1 control
        {"x\xe2\x80\xa8y", "'x'$'\\342\\200\\250''y'"}, // U+2028, a line separator
        {"\xed\xa0\x80", "''$'\\355\\240\\200'"},       // a surrogate
        {"\xe0\x80\x80", "''$'\\340\\200\\200'"},       // an overlong form
        {"\xc3", "''$'\\303'"},                         // cut short by the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quoted(c.name), c.shown);
    }
}

text_shape::verdict judged(const std::string& text, std::size_t piece) {
    text_shape shape;
    for (std::size_t at = 0; at < text.size(); at += piece)
        shape.look_at(text.data() + at, std::min(piece, text.size() - at));
    return shape.judge();
}

std::string shaped_lines(std::size_t n) {
    std::string lines;
    for (std::size_t i = 0; i < n; ++i) lines += std::string(64, 'A') + "\n";
    return lines;
}

TEST(TextShape, ReadInAnyPiecesTellsTheSame) {
    // Lines and their characters carried across the pieces the reads return.
    const std::string line(64, 'A');
    struct {
        std::string text;
        text_shape::verdict verdict;
    } const cases[] = {
        {line + "\n" + line + "\n\n    ", text_shape::may_be_text},
        {line + "\r\n" + line + "\r\n", text_shape::may_be_text},
        {std::string(130, 'A'), text_shape::no_shaped_line},
        {line + "AAAA\n" + line + "AAAA\n", text_shape::no_shaped_line},
        {std::string(129, 'A'), text_shape::may_be_text},            // too little to tell
        {std::string(200, 'A') + "\nABCD", text_shape::may_be_text}, // the last line counts
        {"ABCa\n\n    ", text_shape::foreign_characters},
        {line + "a\n" + line + "\n" + line + "\n", text_shape::may_be_text},
        // Past the sample, nothing counts.
        {shaped_lines(1008) + std::string(text_shape::sample - 1008 * 65, ' ') +
             std::string(5000, 'a'),
         text_shape::may_be_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        for (const std::size_t piece :
             {c.text.size() + 1, std::size_t{1}, std::size_t{3}, std::size_t{65}})
            EXPECT_EQ(judged(c.text, piece), c.verdict) << piece;
    }
}

} // namespace
