/* The module's only memory besides its stack: the state of the conversion
 * being run and one chunk of input and of output. JavaScript runs one call
 * at a time, so every conversion shares them; each keeps its own copy of the
 * state between calls (see tepsal.js). */
#include <tepsal.h>

#ifndef TEPSAL_WEB_CHUNK
#define TEPSAL_WEB_CHUNK (64 * 1024)
#endif
/* Room for the text of a whole chunk with CR LF line ends and the tail;
 * tepsal.js checks it against the library's bounds when it loads. */
#define TEPSAL_WEB_OUT (TEPSAL_WEB_CHUNK * 2 + 1024)

static tepsal_state state;
static unsigned char in[TEPSAL_WEB_CHUNK];
static unsigned char out[TEPSAL_WEB_OUT];
static size_t counts[2]; /* tepsal_decode's *used and *written */

tepsal_state* tepsal_web_state(void) {
    return &state;
}
size_t tepsal_web_state_size(void) {
    return sizeof state;
}
unsigned char* tepsal_web_in(void) {
    return in;
}
size_t tepsal_web_in_size(void) {
    return sizeof in;
}
unsigned char* tepsal_web_out(void) {
    return out;
}
size_t tepsal_web_out_size(void) {
    return sizeof out;
}
size_t* tepsal_web_counts(void) {
    return counts;
}
size_t tepsal_web_final_max(void) {
    return TEPSAL_FINAL_MAX;
}
