/* tepsal._tepsal: the six-bit text codec for Python, on libtepsal's public
 * interface. Whole buffers (encode, decode), the incremental Encoder and
 * Decoder, and the errors a damaged or truncated text raises. The file
 * object, tepsal.open, is Python code in the package around this module.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include <stdio.h>
#include <string.h>

#include <tepsal.h>

#include "text_shape.h"

/* From this input size on a conversion runs without the GIL: below it,
   taking and giving back the lock costs more than other threads gain. */
#define GIL_FREE_FROM ((Py_ssize_t)64 * 1024)

// Strong references, set once by PyInit__tepsal and kept for the life of the process. raise_ending
// picks one of the two subclasses; tepsal_error serves here only as their base class, so that one
// except clause can catch both.
static PyObject* tepsal_error;
static PyObject* checksum_error;
static PyObject* truncated_error;

/* Input: any contiguous buffer, and for the decoding side a str of ASCII
   only, whose characters are its bytes. */
static int get_input(PyObject* obj, Py_buffer* view, int allow_str) {
    // A str is taken only when the caller passes allow_str, as the two decoding paths do.
    // Otherwise it drops to the buffer test below, which a str does not pass, and ends in a
    // TypeError.
    if (allow_str && PyUnicode_Check(obj)) {
        // The representation has to be settled before the ASCII, data and length macros may look
        // at the string.
        if (PyUnicode_READY(obj) != 0) return -1;
        if (!PyUnicode_IS_ASCII(obj)) {
            PyErr_SetString(PyExc_ValueError,
                            "string argument should contain only ASCII characters");
            return -1;
        }
        // The view takes its own reference to the str and is marked read-only, so callers release
        // it with PyBuffer_Release just like a view from an exporter.
        return PyBuffer_FillInfo(
            view, obj, PyUnicode_DATA(obj), PyUnicode_GET_LENGTH(obj), 1, PyBUF_SIMPLE);
    }
    if (PyObject_CheckBuffer(obj)) {
        /* Strides asked for, so that only a buffer that cannot be had at all
           fails here, and then with the exporter's own error (a released
           memoryview, say), as bytes() reports it. */
        if (PyObject_GetBuffer(obj, view, PyBUF_FULL_RO) != 0) return -1;
        // A view such as memoryview(b)[::2] is granted by its exporter but has gaps, and the codec
        // walks plain memory from buf for len bytes. It is given back here before the TypeError is
        // set, so a failing call leaves nothing for the caller to release.
        if (PyBuffer_IsContiguous(view, 'C')) return 0;
        PyBuffer_Release(view);
        PyErr_Format(PyExc_TypeError,
                     "a contiguous bytes-like object is required, not '%.100s'",
                     Py_TYPE(obj)->tp_name);
    } else {
        PyErr_Format(PyExc_TypeError,
                     "a bytes-like object%s is required, not '%.100s'",
                     allow_str ? " or an ASCII str" : "",
                     Py_TYPE(obj)->tp_name);
    }
    return -1;
}

/* A writable buffer for the _update_into calls, of at least `need` bytes, apart
   from the input. */
static int get_output(PyObject* obj, Py_buffer* view, const Py_buffer* in, size_t need) {
    // No strides are asked for, so the exporter must offer one contiguous writable block or fail
    // with its own error. On success the caller owns the view; on each failure below it has been
    // released already.
    if (PyObject_GetBuffer(obj, view, PyBUF_WRITABLE) != 0) return -1;
    const char* out = view->buf;
    const char* src = in->buf;
    // The size is checked against the worst case for this input, not against what the call will
    // really write, because the library is given no output size to stop at.
    if ((size_t)view->len < need) {
        PyErr_Format(
            PyExc_ValueError, "the output buffer holds %zd bytes, not %zu", view->len, need);
    } else if (out < src + in->len && src < out + view->len) {
        PyErr_SetString(PyExc_ValueError, "the output buffer overlaps the input");
    } else {
        return 0;
    }
    PyBuffer_Release(view);
    return -1;
}

/* A bytes object of `len` bytes to write into; the size comes from one of
   the library's bounds, which saturates at SIZE_MAX. */
static PyObject* new_output(size_t len) {
    // Without this test a saturated SIZE_MAX would turn into -1 in the cast below. The bytes of
    // the new object are uninitialized, so the caller must fill it and cut it to the written
    // length before Python code sees it.
    if (len > (size_t)PY_SSIZE_T_MAX) return PyErr_NoMemory();
    return PyBytes_FromStringAndSize(NULL, (Py_ssize_t)len);
}

// Cuts a fresh output object to the `len` bytes really written. It takes over the caller's
// reference: on failure the resize has already freed the object and set MemoryError, so the caller
// must go on with the returned pointer only. The object must not be shared yet, since resizing a
// bytes object is allowed only while it has a single reference.
static PyObject* shrink(PyObject* out, size_t len) {
    if ((size_t)PyBytes_GET_SIZE(out) != len && _PyBytes_Resize(&out, (Py_ssize_t)len) != 0)
        return NULL;
    return out;
}

/* The codec's calls, without the GIL from GIL_FREE_FROM bytes or characters
   of input on, so that other threads run meanwhile. */
static size_t encode_buffer(const Py_buffer* in, char* dst, unsigned flags) {
    // An input of 65535 bytes is converted with the GIL held, one of 65536 without it.
    if (in->len < GIL_FREE_FROM) return tepsal_encode_buffer(in->buf, (size_t)in->len, dst, flags);
    // Until the thread state is restored no Python object may be touched or created. The held view
    // keeps the input memory in place meanwhile, and both pointers were worked out before the GIL
    // was given up.
    PyThreadState* saved = PyEval_SaveThread();
    const size_t written = tepsal_encode_buffer(in->buf, (size_t)in->len, dst, flags);
    PyEval_RestoreThread(saved);
    return written;
}

// The same for a running encoder. Here other threads can reach the same object while the GIL is
// gone, so the caller must be between enter() and leave(), which keep them off the state `s`.
static size_t encode_piece(tepsal_state* s, const Py_buffer* in, char* dst) {
    if (in->len < GIL_FREE_FROM) return tepsal_encode(s, in->buf, (size_t)in->len, dst);
    PyThreadState* saved = PyEval_SaveThread();
    const size_t written = tepsal_encode(s, in->buf, (size_t)in->len, dst);
    PyEval_RestoreThread(saved);
    return written;
}

// The decoding counterpart, under the same condition for a shared state. The result is the
// decoder's status; the characters taken and the bytes produced come back through `used` and
// `written`.
static int
decode_piece(tepsal_state* s, const Py_buffer* in, void* dst, size_t* used, size_t* written) {
    if (in->len < GIL_FREE_FROM)
        return tepsal_decode(s, in->buf, (size_t)in->len, dst, used, written);
    PyThreadState* saved = PyEval_SaveThread();
    const int status = tepsal_decode(s, in->buf, (size_t)in->len, dst, used, written);
    PyEval_RestoreThread(saved);
    return status;
}

/* Raises ChecksumError or TruncatedError for a decoder's final status,
   carrying the bytes of this call, the sum of all decoded bytes and the
   received sum (None when the checksum group never came). */
static PyObject* raise_ending(int status, PyObject* data, uint32_t computed, uint32_t received) {
    // The longer message is the mismatch line: with two sums of eight hex digits it comes to 59
    // characters, so it fits with its terminating zero.
    char text[96];
    PyObject* type;
    if (status == TEPSAL_MISMATCH) {
        /* The line tepsal itself prints for a damaged text. */
        snprintf(text,
                 sizeof text,
                 "Checksums don't match.  Mine: %lX   Received: %lX",
                 (unsigned long)computed,
                 (unsigned long)received);
        // Any status other than TEPSAL_MISMATCH counts as a truncated text, so callers must come
        // here only after ruling out TEPSAL_OK.
        type = checksum_error;
    } else {
        snprintf(text, sizeof text, "the six-bit text ends before its checksum");
        type = truncated_error;
    }
    // The instance is built before it is raised, because the attributes have to be attached to it
    // first. `data` stays the caller's reference; setting the attribute takes another one.
    PyObject* error = PyObject_CallFunction(type, "s", text);
    if (error == NULL) return NULL;
    PyObject* computed_obj = PyLong_FromUnsignedLong(computed);
    PyObject* received_obj =
        status == TEPSAL_MISMATCH ? PyLong_FromUnsignedLong(received) : Py_NewRef(Py_None);
    // The chain stops at the first step that fails. That step has set its own exception, which
    // then reaches the caller in place of the checksum error. In either case an exception is
    // pending when the function returns NULL.
    if (computed_obj != NULL && received_obj != NULL &&
        PyObject_SetAttrString(error, "data", data) == 0 &&
        PyObject_SetAttrString(error, "computed", computed_obj) == 0 &&
        PyObject_SetAttrString(error, "received", received_obj) == 0)
        PyErr_SetObject(type, error);
    Py_XDECREF(computed_obj);
    Py_XDECREF(received_obj);
    Py_DECREF(error);
    return NULL;
}

/* ---- whole buffers ---- */

PyDoc_STRVAR(encode_doc,
             "encode(data, /, *, crlf=False)\n--\n\n"
             "Return the six-bit text of data, a contiguous bytes-like object, as bytes:\n"
             "four characters for every three bytes, 64 to a line, then an empty line\n"
             "and the group that carries the 24-bit checksum. With crlf=True every\n"
             "line ends in CR LF instead of LF.");

// Sizes the result exactly in advance, unlike the incremental Encoder, which allocates a bound and
// shrinks. That works because the whole input is at hand and the text length follows from its
// length and the flags.
static PyObject* tepsal_encode_py(PyObject* module, PyObject* args, PyObject* kwargs) {
    (void)module;
    // The empty name makes the data positional-only, and the $ in the format makes crlf
    // keyword-only. The p code takes any object by its truth value.
    static char* keywords[] = {"", "crlf", NULL};
    PyObject* obj;
    int crlf = 0;
    Py_buffer in;
    // get_input runs only if the arguments parsed, and neither failure leaves a view behind, so a
    // plain return is enough here. From the next line on, each way out has to release `in`.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$p:encode", keywords, &obj, &crlf) ||
        get_input(obj, &in, 0) != 0)
        return NULL;
    const unsigned flags = crlf ? TEPSAL_CRLF : 0u;
    const uint64_t length = tepsal_text_length((uint64_t)in.len, flags);
    // The length is compared as a 64-bit number before it is narrowed: where size_t has 32 bits,
    // the cast alone could turn a huge length into a small one and the allocation would be too
    // short for the text.
    PyObject* out =
        length > (uint64_t)PY_SSIZE_T_MAX ? PyErr_NoMemory() : new_output((size_t)length);
    if (out == NULL) {
        PyBuffer_Release(&in);
        return NULL;
    }
    const size_t written = encode_buffer(&in, PyBytes_AS_STRING(out), flags);
    PyBuffer_Release(&in);
    // The object was allocated at the announced length with uninitialized contents and is not
    // shrunk, so a shorter text would leave bytes in the result that nobody wrote.
    if (written != length) {
        Py_DECREF(out);
        PyErr_SetString(PyExc_SystemError, "libtepsal wrote another length than it announced");
        return NULL;
    }
    return out;
}

/* Decodes the text on a fresh or running state into a new bytes object;
 *used tells the characters taken, the rest lying past the checksum group. */
static PyObject*
decode_into_bytes(tepsal_state* s, const Py_buffer* in, size_t* used, int* status) {
    // When this allocation fails, *used and *status stay unset, so a caller must test the returned
    // pointer before reading them.
    PyObject* out = new_output(tepsal_decode_bound((size_t)in->len));
    if (out == NULL) return NULL;
    size_t written = 0;
    *status = decode_piece(s, in, PyBytes_AS_STRING(out), used, &written);
    // May return NULL as well, with MemoryError set, although the state has by then moved past the
    // text.
    return shrink(out, written);
}

PyDoc_STRVAR(decode_doc,
             "decode(text, /)\n--\n\n"
             "Return the bytes that the six-bit text carries. text is a contiguous\n"
             "bytes-like object or a str of ASCII characters only. Carriage returns\n"
             "are dropped, and nothing after the checksum group is read.\n\n"
             "Raises ChecksumError when the checksums differ and TruncatedError when\n"
             "the text ends before its checksum group; either carries the decoded\n"
             "bytes as .data, their sum as .computed and the received sum as .received.");

// Runs a decoder on the stack through its whole life: init, one piece, final. The state is local
// to this call, so it needs no lock even when decode_piece gives up the GIL.
static PyObject* tepsal_decode_py(PyObject* module, PyObject* obj) {
    (void)module;
    Py_buffer in;
    if (get_input(obj, &in, 1) != 0) return NULL;
    tepsal_state s;
    tepsal_decode_init(&s, 0);
    size_t used;
    int status;
    // `used` is not looked at afterwards: characters behind the checksum group are dropped
    // silently here, whereas a Decoder collects them in unused_data.
    PyObject* out = decode_into_bytes(&s, &in, &used, &status);
    PyBuffer_Release(&in);
    if (out == NULL) return NULL;
    // Replaces the status of the piece. Only the final call settles how the text ended, since a
    // piece that merely stops early is no error for a decoder that may still get more.
    status = tepsal_decode_final(&s);
    if (status == TEPSAL_OK) return out;
    // The decoded bytes travel on the exception as .data, so a damaged text still yields what
    // could be read. The error holds its own reference, hence the release of `out` below.
    raise_ending(status, out, tepsal_sum(&s), tepsal_received_sum(&s));
    Py_DECREF(out);
    return NULL;
}

/* ---- the incremental objects ---- */

/* One conversion's state, used by one thread at a time: a call that finds
   another thread inside waits for it without holding the GIL. */
typedef struct {
    PyObject_HEAD tepsal_state state;
    // Guards state, finished, status and unused_data. The GIL is not enough for that, because long
    // conversions run without it. The lock is not recursive: code between enter() and leave() must
    // not call enter() on the same object again.
    PyThread_type_lock lock;
    // Set by finish(), even by one that raises a checksum error. From then on update() and
    // finish() raise ValueError, while the Decoder's attributes can still be read.
    int finished;
    /* Decoder: TEPSAL_MORE until the checksum group is in, then its result. */
    int status;
    // Owned bytes object that starts out empty and grows in keep_unused. Only the Decoder adds to
    // it.
    PyObject* unused_data;
} codec_object;

// Tries the lock without waiting first, so the usual uncontended call never gives up the GIL. If
// another thread is inside, the GIL must go before the blocking wait: that thread may be in
// PyEval_RestoreThread, needing the GIL before it can reach leave(), and waiting with the GIL held
// would deadlock both.
static void enter(codec_object* self) {
    if (!PyThread_acquire_lock(self->lock, 0)) {
        PyThreadState* saved = PyEval_SaveThread();
        PyThread_acquire_lock(self->lock, 1);
        PyEval_RestoreThread(saved);
    }
}

// Called with the GIL held again. Each path that went through enter() must come here, error paths
// included, or the next call on the object waits forever.
static void leave(codec_object* self) {
    PyThread_release_lock(self->lock);
}

// Makes the part both types share; encoder_new and decoder_new then initialize the library state,
// which must happen before the object is returned to Python.
static codec_object* new_codec(PyTypeObject* type) {
    // tp_alloc hands out zeroed memory, so `finished` is 0 and both pointers are NULL from the
    // start. codec_dealloc relies on that when a step below fails and drops a half-built object.
    codec_object* self = (codec_object*)type->tp_alloc(type, 0);
    if (self == NULL) return NULL;
    self->lock = PyThread_allocate_lock();
    if (self->lock == NULL) {
        Py_DECREF(self);
        PyErr_SetString(PyExc_MemoryError, "cannot allocate a lock");
        return NULL;
    }
    self->status = TEPSAL_MORE;
    self->unused_data = PyBytes_FromStringAndSize(NULL, 0);
    if (self->unused_data == NULL) {
        Py_DECREF(self);
        return NULL;
    }
    return self;
}

// Takes no lock: with the last reference gone no call can still be inside, as a running method's
// caller holds a reference to the object.
static void codec_dealloc(codec_object* self) {
    if (self->lock != NULL) PyThread_free_lock(self->lock);
    Py_XDECREF(self->unused_data);
    Py_TYPE(self)->tp_free((PyObject*)self);
}

// Must be called between enter() and leave(). Tested before the lock is taken, the flag could be
// out of date once a wait for another thread's finish() is over.
static int refuse_if_finished(codec_object* self, const char* call) {
    if (!self->finished) return 0;
    PyErr_Format(PyExc_ValueError, "%s() after finish()", call);
    return -1;
}

// METH_FASTCALL methods get a bare array and a count that the interpreter does not check, so this
// has to run before args[0] and args[1] are read. It returns 1 for success, the reverse of
// refuse_if_finished.
static int two_arguments(Py_ssize_t n) {
    if (n == 2) return 1;
    PyErr_Format(PyExc_TypeError, "_update_into() takes 2 arguments (%zd given)", n);
    return 0;
}

/* Encoder */

PyDoc_STRVAR(encoder_doc,
             "Encoder(*, crlf=False)\n--\n\n"
             "Encodes a stream a piece at a time, as zlib.compressobj compresses:\n"
             "update() returns the text of every group its bytes complete, finish()\n"
             "the rest with the checksum group. The text is the same, to the byte,\n"
             "however the bytes are split. With crlf=True lines end in CR LF.");

static PyObject* encoder_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"crlf", NULL};
    int crlf = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$p:Encoder", keywords, &crlf)) return NULL;
    // crlf is fixed for the life of the encoder, since the flags are passed only at this
    // initialization.
    codec_object* self = new_codec(type);
    if (self != NULL) tepsal_encode_init(&self->state, crlf ? TEPSAL_CRLF : 0u);
    return (PyObject*)self;
}

PyDoc_STRVAR(encoder_update_doc,
             "update($self, data, /)\n--\n\n"
             "Encode data, a contiguous bytes-like object; return the text of the\n"
             "groups it completes. Up to two bytes wait for the next call.");

/* update(), into a new bytes object, and _update_into(), into `into`. */
static PyObject* encoder_run(codec_object* self, PyObject* data, PyObject* into) {
    // Both views are taken before the lock and released after it, so their error paths need no
    // leave(). `out` is filled only when `into` is given, and the release at the end tests the
    // same condition.
    Py_buffer in, out;
    if (get_input(data, &in, 0) != 0) return NULL;
    // The bound depends on the input length alone, not on bytes waiting in the state, so it can be
    // worked out before the lock is held.
    const size_t bound = tepsal_encode_bound((size_t)in.len);
    if (into != NULL && get_output(into, &out, &in, bound) != 0) {
        PyBuffer_Release(&in);
        return NULL;
    }
    enter(self);
    PyObject* result = NULL;
    // The output object is allocated only once the encoder is known to be open, and before the
    // state moves. If that allocation fails, nothing has been encoded and the same data can be
    // passed again.
    if (refuse_if_finished(self, "update") == 0) {
        if (into != NULL) {
            // Here the result is the number of characters written. The rest of `into` beyond that
            // count is not part of the text.
            result = PyLong_FromSize_t(encode_piece(&self->state, &in, out.buf));
        } else if ((result = new_output(bound)) != NULL) {
            result = shrink(result, encode_piece(&self->state, &in, PyBytes_AS_STRING(result)));
        }
    }
    leave(self);
    if (into != NULL) PyBuffer_Release(&out);
    PyBuffer_Release(&in);
    return result;
}

static PyObject* encoder_update(codec_object* self, PyObject* data) {
    return encoder_run(self, data, NULL);
}

PyDoc_STRVAR(encoder_update_into_doc,
             "_update_into($self, data, out, /)\n--\n\n"
             "As update(), into the writable buffer out, which holds at least the\n"
             "library's bound for len(data); returns the characters written. For\n"
             "TepsalFile, whose buffer is used again for every piece.");

// The second argument is never NULL when it comes from Python, and that is what switches
// encoder_run from returning new bytes to filling a buffer.
static PyObject* encoder_update_into(codec_object* self, PyObject* const* args, Py_ssize_t n) {
    if (!two_arguments(n)) return NULL;
    return encoder_run(self, args[0], args[1]);
}

PyDoc_STRVAR(encoder_finish_doc,
             "finish($self, /)\n--\n\n"
             "Return the end of the text: the last short group, the empty line and the\n"
             "checksum group. The encoder takes nothing after it.");

static PyObject* encoder_finish(codec_object* self, PyObject* unused) {
    (void)unused;
    enter(self);
    PyObject* out = NULL;
    // The order matters: space is obtained before the state is finalized, so a MemoryError at this
    // point leaves the encoder open and finish() can be called once more.
    if (refuse_if_finished(self, "finish") == 0 && (out = new_output(TEPSAL_FINAL_MAX)) != NULL) {
        out = shrink(out, tepsal_encode_final(&self->state, PyBytes_AS_STRING(out)));
        self->finished = 1;
    }
    leave(self);
    return out;
}

// The cast through void (*)(void) is the customary way to store a function with a third parameter
// as a PyCFunction without a warning about mismatched types; METH_FASTCALL makes the interpreter
// call it with its real signature.
static PyMethodDef encoder_methods[] = {
    {"update", (PyCFunction)encoder_update, METH_O, encoder_update_doc},
    {"finish", (PyCFunction)encoder_finish, METH_NOARGS, encoder_finish_doc},
    {"_update_into",
     (PyCFunction)(void (*)(void))encoder_update_into,
     METH_FASTCALL,
     encoder_update_into_doc},
    {NULL, NULL, 0, NULL},
};

// Without Py_TPFLAGS_BASETYPE the type cannot be subclassed. Slots not named here, tp_alloc and
// tp_free among them, are inherited when PyType_Ready runs, so that call must come before the
// first instance.
static PyTypeObject encoder_type = {
    // The macro ends in its own comma, which clang-format cannot know.
    // clang-format off
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "tepsal.Encoder",
    // clang-format on
    .tp_basicsize = sizeof(codec_object),
    .tp_dealloc = (destructor)codec_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = encoder_doc,
    .tp_methods = encoder_methods,
    .tp_new = encoder_new,
};

/* Decoder */

PyDoc_STRVAR(decoder_doc,
             "Decoder()\n--\n\n"
             "Decodes a six-bit text a piece at a time, as zlib.decompressobj\n"
             "decompresses: update() returns the bytes of every group its text\n"
             "completes, finish() says how the text ended. What follows the checksum\n"
             "group is kept in unused_data and never decoded.");

static PyObject* decoder_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // With an empty keyword list and an empty format, any argument is refused with a TypeError.
    static char* keywords[] = {NULL};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, ":Decoder", keywords)) return NULL;
    codec_object* self = new_codec(type);
    if (self != NULL) tepsal_decode_init(&self->state, 0);
    return (PyObject*)self;
}

/* Appends text past the checksum group to unused_data. */
static int keep_unused(codec_object* self, const char* text, size_t len) {
    // The common case, a text that ends exactly with its checksum group, needs no new object.
    if (len == 0) return 0;
    PyObject* more = PyBytes_FromStringAndSize(text, (Py_ssize_t)len);
    if (more == NULL) return -1;
    // Uses up the reference to `more`. A bytes object that the unused_data attribute handed out
    // earlier keeps its value, since a shared object is not extended in place.
    PyBytes_ConcatAndDel(&self->unused_data, more);
    return self->unused_data == NULL ? -1 : 0;
}

PyDoc_STRVAR(decoder_update_doc,
             "update($self, text, /)\n--\n\n"
             "Decode text, a contiguous bytes-like object or an ASCII str; return the\n"
             "bytes of the groups it completes. Once the checksum group is in, eof is\n"
             "true and the rest of text, and of every later call, goes to unused_data.");

/* update(), into a new bytes object, and _update_into(), into `into`. Text
   past the checksum group goes to unused_data. */
static PyObject* decoder_run(codec_object* self, PyObject* text, PyObject* into) {
    Py_buffer in, out;
    if (get_input(text, &in, 1) != 0) return NULL;
    const size_t bound = tepsal_decode_bound((size_t)in.len);
    if (into != NULL && get_output(into, &out, &in, bound) != 0) {
        PyBuffer_Release(&in);
        return NULL;
    }
    enter(self);
    PyObject* result = NULL;
    if (refuse_if_finished(self, "update") == 0) {
        // The zeros count when nothing is decoded. Say the checksum group ends at character 90 of
        // a 100-character piece: used is 90 and 10 characters are kept. A next piece of 20 skips
        // the decoder, used stays 0, and all 20 are appended, which makes 30.
        size_t used = 0, written = 0;
        // Read once before decoding, because the call below may change status. The library is not
        // called again after the checksum group is in.
        const int more = self->status == TEPSAL_MORE;
        if (into != NULL) {
            if (more) self->status = decode_piece(&self->state, &in, out.buf, &used, &written);
            // When the text was already complete this gives 0, matching the empty bytes object
            // that update() returns in the same case.
            result = PyLong_FromSize_t(written);
        } else if (!more) {
            result = PyBytes_FromStringAndSize(NULL, 0);
        } else if ((result = new_output(bound)) != NULL) {
            self->status =
                decode_piece(&self->state, &in, PyBytes_AS_STRING(result), &used, &written);
            result = shrink(result, written);
        }
        // result is tested first: if it is NULL an exception is already pending and nothing more
        // may be done on top of it. If keeping the surplus fails, the result is dropped so that
        // the caller sees the exception.
        if (result != NULL && self->status != TEPSAL_MORE &&
            keep_unused(self, (const char*)in.buf + used, (size_t)in.len - used) != 0)
            Py_CLEAR(result);
    }
    leave(self);
    if (into != NULL) PyBuffer_Release(&out);
    PyBuffer_Release(&in);
    return result;
}

static PyObject* decoder_update(codec_object* self, PyObject* text) {
    return decoder_run(self, text, NULL);
}

PyDoc_STRVAR(decoder_update_into_doc,
             "_update_into($self, text, out, /)\n--\n\n"
             "As update(), into the writable buffer out, which holds at least the\n"
             "library's bound for len(text); returns the bytes written.");

static PyObject* decoder_update_into(codec_object* self, PyObject* const* args, Py_ssize_t n) {
    if (!two_arguments(n)) return NULL;
    return decoder_run(self, args[0], args[1]);
}

PyDoc_STRVAR(decoder_finish_doc,
             "finish($self, /)\n--\n\n"
             "End the text. Returns b'' when the checksums matched (every byte has\n"
             "come from update() already). Raises ChecksumError when they differ and\n"
             "TruncatedError when the checksum group never came; the error's .data is\n"
             "b'', since update() returned the bytes. The decoder takes nothing after it.");

static PyObject* decoder_finish(codec_object* self, PyObject* unused) {
    (void)unused;
    enter(self);
    PyObject* out = NULL;
    // The empty bytes object has two uses: it is the return value after matching checksums, and
    // the error's .data otherwise. It is made before `finished` is set, so a failure here leaves
    // the decoder open.
    if (refuse_if_finished(self, "finish") == 0 && (out = PyBytes_FromStringAndSize(NULL, 0))) {
        self->finished = 1;
        // Kept in a local variable on purpose: self->status still tells whether the checksum group
        // came. After a truncated text eof therefore stays False and received stays None.
        const int status = tepsal_decode_final(&self->state);
        if (status != TEPSAL_OK) {
            raise_ending(status, out, tepsal_sum(&self->state), tepsal_received_sum(&self->state));
            Py_CLEAR(out);
        }
    }
    leave(self);
    return out;
}

// Even this single int is read under the lock, as another thread may be in decode_piece without
// the GIL. Reading the attribute then waits until that piece is done.
static PyObject* decoder_eof(codec_object* self, void* closure) {
    (void)closure;
    enter(self);
    const int eof = self->status != TEPSAL_MORE;
    leave(self);
    return PyBool_FromLong(eof);
}

static PyObject* decoder_unused_data(codec_object* self, void* closure) {
    (void)closure;
    enter(self);
    // The reference is taken before leave(), because a later update() may put another object in
    // this field and release this one.
    PyObject* data = Py_NewRef(self->unused_data);
    leave(self);
    return data;
}

static PyObject* decoder_computed(codec_object* self, void* closure) {
    (void)closure;
    enter(self);
    // The number is copied out under the lock; the Python int is made after it, when the state is
    // no longer needed.
    const uint32_t sum = tepsal_sum(&self->state);
    leave(self);
    return PyLong_FromUnsignedLong(sum);
}

static PyObject* decoder_received(codec_object* self, void* closure) {
    (void)closure;
    enter(self);
    // Both values are read in one stay inside the lock, so they belong together. The flag is
    // needed since the number alone could not tell a received sum of 0 from a group that has not
    // arrived.
    const int in = self->status != TEPSAL_MORE;
    const uint32_t sum = tepsal_received_sum(&self->state);
    leave(self);
    return in ? PyLong_FromUnsignedLong(sum) : Py_NewRef(Py_None);
}

// The NULL setters make the attributes read-only: assigning to one raises AttributeError.
static PyGetSetDef decoder_getset[] = {
    {"eof", (getter)decoder_eof, NULL, "True once the checksum group is in.", NULL},
    {"unused_data",
     (getter)decoder_unused_data,
     NULL,
     "The text that came after the checksum group, not decoded.",
     NULL},
    {"computed", (getter)decoder_computed, NULL, "The checksum of the bytes decoded so far.", NULL},
    {"received",
     (getter)decoder_received,
     NULL,
     "The checksum the text carries, or None before its group is in.",
     NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyMethodDef decoder_methods[] = {
    {"update", (PyCFunction)decoder_update, METH_O, decoder_update_doc},
    {"finish", (PyCFunction)decoder_finish, METH_NOARGS, decoder_finish_doc},
    {"_update_into",
     (PyCFunction)(void (*)(void))decoder_update_into,
     METH_FASTCALL,
     decoder_update_into_doc},
    {NULL, NULL, 0, NULL},
};

// Built on the same codec_object and deallocator as the Encoder; the methods, the attributes and
// the initialization in decoder_new make the difference.
static PyTypeObject decoder_type = {
    // The macro ends in its own comma, which clang-format cannot know.
    // clang-format off
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "tepsal.Decoder",
    // clang-format on
    .tp_basicsize = sizeof(codec_object),
    .tp_dealloc = (destructor)codec_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = decoder_doc,
    .tp_methods = decoder_methods,
    .tp_getset = decoder_getset,
    .tp_new = decoder_new,
};

/* _TextShape: what python -m tepsal's decoding has read, to tell, as the
   program does, an input that plainly never was six-bit text. */

typedef struct {
    // Has no lock, unlike codec_object: its methods keep the GIL while they work on `room`, so
    // they cannot overlap.
    PyObject_HEAD text_shape_room room;
} shape_object;

static PyObject* shape_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {NULL};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, ":_TextShape", keywords)) return NULL;
    shape_object* self = (shape_object*)type->tp_alloc(type, 0);
    if (self != NULL) text_shape_start(&self->room);
    return (PyObject*)self;
}

static PyObject* shape_look_at(shape_object* self, PyObject* text) {
    Py_buffer view;
    // A str is not accepted here, though the Decoder takes one; the caller has to hand over the
    // text as bytes.
    if (get_input(text, &view, 0) != 0) return NULL;
    text_shape_look_at(&self->room, view.buf, (size_t)view.len);
    PyBuffer_Release(&view);
    Py_RETURN_NONE;
}

static PyObject* shape_judge(shape_object* self, PyObject* unused) {
    (void)unused;
    // Only reports on what look_at() has taken in so far, as one of the codes listed in the method
    // table below.
    return PyLong_FromLong(text_shape_judge(&self->room));
}

static PyMethodDef shape_methods[] = {
    {"look_at",
     (PyCFunction)shape_look_at,
     METH_O,
     "Takes in the next characters of the text handed to the decoder."},
    {"judge",
     (PyCFunction)shape_judge,
     METH_NOARGS,
     "0 while it may be six-bit text, 1 for characters outside the alphabet,\n"
     "2 for no line of a text line's shape."},
    {NULL, NULL, 0, NULL},
};

// tp_dealloc is left out, so the inherited one frees the object.
static PyTypeObject shape_type = {
    // clang-format off
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "tepsal._TextShape",
    // clang-format on
    .tp_basicsize = sizeof(shape_object),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "What a decoding has read, to tell an input that plainly is not six-bit text.",
    .tp_methods = shape_methods,
    .tp_new = shape_new,
};

static PyObject* bound_of(PyObject* arg, size_t (*bound)(size_t)) {
    // A failed conversion gives -1 with an exception set, and an argument of -1 gives -1 without
    // one. PyErr_Occurred tells them apart, so a TypeError or OverflowError is passed on and only
    // a real negative number gets the ValueError.
    const Py_ssize_t n = PyLong_AsSsize_t(arg);
    if (n < 0) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "a length is not negative");
        return NULL;
    }
    return PyLong_FromSize_t(bound((size_t)n));
}

// Lets Python code size the buffer for _update_into(): encoder_run demands at least this same
// bound for the length of the data, so a buffer made for the largest piece also serves the smaller
// ones.
static PyObject* encode_bound_py(PyObject* module, PyObject* arg) {
    (void)module;
    return bound_of(arg, tepsal_encode_bound);
}

static PyObject* decode_bound_py(PyObject* module, PyObject* arg) {
    (void)module;
    return bound_of(arg, tepsal_decode_bound);
}

/* ---- the module ---- */

static PyMethodDef module_methods[] = {
    {"encode",
     (PyCFunction)(void (*)(void))tepsal_encode_py,
     METH_VARARGS | METH_KEYWORDS,
     encode_doc},
    {"decode", (PyCFunction)tepsal_decode_py, METH_O, decode_doc},
    {"_encode_bound",
     (PyCFunction)encode_bound_py,
     METH_O,
     "The most text one Encoder update gives for n bytes."},
    {"_decode_bound",
     (PyCFunction)decode_bound_py,
     METH_O,
     "The most bytes one Decoder update gives for n characters."},
    {NULL, NULL, 0, NULL},
};

// m_size of -1 says that the module keeps its state in globals, here the three error classes and
// the static types, and so does not support being loaded separately into sub-interpreters.
static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    .m_name = "tepsal._tepsal",
    .m_doc = "The six-bit text codec on libtepsal; use it through the tepsal package.",
    .m_size = -1,
    .m_methods = module_methods,
};

/* An error class with the attributes every instance carries, as class
   defaults for one raised by hand. */
static PyObject* add_error(PyObject* module, const char* name, const char* doc, PyObject* base) {
    // The qualified name is only needed while the class is created. The longest one in use,
    // tepsal.TruncatedError, has 21 characters.
    char full[64];
    snprintf(full, sizeof full, "tepsal.%s", name);
    // The y code turns the empty C string into b'', so .data is bytes by default too. raise_ending
    // sets attributes of the same names on the instance, which hide these defaults.
    PyObject* dict = Py_BuildValue("{s:y,s:i,s:O}", "data", "", "computed", 0, "received", Py_None);
    if (dict == NULL) return NULL;
    PyObject* type = PyErr_NewExceptionWithDoc(full, doc, base, dict);
    Py_DECREF(dict);
    // PyModule_AddObjectRef takes a reference of its own, so the one returned here belongs to the
    // static variable. The class thus stays alive even if Python code deletes the name from the
    // module.
    if (type == NULL || PyModule_AddObjectRef(module, name, type) != 0) {
        Py_XDECREF(type);
        return NULL;
    }
    return type;
}

PyMODINIT_FUNC PyInit__tepsal(void) {
    // Fills in the inherited slots and the method and attribute tables; the types must not be used
    // or published before this.
    if (PyType_Ready(&encoder_type) < 0 || PyType_Ready(&decoder_type) < 0 ||
        PyType_Ready(&shape_type) < 0)
        return NULL;
    PyObject* module = PyModule_Create(&module_def);
    if (module == NULL) return NULL;
    // The steps run in order and stop at the first failure, with one cleanup for all. Error has to
    // come first, because the two other classes are built on it; through it they are ValueErrors
    // as well, so an except ValueError also catches a damaged or truncated text.
    if ((tepsal_error = add_error(
             module, "Error", "A six-bit text that does not decode cleanly.", PyExc_ValueError)) ==
            NULL ||
        (checksum_error = add_error(module,
                                    "ChecksumError",
                                    "The checksum of the decoded bytes differs from the one "
                                    "the text carries.",
                                    tepsal_error)) == NULL ||
        (truncated_error = add_error(module,
                                     "TruncatedError",
                                     "The six-bit text ends before its checksum group.",
                                     tepsal_error)) == NULL ||
        PyModule_AddObjectRef(module, "Encoder", (PyObject*)&encoder_type) != 0 ||
        PyModule_AddObjectRef(module, "Decoder", (PyObject*)&decoder_type) != 0 ||
        PyModule_AddObjectRef(module, "_TextShape", (PyObject*)&shape_type) != 0 ||
        PyModule_AddStringConstant(module, "library_version", tepsal_version()) != 0 ||
        PyModule_AddIntConstant(module, "GIL_FREE_FROM", (long)GIL_FREE_FROM) != 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
