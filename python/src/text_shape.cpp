// The C face of the converter's text_shape for the module's C.
#include "text_shape.h"

#include "text_shape.hpp"

#include <new>

// Keeps a C++ text_shape inside storage the C caller owns and forwards calls to it: start first,
// then look_at for the text, then judge. The build stops if the object outgrows that storage or
// the verdict numbers differ.
static_assert(sizeof(text_shape) <= sizeof(text_shape_room::words));
static_assert(alignof(text_shape) <= alignof(text_shape_room));
static_assert(static_cast<int>(text_shape::may_be_text) == SHAPE_MAY_BE_TEXT);
static_assert(static_cast<int>(text_shape::foreign_characters) == SHAPE_FOREIGN_CHARACTERS);
static_assert(static_cast<int>(text_shape::no_shaped_line) == SHAPE_NO_SHAPED_LINE);

namespace {

text_shape* in(text_shape_room* room) {
    // The array is declared as integers, so launder is needed to reach the object placement new
    // made there.
    return std::launder(reinterpret_cast<text_shape*>(room->words));
}

const text_shape* in(const text_shape_room* room) {
    return std::launder(reinterpret_cast<const text_shape*>(room->words));
}

} // namespace

void text_shape_start(text_shape_room* room) {
    // Constructs in place without allocating; starting again replaces the earlier state.
    new (room->words) text_shape{};
}

void text_shape_look_at(text_shape_room* room, const char* text, size_t n) {
    in(room)->look_at(text, n);
}

int text_shape_judge(const text_shape_room* room) {
    return in(room)->judge();
}
