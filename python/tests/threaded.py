"""Conversions on several threads at once, and one object shared by two. Run by
test_threads.py in a child interpreter: a deadlock that holds the GIL stops
the alarm of each test too, and only the child's time limit ends it."""

import random
import threading

import pytest

import tepsal

THREADS = 8


def run_all(target, n):
    errors = []

    def guarded(i):
        try:
            target(i)
        except BaseException as e:  # reported by the main thread
            errors.append(e)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]


@pytest.mark.time_limit(120)
def test_eight_threads_each_exact():
    inputs = [random.Random(i).randbytes(3 << 20) for i in range(THREADS)]
    texts = [tepsal.encode(d) for d in inputs]  # one at a time, as the reference
    results = [None] * THREADS

    def work(i):
        got = []
        for _ in range(3):
            text = tepsal.encode(inputs[i])
            e = tepsal.Encoder()
            streamed = b"".join(e.update(inputs[i][k : k + 100_003])
                                for k in range(0, len(inputs[i]), 100_003)) + e.finish()
            d = tepsal.Decoder()
            back = d.update(text) + d.finish()
            got.append((text, streamed, tepsal.decode(text), back))
        results[i] = got

    run_all(work, THREADS)
    for i in range(THREADS):
        for text, streamed, back, back_streamed in results[i]:
            assert text == streamed == texts[i]
            assert back == back_streamed == inputs[i]


@pytest.mark.time_limit(120)
def test_one_object_shared():
    # Pieces of whole lines, so every call gives the text of its own lines
    # whichever order the threads take: a call is never split by another.
    line = 48
    pieces = [bytes([i]) * (line * 2000) for i in range(THREADS)]
    e = tepsal.Encoder()
    outputs = []

    def encode_piece(i):
        for _ in range(20):
            outputs.append((i, e.update(pieces[i])))

    run_all(encode_piece, THREADS)
    tail = e.finish()
    expected = {i: tepsal.encode(pieces[i])[: len(pieces[i]) // 3 * 4 // 64 * 65]
                for i in range(THREADS)}
    assert len(outputs) == 20 * THREADS
    for i, text in outputs:
        assert text == expected[i]
    # The checksum is of all the bytes in the order the calls took them.
    d = tepsal.Decoder()
    for _, text in outputs:
        d.update(text)
    d.update(tail)
    assert d.eof and d.finish() == b""

    # A decoder shared the same way: the bytes of each call stay whole.
    text = tepsal.encode(b"".join(p for p in pieces))
    body = text[: text.index(b"\n\n") + 1]
    d = tepsal.Decoder()
    chunks = [body[k : k + 65 * 100] for k in range(0, len(body), 65 * 100)]
    got = [None] * len(chunks)

    def decode_chunks(i):
        for k in range(i, len(chunks), THREADS):
            got[k] = d.update(chunks[k])

    run_all(decode_chunks, THREADS)
    assert all(len(g) == 48 * 100 for g in got[:-1])
    assert sum(len(g) for g in got) == sum(len(p) for p in pieces)


CALLS = [
    ("encode", lambda b: tepsal.encode(b)),
    ("decode", lambda b: tepsal.decode(b)),
    ("Encoder.update", lambda b: tepsal.Encoder().update(b)),
    ("Decoder.update", lambda b: tepsal.Decoder().update(b)),
]


def seen_converting(call, size, seconds):
    """Whether this thread ever runs while another is inside `call` on a
    bytearray: only then is the array held and cannot grow. Without the GIL
    released inside the call, no other thread can run in there."""
    data = bytearray(b"ABC5" * (size // 4))
    stop = threading.Event()

    def convert():
        while not stop.is_set():
            try:
                call(data)
            except tepsal.Error:
                pass

    t = threading.Thread(target=convert)
    t.start()
    seen = False
    deadline = threading.Event()
    timer = threading.Timer(seconds, deadline.set)
    timer.start()
    try:
        while not seen and not deadline.is_set():
            try:
                data.append(0x41)
                del data[-1]
            except BufferError:
                seen = True
    finally:
        stop.set()
        timer.cancel()
        t.join()
    return seen


@pytest.mark.time_limit(60)
@pytest.mark.parametrize("call", [c for _, c in CALLS], ids=[n for n, _ in CALLS])
def test_large_conversions_release_the_gil(call):
    assert seen_converting(call, 4 << 20, 10)
    # Below 64 KiB a call keeps the GIL: releasing it would cost more.
    assert not seen_converting(call, 32 << 10, 0.3)
