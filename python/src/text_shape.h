/* The converter's own rule for a decoding's input that plainly is not six-bit
 * text (converter/text_shape.hpp), made callable from the module's C: the
 * program and python -m tepsal tell it alike.
 */
#ifndef TEPSAL_PY_TEXT_SHAPE_H
#define TEPSAL_PY_TEXT_SHAPE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room for the C++ object, which C only carries. */
typedef struct {
    uint64_t words[6];
} text_shape_room;

/* What text_shape_judge() returns, as the C++ verdicts. */
enum { SHAPE_MAY_BE_TEXT, SHAPE_FOREIGN_CHARACTERS, SHAPE_NO_SHAPED_LINE };

void text_shape_start(text_shape_room* room);
void text_shape_look_at(text_shape_room* room, const char* text, size_t n);
int text_shape_judge(const text_shape_room* room);

#ifdef __cplusplus
}
#endif

#endif
