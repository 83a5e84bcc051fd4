"""Every bytes-like object the calls take, and the refusals."""

import array
import ctypes
import mmap
import re

import pytest

import tepsal
from tepsal._tepsal import _TextShape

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
        lambda x: _TextShape().look_at(x),
    ],
    ids=["encode", "decode", "Encoder.update", "Decoder.update", "_TextShape.look_at"],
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
    with pytest.raises(TypeError, match="bytes-like"):
        _TextShape().look_at("abc")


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
    with pytest.raises(TypeError):
        _TextShape(b"x")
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


CALLS = [
    ("encode", tepsal.encode),
    ("decode", tepsal.decode),
    ("Encoder.update", lambda x: tepsal.Encoder().update(x)),
    ("Decoder.update", lambda x: tepsal.Decoder().update(x)),
    ("_TextShape.look_at", lambda x: _TextShape().look_at(x)),
]


def released_view():
    m = memoryview(b"abc")
    m.release()
    return m


def closed_mmap():
    m = mmap.mmap(-1, 4096)
    m.close()
    return m


@pytest.mark.parametrize("call", [c for _, c in CALLS], ids=[n for n, _ in CALLS])
@pytest.mark.parametrize("make", [released_view, closed_mmap], ids=["released view", "closed mmap"])
def test_failed_export_keeps_the_exporters_error(call, make):
    # As bytes() and zlib report it, not as a wrong type.
    with pytest.raises(Exception) as expected:
        bytes(make())
    with pytest.raises(type(expected.value), match=re.escape(str(expected.value))):
        call(make())


@pytest.mark.parametrize("bound", [tepsal._encode_bound, tepsal._decode_bound])
def test_bounds_refuse_what_is_no_length(bound):
    assert bound(0) >= 0 and bound(3000) >= bound(0)
    for bad in (-1, -(1 << 40)):
        with pytest.raises(ValueError, match="negative"):
            bound(bad)
    with pytest.raises(OverflowError):
        bound(-(1 << 70))
    with pytest.raises(TypeError):
        bound(1.0)


def update_into(kind, data, out):
    return (tepsal.Encoder() if kind == "Encoder" else tepsal.Decoder())._update_into(data, out)


@pytest.mark.parametrize("kind", ["Encoder", "Decoder"])
def test_output_may_not_overlap_the_input(kind):
    n = 3000
    bound = (tepsal._encode_bound if kind == "Encoder" else tepsal._decode_bound)(n)
    size = n + bound + 100
    text = tepsal.encode(bytes(size))  # text for the decoder, bytes for the encoder alike
    one = bytearray(text[:size])
    view = memoryview(one)
    # (input, output): slices of one buffer that share bytes without being one
    # object or starting at one place, and neighbours that share none.
    overlapping = [
        (view[:n], view[n - 1 : n - 1 + bound]),
        (view[100 : 100 + n], view[:bound]),
        (view[:n], view[n // 2 : n // 2 + bound]),
        (view[:n], view[:bound]),
        (view[10 : 10 + n], view[10 - 1 : 10 - 1 + bound + 50]),
    ]
    for data, out in overlapping:
        before = bytes(one)
        with pytest.raises(ValueError, match="overlaps"):
            update_into(kind, data, out)
        assert bytes(one) == before
    for data, out in [(view[:n], view[n : n + bound]), (view[bound : bound + n], view[:bound])]:
        expected = update_into(kind, bytes(data), bytearray(bound))
        assert update_into(kind, data, out) == expected
