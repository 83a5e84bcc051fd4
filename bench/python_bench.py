#!/usr/bin/python3
"""The Python module's speed beside the C library, binascii and the tepsal program.

    bench/python_bench.py [BUILD_DIR] [MIB] [ROUNDS]

BUILD_DIR (default build) holds the CMake build: its tepsal program and its
shared libtepsal, which this process loads through ctypes, so the module and
the library it carries run in the same process on the same bytes. The
module is the one `import tepsal` finds (install it, or set PYTHONPATH to a
build of python/). Every figure is the median of ROUNDS (default 7)
alternating rounds, in seconds, for MIB (default 256) MiB of random data.

In memory:
- the C library's whole-buffer calls, writing into one buffer used again
  each round, and into a buffer just allocated (as a new bytes object is);
- tepsal.encode and tepsal.decode;
- an Encoder and a Decoder fed 1 MiB at a time;
- binascii.b2a_base64 and a2b_base64.
File to file (each output removed, and the page cache written back, before
every run): `tepsal -s` and `-b`, and tepsal.open streaming with
shutil.copyfileobj in pieces of 1 MiB.
"""

import binascii
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import tepsal

PIECE = 1 << 20


def load_library(build):
    lib = ctypes.CDLL(os.path.join(build, "converter", "lib", "libtepsal.so"))
    lib.tepsal_encode_buffer.restype = ctypes.c_size_t
    lib.tepsal_encode_buffer.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p,
                                         ctypes.c_uint]
    lib.tepsal_decode_buffer.restype = ctypes.c_int
    lib.tepsal_decode_buffer.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p,
                                         ctypes.POINTER(ctypes.c_size_t)]
    lib.tepsal_text_length.restype = ctypes.c_uint64
    lib.tepsal_text_length.argtypes = [ctypes.c_uint64, ctypes.c_uint]
    lib.tepsal_decode_bound.restype = ctypes.c_size_t
    lib.tepsal_decode_bound.argtypes = [ctypes.c_size_t]
    return lib


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    program = os.path.join(build, "tepsal")
    lib = load_library(build)
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    libc.free.argtypes = [ctypes.c_void_p]

    n = mib << 20
    data = os.urandom(n)
    text = tepsal.encode(data)
    assert len(text) == lib.tepsal_text_length(n, 0)
    reused_text = ctypes.create_string_buffer(len(text))
    reused_bytes = ctypes.create_string_buffer(lib.tepsal_decode_bound(len(text)))
    written = ctypes.c_size_t()

    def c_encode_reused():
        assert lib.tepsal_encode_buffer(data, n, reused_text, 0) == len(text)

    def c_encode_fresh():
        p = libc.malloc(len(text))
        assert lib.tepsal_encode_buffer(data, n, p, 0) == len(text)
        libc.free(p)

    def c_decode_reused():
        assert lib.tepsal_decode_buffer(text, len(text), reused_bytes, written) == 1

    def c_decode_fresh():
        p = libc.malloc(lib.tepsal_decode_bound(len(text)))
        assert lib.tepsal_decode_buffer(text, len(text), p, written) == 1
        libc.free(p)

    def py_encode():
        tepsal.encode(data)

    def py_decode():
        tepsal.decode(text)

    view, text_view = memoryview(data), memoryview(text)

    def py_encoder():
        e = tepsal.Encoder()
        for i in range(0, n, PIECE):
            e.update(view[i : i + PIECE])
        e.finish()

    def py_decoder():
        d = tepsal.Decoder()
        for i in range(0, len(text), PIECE):
            d.update(text_view[i : i + PIECE])
        d.finish()

    def base64_encode():
        binascii.b2a_base64(data, newline=False)

    b64 = binascii.b2a_base64(data, newline=False)

    def base64_decode():
        binascii.a2b_base64(b64)

    work = tempfile.mkdtemp(prefix="tepsal-python-bench-")
    src, txt, out = (os.path.join(work, f) for f in ("data", "data.txt", "out"))
    with open(src, "wb") as f:
        f.write(data)
    with open(txt, "wb") as f:
        f.write(text)

    def fresh_output():
        if os.path.exists(out):
            os.remove(out)
        os.sync()

    def cli_encode():
        subprocess.run([program, "-s", src, out], check=True)

    def cli_decode():
        subprocess.run([program, "-b", txt, out], check=True)

    def open_encode():
        with open(src, "rb") as fi, tepsal.open(out, "wb") as fo:
            shutil.copyfileobj(fi, fo, PIECE)

    def open_decode():
        with tepsal.open(txt, "rb") as fi, open(out, "wb") as fo:
            shutil.copyfileobj(fi, fo, PIECE)

    memory = [c_encode_reused, c_encode_fresh, py_encode, py_encoder, base64_encode,
              c_decode_reused, c_decode_fresh, py_decode, py_decoder, base64_decode]
    files = [cli_encode, open_encode, cli_decode, open_decode]
    times = {f.__name__: [] for f in memory + files}
    try:
        for _ in range(rounds):
            for f in memory:
                start = time.perf_counter()
                f()
                times[f.__name__].append(time.perf_counter() - start)
            for f in files:
                fresh_output()
                start = time.perf_counter()
                f()
                times[f.__name__].append(time.perf_counter() - start)
        with open(out, "rb") as f:
            assert f.read() == data, "the last decoding gave other bytes"
    finally:
        shutil.rmtree(work)

    med = {k: statistics.median(v) for k, v in times.items()}
    print(f"{mib} MiB of random data, median of {rounds} rounds, seconds "
          f"(tepsal {tepsal.__version__}, Python {sys.version.split()[0]})")
    rows = [
        ("C library, encode into a buffer used again", "c_encode_reused"),
        ("C library, encode into a new buffer", "c_encode_fresh"),
        ("tepsal.encode", "py_encode"),
        ("tepsal.Encoder, 1 MiB a call", "py_encoder"),
        ("binascii.b2a_base64", "base64_encode"),
        ("C library, decode into a buffer used again", "c_decode_reused"),
        ("C library, decode into a new buffer", "c_decode_fresh"),
        ("tepsal.decode", "py_decode"),
        ("tepsal.Decoder, 1 MiB a call", "py_decoder"),
        ("binascii.a2b_base64", "base64_decode"),
        ("tepsal -s, file to file", "cli_encode"),
        ("tepsal.open 'wb', file to file", "open_encode"),
        ("tepsal -b, file to file", "cli_decode"),
        ("tepsal.open 'rb', file to file", "open_decode"),
    ]
    for label, key in rows:
        print(f"  {label:46} {med[key]:8.4f}")
    print("ratios:")
    for label, a, b in [
        ("tepsal.encode / C into a new buffer", "py_encode", "c_encode_fresh"),
        ("tepsal.encode / C into a buffer used again", "py_encode", "c_encode_reused"),
        ("tepsal.Encoder / C into a buffer used again", "py_encoder", "c_encode_reused"),
        ("tepsal.decode / C into a new buffer", "py_decode", "c_decode_fresh"),
        ("tepsal.decode / C into a buffer used again", "py_decode", "c_decode_reused"),
        ("tepsal.Decoder / C into a buffer used again", "py_decoder", "c_decode_reused"),
        ("b2a_base64 / tepsal.encode", "base64_encode", "py_encode"),
        ("a2b_base64 / tepsal.decode", "base64_decode", "py_decode"),
        ("speed of tepsal.open 'wb' / tepsal -s", "cli_encode", "open_encode"),
        ("speed of tepsal.open 'rb' / tepsal -b", "cli_decode", "open_decode"),
    ]:
        print(f"  {label:46} {med[a] / med[b]:8.2f}")


if __name__ == "__main__":
    main()
