"""Reference counts and memory hold steady over many calls, errors included."""

import gc
import sys
import tracemalloc

import pytest

import tepsal

DATA = bytes(range(256)) * 40
TEXT = tepsal.encode(DATA)
DAMAGED = TEXT[:10] + b"~" + TEXT[11:]
CALLS = 10_000


def every_path(data, text):
    tepsal.encode(data)
    tepsal.encode(memoryview(data)[3:], crlf=True)
    tepsal.decode(text)
    tepsal.decode(text.decode())
    for bad in (DAMAGED, TEXT[:100]):
        try:
            tepsal.decode(bad)
        except tepsal.Error as e:
            assert e.data
    for bad in (memoryview(data)[::2], 5, "é"):
        try:
            tepsal.decode(bad)
        except (TypeError, ValueError):
            pass
    e = tepsal.Encoder(crlf=True)
    e.update(data)
    e.update(bytearray(data[:7]))
    e.finish()
    try:
        e.update(data)
    except ValueError:
        pass
    d = tepsal.Decoder()
    d.update(text + b"after")
    d.unused_data, d.computed, d.received, d.eof
    d.finish()
    d = tepsal.Decoder()
    d.update(DAMAGED)
    try:
        d.finish()
    except tepsal.ChecksumError:
        pass


@pytest.mark.time_limit(120)
def test_steady_over_many_calls():
    for _ in range(200):  # warm caches and free lists
        every_path(DATA, TEXT)
    gc.collect()
    refs = (sys.getrefcount(DATA), sys.getrefcount(TEXT), sys.getrefcount(tepsal.ChecksumError))
    objects = len(gc.get_objects())
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(CALLS):
            every_path(DATA, TEXT)
        gc.collect()
        after = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    assert (sys.getrefcount(DATA), sys.getrefcount(TEXT),
            sys.getrefcount(tepsal.ChecksumError)) == refs
    assert len(gc.get_objects()) - objects < 100
    # One leaked output per call would be 10,000 times some KiB.
    assert after - before < 64 * 1024, after - before
