"""tepsal.open: round trips on paths and file objects, where it leaves a
given file object, and how a damaged text ends the reading."""

import io
import os
import random
import shutil
import threading

import pytest

import tepsal

DATA = random.Random(7).randbytes(300_000)
TEXT = tepsal.encode(DATA)
AFTER = b"\x1a and what another reader takes next\n"


def test_round_trip_on_a_path(tmp_path, cli):
    path = tmp_path / "data.txt"
    with tepsal.open(path, "wb") as f:
        assert isinstance(f, io.BufferedIOBase)
        assert f.writable() and not f.readable() and not f.seekable()
        for i in range(0, len(DATA), 1001):
            assert f.write(DATA[i : i + 1001]) == len(DATA[i : i + 1001])
    assert f.closed
    assert path.read_bytes() == cli.encode(DATA)
    with tepsal.open(str(path)) as f:
        assert f.readable() and not f.writable()
        assert f.read(10) == DATA[:10]
        assert f.peek(1)[:5] == DATA[10:15]
        assert f.read1(5) == DATA[10:15]
        rest = bytearray(len(DATA))
        n = f.readinto(rest)
        assert n > 0
        assert DATA[15 : 15 + n] == rest[:n]
        assert f.read() == DATA[15 + n :]
        assert f.read() == b"" and f.read(1) == b""
    with tepsal.open(os.fsencode(path), "r") as f:
        assert b"".join(iter(lambda: f.read(4096), b"")) == DATA


@pytest.mark.time_limit(60)
def test_large_pieces_on_a_path(tmp_path):
    # Pieces of text large enough to be written, and read, on a thread of
    # their own, whole and in uneven slices of several MiB.
    big = random.Random(8).randbytes(5 << 20) + DATA
    path = tmp_path / "big.txt"
    with tepsal.open(path, "wb") as f:
        f.write(big[:3_000_001])
        f.flush()
        f.write(memoryview(big)[3_000_001:])
    assert path.read_bytes() == tepsal.encode(big)
    with tepsal.open(path) as f:
        assert f.read(1) == big[:1]
        assert f.read(4_000_000) == big[1:4_000_001]
        assert f.read() == big[4_000_001:]
    # Closed early, the reading thread stops too.
    for _ in range(20):
        with tepsal.open(path) as f:
            assert f.read(10) == big[:10]
    assert all(t.name != "tepsal read-ahead" for t in threading.enumerate())


@pytest.mark.time_limit(60)
def test_no_thread_to_be_had(tmp_path, monkeypatch):
    # Where no thread can be started, a file opened by path is read and
    # written on the caller's thread.
    def refuse(self):
        raise RuntimeError("can't start new thread")

    monkeypatch.setattr(threading.Thread, "start", refuse)
    big = random.Random(10).randbytes(5 << 20)
    path = tmp_path / "big.txt"
    with tepsal.open(path, "wb") as f:
        f.write(big)
        f.write(DATA)
    assert path.read_bytes() == tepsal.encode(big + DATA)
    with tepsal.open(path) as f:
        assert f.read(7) == big[:7]
        assert f.read() == big[7:] + DATA


def test_crlf_and_exclusive(tmp_path):
    path = tmp_path / "dos.txt"
    with tepsal.open(path, "xb", crlf=True) as f:
        f.write(memoryview(DATA)[:1000])
        f.write(bytearray(DATA[1000:2000]))
    assert path.read_bytes() == tepsal.encode(DATA[:2000], crlf=True)
    with pytest.raises(FileExistsError):
        tepsal.open(path, "x")
    with tepsal.open(path) as f:
        assert f.read() == DATA[:2000]


class Unseekable(io.RawIOBase):
    """A stream that cannot seek or peek, and says how far it was read."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def readable(self):
        return True

    def readinto(self, b):
        n = min(len(b), len(self.data) - self.pos)
        b[:n] = self.data[self.pos : self.pos + n]
        self.pos += n
        return n


def pipe_reader(data, buffering):
    r, w = os.pipe()

    def feed():
        with open(w, "wb") as f:
            f.write(data)

    t = threading.Thread(target=feed)
    t.start()
    return open(r, "rb", buffering=buffering), t


@pytest.mark.time_limit(60)
@pytest.mark.parametrize("kind", ["BytesIO", "file", "BufferedReader on a pipe", "unseekable"])
def test_file_object_left_after_checksum_group(kind, tmp_path):
    data = DATA if kind != "unseekable" else DATA[:20_000]  # that one goes six bytes at a time
    stream = tepsal.encode(data) + AFTER
    feeder = None
    if kind == "BytesIO":
        f = io.BytesIO(stream)
    elif kind == "file":
        (tmp_path / "t").write_bytes(stream)
        f = open(tmp_path / "t", "rb")
    elif kind == "BufferedReader on a pipe":
        f, feeder = pipe_reader(stream, 4096)
    else:
        f = Unseekable(stream)
    with f:
        with tepsal.open(f) as t:
            assert t.read() == data
        assert not f.closed  # not its file to close
        # The reader stopped just after the checksum group.
        assert f.read() == b"\n" + AFTER
    if feeder:
        feeder.join()


def test_writing_to_a_file_object(tmp_path):
    buf = io.BytesIO()
    buf.write(b"header\n")
    with tepsal.open(buf, "wb") as t:
        shutil.copyfileobj(io.BytesIO(DATA), t, 7777)
    assert not buf.closed
    assert buf.getvalue() == b"header\n" + TEXT
    # A raw file object may take less than it is given.
    class Slow(io.RawIOBase):
        def __init__(self):
            self.got = bytearray()

        def writable(self):
            return True

        def write(self, b):
            self.got += bytes(b[:100])
            return min(len(b), 100)

    slow = Slow()
    with tepsal.open(slow, "wb") as t:
        t.write(DATA[:5000])
    assert bytes(slow.got) == tepsal.encode(DATA[:5000])


@pytest.mark.parametrize("by", ["file object", "path"])
def test_damaged_text_raises_at_the_end(by, tmp_path):
    damaged = TEXT[:100] + b"~" + TEXT[101:]
    expected = tepsal.Decoder().update(damaged)

    def opened(text):
        if by == "file object":
            return tepsal.open(io.BytesIO(text))
        path = tmp_path / "text"
        path.write_bytes(text)
        return tepsal.open(path)

    # Sized reads: every byte comes out, then the read that would give b'' raises.
    with opened(damaged) as t:
        got = bytearray()
        with pytest.raises(tepsal.ChecksumError) as info:
            while True:
                piece = t.read(50_000)
                got += piece
        assert bytes(got) == expected
        assert info.value.data == b""
        assert t.read(1) == b""
    # A read of everything raises at once, with everything it read.
    with opened(damaged) as t:
        head = t.read(10)
        with pytest.raises(tepsal.ChecksumError) as info:
            t.read()
        assert head + info.value.data == expected
        assert str(info.value).startswith("Checksums don't match.  Mine: ")
    with opened(TEXT[:5000]) as t:
        with pytest.raises(tepsal.TruncatedError) as info:
            t.read()
        assert info.value.data == tepsal.Decoder().update(TEXT[:5000])
        assert info.value.received is None


def test_damaged_text_raises_before_a_sized_read_returns_nothing():
    # The pieces after the last byte (the checksum group) decode to nothing:
    # the read that reaches the end raises rather than return b''.
    data = DATA[:300]
    text = tepsal.encode(data)
    damaged = (b"!" if text[:1] != b"!" else b'"') + text[1:]
    with tepsal.open(Unseekable(damaged)) as t:
        assert t.read(len(data)) == tepsal.Decoder().update(damaged)
        with pytest.raises(tepsal.ChecksumError):
            t.read(len(data))

class WritesNothing(io.RawIOBase):
    """A raw stream whose write() takes nothing while it is broken."""

    broken = True

    def writable(self):
        return True

    def write(self, b):
        return 0 if self.broken else len(b)


def test_a_file_object_that_writes_nothing_is_an_error():
    sink = WritesNothing()
    t = tepsal.open(sink, "wb")
    with pytest.raises(OSError, match="wrote none"):
        t.write(b"abc")
        t.close()
    # Mended, the stream takes the end of the text when it is closed.
    sink.broken = False
    t.close()


class Claims(io.RawIOBase):
    """A raw stream whose write() takes its input but returns `count(len)`."""

    def __init__(self, count):
        self.count = count

    def writable(self):
        return True

    def write(self, b):
        return self.count(len(b))


@pytest.mark.time_limit(10)
@pytest.mark.parametrize("count", [lambda n: -1, lambda n: n + 1, lambda n: 1 << 40],
                         ids=["negative", "one more", "far more"])
def test_an_invalid_write_count_is_an_error(count):
    # As io.BufferedWriter: neither an endless loop nor text dropped unsaid.
    t = tepsal.open(Claims(count), "wb")
    with pytest.raises(OSError, match=r"raw write\(\) returned invalid length"):
        t.write(DATA[:3000])
        t.close()
    with pytest.raises(OSError, match="invalid length"):
        t.close()
    assert t.closed


LINES = random.Random(9).randbytes(200_000).replace(b"\x00", b"\n")


@pytest.mark.time_limit(30)
@pytest.mark.parametrize("by", ["file object", "path"])
@pytest.mark.parametrize("last", ["a partial line", "a whole line"])
@pytest.mark.parametrize("damage", ["checksum", "truncated"])
def test_damaged_text_read_by_lines_keeps_every_byte(tmp_path, by, last, damage):
    data = LINES if last == "a partial line" else LINES[: LINES.rindex(b"\n") + 1]
    text = tepsal.encode(data)
    if damage == "checksum":
        text, error = text[:-3] + (b"!" if text[-3:-2] != b"!" else b"#") + text[-2:], \
            tepsal.ChecksumError
    else:
        text, error = text[: text.rindex(b"\n\n") + 2], tepsal.TruncatedError
    path = tmp_path / "text"
    path.write_bytes(text)

    def opened():
        return tepsal.open(path) if by == "path" else tepsal.open(io.BytesIO(text))

    # Every line comes out, the last one whole; the next call raises.
    for read_line in (lambda t: t.readline(), lambda t: t.readline(7000)):
        with opened() as t:
            got = []
            with pytest.raises(error) as info:
                while True:
                    got.append(read_line(t))
            assert b"".join(got) == data
            assert info.value.data == b""
    with opened() as t:
        got = []
        with pytest.raises(error):
            for line in t:
                got.append(line)
        assert got == io.BytesIO(data).readlines()
    # readlines() raises with every byte of its lines.
    with opened() as t:
        first = t.readline()
        with pytest.raises(error) as info:
            t.readlines()
        assert first + info.value.data == data
    # A hint stops readlines() at the line that reaches it.
    lines = io.BytesIO(data).readlines()
    k = next(i for i in range(len(lines)) if sum(map(len, lines[: i + 1])) >= 1000)
    with opened() as t:
        assert t.readlines(1000) == lines[: k + 1]
        assert t.readline() == lines[k + 1]


def test_misuse(tmp_path):
    with pytest.raises(ValueError, match="mode"):
        tepsal.open(io.BytesIO(), "ab")
    with pytest.raises(ValueError, match="mode"):
        tepsal.open(io.BytesIO(), "rt")
    with pytest.raises(TypeError, match="mode"):
        tepsal.open(io.BytesIO(), 1)
    with pytest.raises(ValueError, match="crlf"):
        tepsal.open(io.BytesIO(), "rb", crlf=True)
    with pytest.raises(TypeError, match="file object"):
        tepsal.open(42)
    with pytest.raises(FileNotFoundError):
        tepsal.open(tmp_path / "none")
    with pytest.raises(TypeError, match="binary mode"):
        tepsal.open(io.StringIO(TEXT.decode())).read()
    t = tepsal.open(io.BytesIO(), "wb")
    with pytest.raises(io.UnsupportedOperation):
        t.read()
    t.close()
    t.close()  # twice is harmless
    for call in (lambda: t.write(b"x"), t.flush, t.readable):
        with pytest.raises(ValueError, match="closed"):
            call()
    r = tepsal.open(io.BytesIO(TEXT))
    with pytest.raises(io.UnsupportedOperation):
        r.write(b"x")
    r.close()


def test_write_errors_reach_the_caller():
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    # Text written on a thread of its own: the next call, or close(), fails.
    with pytest.raises(OSError):
        with tepsal.open("/dev/full", "wb") as t:
            t.write(DATA)
            t.flush()
    assert t.closed
    with open("/dev/full", "wb", buffering=0) as full:
        t = tepsal.open(full, "wb")
        with pytest.raises(OSError):
            t.write(DATA)  # written at once: write() itself fails
        with pytest.raises(OSError):
            t.close()
        assert t.closed
    # Text that waits in the buffer: close() fails, and the file is closed.
    t = tepsal.open("/dev/full", "wb")
    t.write(b"abc")
    with pytest.raises(OSError):
        t.close()
    assert t.closed
