"""Six-bit text with a 24-bit rotating checksum, the format of the tepsal program.

Any bytes become printable text: three bytes to four characters from space
(0x20) to the grave accent (0x60), 64 characters to a line, then an empty line
and a last group that carries the 24-bit rotating checksum of the bytes. The
text decodes back to exactly those bytes; carriage returns are dropped, so
text with CR LF line ends decodes alike. This is the codec the tepsal
program runs (libtepsal), and its text is the program's to the byte.

Whole buffers:

    text = tepsal.encode(data)           # any contiguous bytes-like object
    data = tepsal.decode(text)           # bytes-like, or a str of ASCII

A damaged text raises ChecksumError, a truncated one TruncatedError, both
subclasses of Error (a ValueError); each carries .data (the bytes decoded,
as the program writes them), .computed and .received (None when truncated).

A stream a piece at a time, as zlib's objects do: Encoder and Decoder.
Files, as gzip.open: tepsal.open(file, 'rb' or 'wb').
"""

import atexit
import builtins
import io
import operator
import os
import queue
import threading
import weakref

from ._tepsal import ChecksumError, Decoder, Encoder, Error, TruncatedError, decode, encode
from ._tepsal import _decode_bound, _encode_bound
from ._tepsal import library_version as _library_version

__all__ = [
    "ChecksumError",
    "Decoder",
    "Encoder",
    "Error",
    "TepsalFile",
    "TruncatedError",
    "decode",
    "encode",
    "open",
]

__version__ = _library_version

# Text and bytes go to and from the file in pieces of this size.
CHUNK = 1 << 20
# The text for a file opened by path is gathered in buffers of this many
# pieces, each written on a thread of its own while the next is filled. One:
# with four, encoding 256 MiB file to file took 0.95 s against 0.15 s here,
# for a reason not found yet.
_BEHIND_PIECES = 1

_READ, _WRITE = 1, 2

# Every TepsalFile not closed yet. When the program ends they are finished
# before the interpreter is torn down: the threads that read ahead or write
# behind stop at the interpreter's finalisation, and a close() waiting for
# one then would wait for ever. From then on no file starts a thread.
_open_files = weakref.WeakSet()
_exiting = False


def _finish_open_files():
    global _exiting
    _exiting = True
    first = None
    while True:
        try:  # a thread still running may open or close a file meanwhile
            files = list(_open_files)
            break
        except RuntimeError:
            pass
    for f in files:
        try:
            f._close_at_exit()
        except Exception as e:  # the others are finished all the same
            first = first or e
    if first is not None:
        raise first


# Run before the handlers registered earlier, that is, after any the program
# registered once the module was imported.
atexit.register(_finish_open_files)


def _leave_files_to_parent():
    # In the child of a fork the files still open are the parent's texts:
    # finishing one here would write its end into the parent's file, and the
    # threads that served them did not come along (a close would wait for
    # them for ever), nor may their locks ever be given back. The child
    # takes them as closed; its copies of the descriptors close with them.
    for f in list(_open_files):
        f._lock = threading.RLock()
        f._fileobj = None
        if f._mode == _WRITE:
            f._behind = None
        else:
            f._ahead = None
    _open_files.clear()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_leave_files_to_parent)


def open(file, mode="rb", *, crlf=False):
    """Open a six-bit text file, as gzip.open opens a gzip file.

    file is a path (str, bytes or os.PathLike) or a binary file object.
    mode is 'rb' (or 'r') to read the bytes a six-bit text carries, 'wb'
    ('w') to write bytes as six-bit text, 'xb' ('x') to write to a new file.
    crlf=True ends every written line in CR LF. Returns a TepsalFile.
    """
    return TepsalFile(file, mode, crlf=crlf)


def _write_all(fileobj, data):
    """Writes all of data; a raw file object may take less per call."""
    view = memoryview(data)
    while view:
        n = fileobj.write(view)
        if n is None:
            raise BlockingIOError(0, "the file object took none of the text", 0)
        if n < 0 or n > len(view):
            # As io.BufferedWriter says it: a count past what it was given
            # would drop text unwritten, a negative one go back over text.
            raise OSError(f"raw write() returned invalid length {n} "
                          f"(should have been between 0 and {len(view)})")
        # Writing nothing again and again would never end.
        if n == 0:
            raise OSError("the file object wrote none of the text")
        view = view[n:]


class TepsalFile(io.BufferedIOBase):
    """The bytes of a six-bit text file, read or written as a binary stream.

    Reading decodes, writing encodes; see tepsal.open. A file opened by path
    is read and decoded, or written, on a thread of its own beside the
    caller's. A file object given to it is used only from the caller's
    thread and never read past the checksum group: a seekable one is read
    in large pieces and set back to just after that group, one that has
    peek() (io.BufferedReader, as sys.stdin.buffer and pipes of subprocess
    are) is taken exactly as far, and any other is read a few bytes at a
    time. Closing writes the end of the text and flushes; it closes the file
    only if it opened it.
    """

    def __init__(self, file, mode="rb", *, crlf=False):
        self._fileobj = None  # closed, should the rest fail
        # Held by every call, so that threads sharing the file take turns, and
        # by the exit handler, which finishes the file while they wait.
        self._lock = threading.RLock()
        if not isinstance(mode, str):
            raise TypeError(f"mode must be a str, not {type(mode).__name__!r}")
        if mode not in ("r", "rb", "w", "wb", "x", "xb"):
            raise ValueError(f"invalid mode: {mode!r} (use 'rb', 'wb' or 'xb')")
        self._mode = _READ if mode[0] == "r" else _WRITE
        if self._mode == _READ and crlf:
            raise ValueError("crlf is for writing: reading takes either line end")
        self._own = isinstance(file, (str, bytes, os.PathLike))
        if self._own:
            # Unbuffered: a thread of the module stopped by the interpreter's
            # end inside a read or write must leave no buffer's lock taken,
            # or closing the file would abort the interpreter. Every piece is
            # large anyway.
            fileobj = builtins.open(file, mode[0] + "b", buffering=0)
            self.name = os.fsdecode(file) if not isinstance(file, str) else file
        elif hasattr(file, "read" if self._mode == _READ else "write"):
            fileobj = file
            self.name = getattr(file, "name", "")
        else:
            raise TypeError(
                "file must be a str, bytes or os.PathLike path or a binary file object, "
                f"not {type(file).__name__!r}"
            )
        self._fileobj = fileobj
        self.mode = "rb" if self._mode == _READ else "wb"
        if self._mode == _READ:
            self._decoder = Decoder()
            self._pending = b""  # decoded, not returned yet
            self._offset = 0
            self._error = None  # the ending error, raised once its bytes are out
            self._ended = False
            self._seekable = _seekable(fileobj)
            self._peek = None if self._seekable else getattr(fileobj, "peek", None)
            self._ahead = None  # a file opened by path is read on a thread of its own
            # Without seek() or peek(): whether the text read so far ends in a
            # control character, and whether two have stood together (the
            # body may have ended there).
            self._trailing_control = False
            self._pair_seen = False
        else:
            self._encoder = Encoder(crlf=crlf)
            # The text of every piece goes through buffers used again: a new
            # one each time would cost the system a fresh page for every 4 KiB.
            # A file opened by path is written on a thread of its own.
            self._behind = _WriteBehind(fileobj) if self._own else None
            self._text = None if self._own else bytearray(_encode_bound(CHUNK))
        _open_files.add(self)

    # --- the IOBase side ---

    @property
    def closed(self):
        return self._fileobj is None

    def readable(self):
        self._check_open()
        return self._mode == _READ

    def writable(self):
        self._check_open()
        return self._mode == _WRITE

    def seekable(self):
        self._check_open()
        return False

    def fileno(self):
        """The file descriptor of the underlying file."""
        self._check_open()
        return self._fileobj.fileno()

    def _check_open(self):
        if self._fileobj is None:
            raise ValueError("I/O operation on closed file")

    def _check_mode(self, mode, what):
        self._check_open()
        if self._mode != mode:
            raise io.UnsupportedOperation(f"{what}() on a file opened for "
                                          f"{'writing' if mode == _READ else 'reading'}")

    def close(self):
        """Write the end of the text (when writing) and close the file if it was
        opened by path. A file object given to open() stays open."""
        with self._lock:
            self._close()

    def _close(self, wait=True):
        fileobj = self._fileobj
        if fileobj is None:
            return
        try:
            if self._mode == _WRITE:
                if self._behind is not None:
                    self._behind.stop()
                _write_all(fileobj, self._encoder.finish())
                fileobj.flush()
            elif self._ahead is not None:
                self._ahead.stop(wait)
        finally:
            self._fileobj = None
            _open_files.discard(self)
            if self._own:
                fileobj.close()

    def _close_at_exit(self):
        if self._mode == _WRITE:
            # Waits for a write in progress on another thread; later ones
            # wait until the process ends, so the text ends after a whole
            # piece. The lock is never given back: a thread left writing
            # stops quietly, as it would in the middle of any other call.
            self._lock.acquire()
            self._close()
        else:
            # A thread left reading may hold the lock and wait for the
            # read-ahead, which stops now.
            self._close(wait=False)

    def flush(self):
        """Flush the file object. The one or two bytes of an unfinished group
        wait for more; only close() writes them."""
        with self._lock:
            self._check_open()
            if self._mode == _WRITE:
                if self._behind is not None:
                    self._behind.drain()
                self._fileobj.flush()

    def __repr__(self):
        state = "closed" if self._fileobj is None else f"mode={self.mode!r}"
        return f"<tepsal.TepsalFile name={self.name!r} {state}>"

    # --- writing ---

    def write(self, data):
        """Encode data, a bytes-like object, into the file; return its length
        in bytes."""
        with self._lock, memoryview(data) as view, view.cast("B") as b:
            self._check_mode(_WRITE, "write")
            for i in range(0, len(b), CHUNK):
                if self._behind is not None:
                    self._behind.added(
                        self._encoder._update_into(b[i : i + CHUNK], self._behind.room()))
                else:
                    n = self._encoder._update_into(b[i : i + CHUNK], self._text)
                    if n:
                        _write_all(self._fileobj, memoryview(self._text)[:n])
            return len(b)

    # --- reading ---

    def _fill(self):
        """Decodes the next piece of text into _pending (which may come out
        empty); False, with nothing pending, at the end."""
        if self._ended:
            self._pending, self._offset = b"", 0
            return False
        decoder = self._decoder
        f = self._fileobj
        if self._own and self._ahead is None and not _exiting:
            self._ahead = _ReadAhead.start(f, decoder)
        if self._ahead is not None:
            out = self._ahead.get()
            if out is None:
                self._end()
                self._pending, self._offset = b"", 0
                return False
            self._pending, self._offset = out, 0
            return True
        if self._seekable or self._own:
            text = f.read(CHUNK)
        elif self._peek is not None:
            text = self._peek(CHUNK)[:CHUNK]
        else:
            text = f.read(self._safe_length())
        if text is None:
            raise BlockingIOError(0, "no six-bit text is ready to read", 0)
        if not isinstance(text, (bytes, bytearray)):
            raise TypeError(f"the file object read {type(text).__name__!r}, not bytes: "
                            "open it in binary mode")
        if not text:
            self._end()
            self._pending, self._offset = b"", 0
            return False
        unused_before = len(decoder.unused_data)
        self._pending = decoder.update(text)
        self._offset = 0
        if self._peek is not None:
            # Take from the stream what the decoder used, and no more.
            used = len(text) - (len(decoder.unused_data) - unused_before)
            while used > 0:
                got = f.read(used)
                if not got:
                    raise OSError("the file object gave less than it had shown by peek()")
                used -= len(got)
        elif not self._seekable:
            self._note_controls(text)
        if decoder.eof:
            if self._seekable and not self._own and decoder.unused_data:
                f.seek(-len(decoder.unused_data), io.SEEK_CUR)
            self._end()
        return True

    def _safe_length(self):
        """The most an unseekable object without peek() may be asked for
        without reading past the checksum group. The body ends only at two
        control characters in a row (carriage returns aside), and the four
        characters of the checksum group follow them: until such a pair has
        come, six characters, or five after a control character; after it,
        one at a time."""
        if self._pair_seen:
            return 1
        return 5 if self._trailing_control else 6

    def _note_controls(self, text):
        for c in text:
            if c == 0x0D:
                continue
            if c < 0x20:
                self._pair_seen = self._pair_seen or self._trailing_control
                self._trailing_control = True
            else:
                self._trailing_control = False

    def _end(self):
        self._ended = True
        try:
            self._decoder.finish()
        except Error as e:
            self._error = e

    def _raise_ending(self, data=b""):
        error, self._error = self._error, None
        if error is not None:
            error.data = data
            raise error

    def readinto(self, b):
        with self._lock, memoryview(b) as view, view.cast("B") as target:
            data = self.read(len(target))
            target[: len(data)] = data
        return len(data)

    def readinto1(self, b):
        with self._lock, memoryview(b) as view, view.cast("B") as target:
            data = self.read1(len(target))
            target[: len(data)] = data
        return len(data)

    def read1(self, size=-1):
        """Return up to size decoded bytes, from what one piece of text gave."""
        with self._lock:
            return self._read1(size)

    def _read1(self, size):
        self._check_mode(_READ, "read1")
        if size is None or size < 0:
            size = CHUNK
        if not self._more(False):
            return b""
        return self._take(size)

    def _more(self, taken):
        """True once decoded bytes are pending; False at the end, where a
        call that has taken none raises the ending error. A piece may decode
        to nothing: it fills again, so that a call that returns b'' raises."""
        while self._offset >= len(self._pending):
            if not self._fill():
                if not taken:
                    self._raise_ending()
                return False
        return True

    def _take(self, size):
        if self._offset == 0 and size >= len(self._pending):
            data, self._pending = self._pending, b""
            return data
        data = self._pending[self._offset : self._offset + size]
        self._offset += len(data)
        return data

    def read(self, size=-1):
        """Return up to size decoded bytes (all that are left when size is
        negative or None); b'' at the end. When the text was damaged or
        truncated, the call that would return b'' raises ChecksumError or
        TruncatedError instead; a read of all (size < 0) raises at once,
        with the bytes it read as the error's .data."""
        with self._lock:
            return self._read(size)

    def _read(self, size):
        self._check_mode(_READ, "read")
        if size is None or size < 0:
            parts = [self._pending[self._offset :]]
            self._pending, self._offset = b"", 0
            while self._fill():
                parts.append(self._pending)
            self._pending = b""
            data = b"".join(parts)
            self._raise_ending(data)
            return data
        parts = []
        while size > 0 and self._more(parts):
            parts.append(self._take(size))
            size -= len(parts[-1])
        return parts[0] if len(parts) == 1 else b"".join(parts)

    def peek(self, size=0):
        """Return decoded bytes without taking them; at least one unless at
        the end."""
        with self._lock:
            self._check_mode(_READ, "peek")
            while self._offset >= len(self._pending):
                if not self._fill():
                    return b""
            return self._pending[self._offset :]

    def readline(self, size=-1):
        """Return the next line, its b'\\n' included; at most size bytes when
        size is not negative. At the end of a damaged or truncated text the
        last line comes whole, newline or not, and the next call raises."""
        with self._lock:
            self._check_mode(_READ, "readline")
            size = -1 if size is None else operator.index(size)
            parts = []
            while size != 0 and self._more(parts):
                start = self._offset
                stop = len(self._pending) if size < 0 else min(len(self._pending), start + size)
                newline = self._pending.find(b"\n", start, stop)
                if newline >= 0:
                    stop = newline + 1
                parts.append(self._pending[start:stop])
                self._offset = stop
                size -= len(parts[-1]) if size > 0 else 0
                if newline >= 0:
                    break
            return b"".join(parts)

    def readlines(self, hint=-1):
        """Return the lines left (until their length reaches hint, if it is
        positive). A damaged or truncated text raises at its end, with every
        byte of these lines as the error's .data."""
        with self._lock:
            hint = -1 if hint is None else operator.index(hint)
            lines = []
            total = 0
            try:
                while hint <= 0 or total < hint:
                    line = self.readline()
                    if not line:
                        break
                    lines.append(line)
                    total += len(line)
            except Error as e:
                e.data = b"".join(lines)
                raise
            return lines


def _seekable(fileobj):
    try:
        return bool(fileobj.seekable())
    except (AttributeError, OSError, ValueError):
        return False


class _ReadAhead:
    """Reads and decodes a file opened by path on a thread of its own, a few
    pieces ahead of the caller, so that reading, decoding and whatever the
    caller does with the bytes overlap. Items: decoded bytes, then None at
    the end of the text (or of the file), or the exception that stopped it."""

    def __init__(self, fileobj, decoder):
        self._fileobj = fileobj
        self._decoder = decoder
        self._items = queue.Queue(maxsize=4)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name="tepsal read-ahead", daemon=True)

    @classmethod
    def start(cls, fileobj, decoder):
        """A thread reading ahead, or None where no thread can be had: the
        caller then reads on its own thread."""
        ahead = cls(fileobj, decoder)
        try:
            ahead._thread.start()
        except RuntimeError:
            return None
        return ahead

    def _run(self):
        try:
            while not self._stop.is_set():
                text = self._fileobj.read(CHUNK)
                if not text:
                    break
                self._put(self._decoder.update(text))
                if self._decoder.eof:
                    break
            self._put(None)
        except BaseException as e:  # handed to the caller's thread
            self._put(e)

    def _put(self, item):
        while not self._stop.is_set():
            try:
                self._items.put(item, timeout=0.05)
                return
            except queue.Full:
                pass

    def get(self):
        item = self._items.get()
        if isinstance(item, BaseException):
            self._items.put(None)  # later calls see the end
            raise item
        if item is None:
            self._items.put(None)
        return item

    def stop(self, wait=True):
        """Stops the thread; waits for it unless the program is ending,
        where the thread may be inside a read that never returns (a FIFO)."""
        self._stop.set()
        self._thread.join(None if wait else 1.0)


class _WriteBehind:
    """Gathers the text for a file opened by path in one of two buffers and
    writes a full one on a thread of its own, while the caller's thread
    encodes into the other. A failed write is raised by the next call."""

    def __init__(self, fileobj):
        self._fileobj = fileobj
        self._piece = _encode_bound(CHUNK)  # the most one piece of CHUNK bytes gives
        self._buffers = [bytearray(_BEHIND_PIECES * self._piece) for _ in range(2)]
        self._next = 0
        self._fill = 0
        self._job = None  # the text being written; False stops the thread
        self._ready = threading.Condition()
        self._thread = None
        self._error = None

    def room(self):
        """Where the text of the next piece of up to CHUNK bytes goes; no
        write reads it."""
        if len(self._buffers[self._next]) - self._fill < self._piece:
            self._hand_over()
        return memoryview(self._buffers[self._next])[self._fill :]

    def added(self, n):
        self._fill += n

    def _hand_over(self):
        self.wait()
        if self._fill == 0:
            return
        if self._thread is None and not _exiting:
            thread = threading.Thread(target=self._run, name="tepsal write-behind", daemon=True)
            try:
                thread.start()
                self._thread = thread
            except RuntimeError:  # no thread to be had: written here
                pass
        if self._thread is None:
            job = memoryview(self._buffers[self._next])[: self._fill]
            self._fill = 0
            _write_all(self._fileobj, job)
            return
        with self._ready:
            self._job = memoryview(self._buffers[self._next])[: self._fill]
            self._ready.notify_all()
        self._next ^= 1
        self._fill = 0

    def _run(self):
        while True:
            with self._ready:
                while self._job is None:
                    self._ready.wait()
                job = self._job
            if job is False:
                return
            try:
                _write_all(self._fileobj, job)
            except BaseException as e:  # raised by the caller's next call
                self._error = e
            with self._ready:
                self._job = None
                self._ready.notify_all()

    def wait(self):
        """Waits for the write in progress; raises its error."""
        with self._ready:
            while self._job is not None:
                self._ready.wait()
        error, self._error = self._error, None
        if error is not None:
            raise error

    def drain(self):
        """Writes all the text gathered so far, and waits for it."""
        self._hand_over()
        self.wait()

    def stop(self):
        try:
            self.drain()
        finally:
            if self._thread is not None:
                with self._ready:
                    self._job = False
                    self._ready.notify_all()
                self._thread.join()
                self._thread = None
