/* A C99 program against the installed library: the header, the version, both
 * directions in one call and streamed in uneven pieces, and the decoder's
 * three endings. Built with pkg-config and linked to the shared library, and
 * through CMake to the static one. Exits 1 on the first check that fails. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tepsal.h>

#define SIZE 10000

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "consumer: %s\n", what);
        failures++;
    }
}

/* Pieces of 0, 1, 2, ... 17 bytes or characters, then again: every cut
 * inside a group, a line end and a CR LF comes up somewhere. */
static size_t piece(size_t i) {
    return i % 18;
}

int main(void) {
    static const char abc_text[] = "ABC5\n\n \"K@\n";
    static const char abc_crlf[] = "ABC5\r\n\r\n \"K@\r\n";
    static unsigned char data[SIZE + 1];
    static unsigned char back[SIZE + 64];
    char version[32], *text, *streamed;
    size_t length, at, n, i, used, written, total;
    unsigned long seed = 1;
    tepsal_state s;
    int status;

    sprintf(version, "%d.%d.%d", TEPSAL_VERSION_MAJOR, TEPSAL_VERSION_MINOR, TEPSAL_VERSION_PATCH);
    check(strcmp(tepsal_version(), version) == 0, "the library's version is not the header's");

    /* The worked example, both line ends. */
    {
        char out[32];
        check(tepsal_checksum(0, "abc", 3) == 0x2AB, "the checksum of abc is not 2AB");
        check(tepsal_checksum(tepsal_checksum(0, "a", 1), "bc", 2) == 0x2AB,
              "the checksum does not continue");
        check(tepsal_text_length(3, 0) == 11 && tepsal_text_length(3, TEPSAL_CRLF) == 14,
              "wrong text length for three bytes");
        check(tepsal_encode_buffer("abc", 3, out, 0) == 11 && memcmp(out, abc_text, 11) == 0,
              "abc does not encode as ABC5");
        check(tepsal_encode_buffer("abc", 3, out, TEPSAL_CRLF) == 14 &&
                  memcmp(out, abc_crlf, 14) == 0,
              "abc does not encode with CR LF");
    }

    for (i = 0; i < SIZE; i++) {
        seed = seed * 1103515245ul + 12345ul;
        data[i] = (unsigned char)(seed >> 16);
    }
    length = (size_t)tepsal_text_length(SIZE, TEPSAL_CRLF);
    text = malloc(length + 16);
    streamed = malloc(length + tepsal_encode_bound(17) + TEPSAL_FINAL_MAX);
    if (text == NULL || streamed == NULL) {
        fputs("consumer: out of memory\n", stderr);
        return 1;
    }
    check(tepsal_encode_buffer(data, SIZE, text, TEPSAL_CRLF) == length,
          "the text is not as long as tepsal_text_length says");

    /* Encoding in pieces gives the text of one call. */
    tepsal_encode_init(&s, TEPSAL_CRLF);
    total = 0;
    for (at = 0, i = 0; at < SIZE; at += n, i++) {
        n = piece(i) < SIZE - at ? piece(i) : SIZE - at;
        total += tepsal_encode(&s, data + at, n, streamed + total);
    }
    total += tepsal_encode_final(&s, streamed + total);
    check(total == length && memcmp(streamed, text, length) == 0,
          "encoding in pieces differs from one call");
    check(tepsal_sum(&s) == tepsal_checksum(0, data, SIZE), "the encoder's sum is wrong");

    /* Decoding in pieces, with bytes after the text that must not be taken. */
    memcpy(text + length, "\032junk", 5);
    tepsal_decode_init(&s, 0);
    total = 0;
    status = TEPSAL_MORE;
    for (at = 0, i = 0; at < length + 5 && status == TEPSAL_MORE; at += used, i++) {
        n = piece(i) < length + 5 - at ? piece(i) : length + 5 - at;
        status = tepsal_decode(&s, text + at, n, back + total, &used, &written);
        check(written <= tepsal_decode_bound(n), "a decode call wrote past its bound");
        check(used <= n, "a decode call took more than it was given");
        total += written;
        if (status == TEPSAL_MORE && used != n) {
            check(0, "a decode call left characters before the checksum group");
            break;
        }
    }
    check(status == TEPSAL_OK && tepsal_decode_final(&s) == TEPSAL_OK,
          "decoding in pieces did not end in TEPSAL_OK");
    /* Just past the checksum group: its CR LF is not taken. */
    check(at == length - 2, "the decoder did not stop just past the checksum group");
    check(total == SIZE && memcmp(back, data, SIZE) == 0, "the bytes did not come back");
    check(tepsal_sum(&s) == tepsal_received_sum(&s), "matching sums differ");
    status = tepsal_decode(&s, "ABC5", 4, back, &used, &written);
    check(status == TEPSAL_OK && used == 0 && written == 0, "a call after the end took input");

    /* A checksum group of four spaces: a mismatch, and every byte kept. */
    check(tepsal_decode_buffer("ABC5\n\n    \n", 11, back, &written) == TEPSAL_MISMATCH &&
              written == 3 && memcmp(back, "abc", 3) == 0,
          "a wrong checksum group is not a mismatch");
    tepsal_decode_init(&s, TEPSAL_SCALAR);
    tepsal_decode(&s, "ABC5\r\n\r\n    \r\n", 15, back, &used, &written);
    check(tepsal_decode_final(&s) == TEPSAL_MISMATCH && tepsal_sum(&s) == 0x2AB &&
              tepsal_received_sum(&s) == 0,
          "the sums of a mismatch are not 2AB and 0");

    /* Cut inside the second group: the first group's bytes only. */
    check(tepsal_decode_buffer("ABC5AB", 6, back, &written) == TEPSAL_TRUNCATED && written == 3 &&
              memcmp(back, "abc", 3) == 0,
          "a cut text is not truncated after its whole groups");

    free(text);
    free(streamed);
    if (failures == 0) puts("consumer: all checks passed");
    return failures == 0 ? 0 : 1;
}
