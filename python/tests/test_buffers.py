"""Every bytes-like object the calls take, and the refusals."""

import array
import ctypes
import mmap

import pytest

import tepsal

DATA = bytes(range(256)) * 3
TEXT = tepsal.encode(DATA)
# Text past the checksum group is not read: padded to whole words for the
# types of four-byte items.
PADDED = TEXT + b"\n" * (-len(TEXT) % 4)


def as_mmap(b):
    m = mmap.mmap(-1, len(b))
    m.write(b)
    return m


ACCEPTED = [
    ("bytes", bytes),
    ("bytearray", bytearray),
    ("memoryview", memoryview),
    ("memoryview slice", lambda b: memoryview(b"xx" + b + b"yy")[2:-2]),
    ("array B", lambda b: array.array("B", b)),
    ("array I", lambda b: array.array("I", b[: len(b) // 4 * 4]) if len(b) % 4 == 0 else None),
    ("mmap", as_mmap),
    ("ctypes array", lambda b: (ctypes.c_ubyte * len(b)).from_buffer_copy(b)),
    ("2-d contiguous memoryview", lambda b: memoryview(b).cast("B", (len(b) // 4, 4))),
]


def convert(make, b):
    obj = make(b)
    if obj is None:
        pytest.skip("length does not fit this type")
    return obj


@pytest.mark.parametrize("make", [m for _, m in ACCEPTED], ids=[n for n, _ in ACCEPTED])
def test_accepted(make):
    assert tepsal.encode(convert(make, DATA)) == TEXT
    assert tepsal.decode(convert(make, PADDED)) == DATA
    e = tepsal.Encoder()
    assert e.update(convert(make, DATA)) + e.finish() == TEXT
    d = tepsal.Decoder()
    assert d.update(convert(make, PADDED)) + d.finish() == DATA


def test_str_is_text_only():
    assert tepsal.decode(TEXT.decode("ascii")) == DATA
    d = tepsal.Decoder()
    assert d.update(TEXT.decode("ascii")) == DATA
    for bad in ["ABC5\n\n é\n", "\u20ac", "ABC5\n\n \"K@\n\udcff"]:
        with pytest.raises(ValueError, match="ASCII"):
            tepsal.decode(bad)
        with pytest.raises(ValueError, match="ASCII"):
            tepsal.Decoder().update(bad)


STRIDED = memoryview(bytes(range(200)))[::2]


@pytest.mark.parametrize(
    "call",
    [
        tepsal.encode,
        tepsal.decode,
        lambda x: tepsal.Encoder().update(x),
        lambda x: tepsal.Decoder().update(x),
    ],
    ids=["encode", "decode", "Encoder.update", "Decoder.update"],
)
@pytest.mark.parametrize(
    "bad, expected",
    [
        (STRIDED, "contiguous"),
        (None, "bytes-like"),
        (42, "bytes-like"),
        ([1, 2, 3], "bytes-like"),
        (object(), "bytes-like"),
    ],
    ids=["strided memoryview", "None", "int", "list", "object"],
)
def test_refused(call, bad, expected):
    with pytest.raises(TypeError, match=expected):
        call(bad)


def test_str_is_no_data():
    with pytest.raises(TypeError, match="bytes-like"):
        tepsal.encode("abc")
    with pytest.raises(TypeError, match="bytes-like"):
        tepsal.Encoder().update("abc")


def test_arguments():
    with pytest.raises(TypeError):
        tepsal.encode(b"x", True)  # crlf only by name
    with pytest.raises(TypeError):
        tepsal.encode()
    with pytest.raises(TypeError):
        tepsal.encode(b"x", crlf=1, other=2)
    with pytest.raises(TypeError):
        tepsal.Encoder(True)
    with pytest.raises(TypeError):
        tepsal.Decoder(crlf=True)
    with pytest.raises(TypeError):
        tepsal.decode(b"x", b"y")
    # crlf is any truth value, as a flag is.
    assert tepsal.encode(b"x", crlf=1) == tepsal.encode(b"x", crlf=True)
    assert tepsal.encode(b"x", crlf=[]) == tepsal.encode(b"x")


def test_input_resized_after_call_is_unharmed():
    # The bytearray is held only during a call; afterwards it may change.
    b = bytearray(DATA)
    e = tepsal.Encoder()
    first = e.update(b)
    b.extend(b"more")
    b[:] = b""
    assert first + e.finish() == TEXT
