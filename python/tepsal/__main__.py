"""python -m tepsal -s file1 file2 | -b file1 file2: the tepsal program's command
line on the module's Encoder and Decoder. The same options, names (`-` and the
descriptor names), messages on the same streams, exit statuses and bytes as
the native program; see tepsal(1)."""

import errno
import fcntl
import os
import signal
import stat
import sys

from . import ChecksumError, Decoder, Encoder, TruncatedError, __version__
from . import _decode_bound, _encode_bound
from ._tepsal import _TextShape

STDIN, STDOUT, STDERR = 0, 1, 2
CHUNK = 1 << 20
NULL_DEVICE = b"/dev/null"
PATH_MAX = 4096  # a link read no longer, as the program's PATH_MAX

# The program's own texts, byte for byte.
USAGE = b"tepsal: usage: tepsal -sb file1 file2\n"
TRY_HELP = b"Try 'tepsal --help' for more information.\n"
HELP = (b"  -s         encode file1 (any bytes) into six-bit text file2\n"
        b"  -b         decode six-bit text file1 back into its bytes, file2\n"
        b"  --help     print this help and exit\n"
        b"  --version  print the version and exit\n"
        b"A lone - as file1 or file2 is standard input or standard output.\n")
WRONG_COUNT = b"illegal number of parameters"
NO_MODE = b"neither -s nor -b specified!"
CANNOT_OPEN = b"tepsal: cannot open %s\n"
CANNOT_CREATE = b"tepsal: cannot create %s\n"
CANNOT_OPEN_REASON = b"tepsal: cannot open %s: %s\n"  # the name quoted
CANNOT_CREATE_REASON = b"tepsal: cannot create %s: %s\n"
SAME_FILE = b"tepsal: %s and %s are the same file\n"
CANNOT_READ = b"tepsal: cannot read %s: %s\n"
CANNOT_WRITE = b"tepsal: cannot write %s: %s\n"
TRUNCATED = b"tepsal: %s is truncated: the six-bit text ends before its checksum\n"
STDOUT_FAILED = b"tepsal: write error on standard output\n"
# After the mismatch or truncation of an input that plainly is not six-bit
# text, by _TextShape's verdict (1 and 2); the name quoted.
NOT_TEXT = {
    1: b"tepsal: %s is not six-bit text: it holds characters outside the alphabet (space to `)\n",
    2: b"tepsal: %s is not six-bit text: none of its lines has the shape of one\n",
}


class Streams:
    """Where messages go, and what became of writing them. Messages go to
    standard output unless the data does; the system's reason after
    'cannot open' and 'cannot create' to standard error unless the data
    does."""

    def __init__(self):
        self.closed = [False, False, False]
        self.report = STDOUT
        self.error_is_data = False
        self.stdout_failed = False

    def write(self, fd, text):
        try:
            view = memoryview(text)
            while view:
                n = os.write(fd, view)
                if n == 0:
                    raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
                view = view[n:]
        except OSError:
            if fd == STDOUT:
                self.stdout_failed = True

    def say(self, text):
        self.write(self.report, text)

    def tell(self, text):
        """Where the system's reason and other second lines go."""
        self.write(STDOUT if self.error_is_data else STDERR, text)


def strerror(error):
    return os.strerror(error).encode()


def shown_length(name, i):
    """How many bytes from `i` on show as one printable character: 1 for
    printable ASCII, 2 to 4 for a printable character beyond it in UTF-8 (from
    U+00A0 on, no line or paragraph separator); 0 for a byte to escape."""
    if 0x20 <= name[i] < 0x7F:
        return 1
    # Python's own decoder refuses overlong forms, surrogates and cut sequences.
    for n in (2, 3, 4):
        try:
            shown = name[i : i + n].decode("utf-8")
        except UnicodeDecodeError:
            continue
        if len(shown) == 1:
            return n if ord(shown) >= 0xA0 and shown not in "\u2028\u2029" else 0
    return 0


def same_in_double_quotes(c, first):
    if chr(c).isascii() and chr(c).isalnum():
        return True
    if c in b"#~":
        return first
    return c in b"%+,-./:]_{}' @"


def escaped(c):
    if 7 <= c <= 13:
        return b"\\" + b"abtnvfr"[c - 7 : c - 6]
    return b"\\%03o" % c


def quoted(name):
    """`name` quoted as ls and rm quote names for a shell, so that it takes one
    line and nothing of it reaches a terminal as a command: in single quotes, or
    double ones where a single quote is its only awkward character, with every
    control character, byte of no valid UTF-8 and line separator in $'...'."""
    plain, single_quote, i = True, False, 0
    while i < len(name):
        n = shown_length(name, i)
        if n == 0 or (n == 1 and not same_in_double_quotes(name[i], i == 0)):
            plain = False
        single_quote = single_quote or name[i] == ord("'")
        i += n or 1
    if single_quote and plain:
        return b'"%s"' % name
    out, escaping, i = bytearray(b"'"), False, 0
    while i < len(name):
        n = shown_length(name, i)
        if n == 0:
            if not escaping:
                out += b"'$'"
            escaping = True
            out += escaped(name[i])
            i += 1
            continue
        if name[i] == ord("'"):
            # Ends the quotes, whichever they are, and opens plain ones again.
            out += b"'\\''"
        else:
            if escaping:
                out += b"''"
            out += name[i : i + n]
        escaping = False
        i += n
    return bytes(out + b"'")


def fill_closed_streams(streams):
    """A closed standard stream gets the null device, so that no file of
    ours takes its number; it is remembered as closed: no data."""
    for fd in range(3):
        try:
            os.fstat(fd)
            continue
        except OSError as e:
            if e.errno != errno.EBADF:
                continue
        streams.closed[fd] = True
        null = os.open(NULL_DEVICE, os.O_RDWR)
        if null != fd:
            os.close(null)
            raise OSError(errno.EBADF, os.strerror(errno.EBADF))


def descriptor_number(digits):
    """The descriptor `digits` spells as the system spells its names (no sign,
    no leading zero), or -1."""
    if not digits or (digits[:1] == b"0" and len(digits) > 1) or not digits.isdigit():
        return -1
    n = int(digits)
    return n if n <= 0x7FFFFFFF else -1


def descriptor_directories():
    """The directories that hold this process's descriptors' names, its own and
    each of its threads', as (device, inode): looked at, never held open."""
    found = set()

    def add(path):
        try:
            st = os.stat(path)
        except OSError:
            return
        if stat.S_ISDIR(st.st_mode):
            found.add((st.st_dev, st.st_ino))

    add(b"/proc/self/fd")
    add(b"/dev/fd")  # where there is no /proc, the system's own
    try:
        tasks = os.listdir(b"/proc/self/task")
    except OSError:
        tasks = []
    for task in tasks:
        if not task.startswith(b"."):
            add(b"/proc/self/task/%s/fd" % task)
    return found


def descriptor_reached_by(name):
    """Follows `name` one symbolic link at a time, as the system would open it,
    until it lands in a directory of this process's descriptors: then the
    descriptor it names there, else -1. A hard link, the file's own path or
    another process's descriptor is a file's name."""
    dirs = descriptor_directories()
    if not dirs:
        return -1
    path = name
    for _ in range(41):  # as many links as the system follows in one name
        if not path or path.endswith(b"/"):
            return -1
        slash = path.rfind(b"/")
        parent = b"." if slash < 0 else path[: slash or 1]
        try:
            st = os.stat(parent)
            if (st.st_dev, st.st_ino) in dirs:
                return descriptor_number(path[slash + 1 :])
        except OSError:
            pass
        try:
            if not stat.S_ISLNK(os.lstat(path).st_mode):
                return -1
            target = os.readlink(path)
        except OSError:
            return -1
        if not target or len(target) >= PATH_MAX:
            return -1
        # A relative link is read from the directory that holds it.
        path = target if target.startswith(b"/") else parent + b"/" + target
    return -1


def descriptor_named(name):
    """The descriptor of this process `name` leads to, by any spelling or link,
    or -1; the exact forms known without asking the system."""
    for fd, stream in enumerate((b"/dev/stdin", b"/dev/stdout", b"/dev/stderr")):
        if name == stream:
            return fd
    for prefix in (b"/dev/fd/", b"/proc/self/fd/"):
        if name.startswith(prefix):
            fd = descriptor_number(name[len(prefix) :])
            if fd >= 0:
                return fd
    # Every other spelling of those, and links to them; /dev/fd/01 is none.
    return descriptor_reached_by(name)


def is_open(fd):
    try:
        fcntl.fcntl(fd, fcntl.F_GETFD)
        return True
    except OSError:
        return False


class Named:
    """A name of the command line: a file's, or a descriptor's the caller set
    up (fd -1 for a file), and whether that was open when the run began."""

    def __init__(self, name, for_writing, streams):
        self.name = name
        if name == b"-":
            self.fd = STDOUT if for_writing else STDIN
        else:
            self.fd = descriptor_named(name)
        self.open = False
        if self.fd >= 0:
            self.open = not streams.closed[self.fd] if self.fd < 3 else is_open(self.fd)


def same_inode(a, b):
    return a.st_dev == b.st_dev and a.st_ino == b.st_ino


def fstat(fd):
    try:
        return os.fstat(fd)
    except OSError:
        return None


def output_goes_to(out, stream, streams):
    if streams.closed[stream]:
        return False
    there = fstat(stream)
    if out.fd >= 0:
        mine = fstat(out.fd) if out.open else None
    else:
        try:
            mine = os.stat(out.name)
        except OSError:
            mine = None
    return mine is not None and there is not None and same_inode(mine, there)


def open_named(arg, for_writing):
    """The descriptor to read or write: a file opened by name, or a copy of
    the caller's descriptor, taken as it is (never emptied, its offset and
    mode its own). Raises OSError."""
    if arg.fd < 0:
        if for_writing:
            flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC
            return os.open(arg.name, flags, 0o666)
        return os.open(arg.name, os.O_RDONLY | os.O_CLOEXEC)
    if not arg.open:
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))
    mode = fcntl.fcntl(arg.fd, fcntl.F_GETFL) & os.O_ACCMODE
    if mode not in (os.O_RDWR, os.O_WRONLY if for_writing else os.O_RDONLY):
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))
    return fcntl.fcntl(arg.fd, fcntl.F_DUPFD_CLOEXEC, 3)


def same_file(fd, out):
    mine = fstat(fd)
    if mine is None or not stat.S_ISREG(mine.st_mode):
        return False
    if out.fd < 0:
        try:
            other = os.stat(out.name)
        except OSError:
            return False
        return stat.S_ISREG(other.st_mode) and same_inode(mine, other)
    other = fstat(out.fd) if out.open else None
    return other is not None and same_inode(mine, other)


def refuse_file(streams, message, reason, name, error):
    streams.say(message % name)
    streams.tell(reason % (quoted(name), strerror(error)))
    return 1


def usage(streams, message):
    streams.say(b"tepsal: %s\n" % message + USAGE)
    streams.tell(TRY_HELP)
    return 1


class ReadError(Exception):
    pass


class WriteError(Exception):
    pass


class Pieces:
    """Reads the input a piece at a time into one buffer, and converts each
    into another: buffers used again, not a new object of a mebibyte or more
    for every piece."""

    def __init__(self, fd, bound):
        self.fd = fd
        self.data = memoryview(bytearray(CHUNK))
        self.out = memoryview(bytearray(bound(CHUNK)))

    def read(self):
        """The next piece; empty at the end of the input."""
        try:
            return self.data[: os.readv(self.fd, [self.data])]
        except OSError as e:
            raise ReadError(e.errno) from None

    def convert(self, codec, piece):
        return self.out[: codec._update_into(piece, self.out)]


def write_all(fd, data):
    view = memoryview(data)
    while view:
        try:
            n = os.write(fd, view)
        except OSError as e:
            raise WriteError(e.errno) from None
        if n == 0:  # would be tried for ever
            raise WriteError(errno.ENOSPC)
        view = view[n:]


def encode_file(fd_in, fd_out):
    """Raises ReadError or WriteError; the text is whole only without."""
    encoder = Encoder()
    pieces = Pieces(fd_in, _encode_bound)
    while data := pieces.read():
        write_all(fd_out, pieces.convert(encoder, data))
    write_all(fd_out, encoder.finish())


def decode_file(fd_in, fd_out, shape):
    """The decoder's ending error (or None) and where in the input the text
    ended (None if the input cannot be repositioned, or was read no further);
    raises ReadError or WriteError. `shape` is shown the text decoded."""
    try:
        start = os.lseek(fd_in, 0, os.SEEK_CUR)
    except OSError:
        start = None
    decoder = Decoder()
    pieces = Pieces(fd_in, _decode_bound)
    read = 0
    while not decoder.eof and (text := pieces.read()):
        read += len(text)
        write_all(fd_out, pieces.convert(decoder, text))
        # What the decoder took: all of it until the checksum group is in.
        shape.look_at(text[: len(text) - len(decoder.unused_data)])
    try:
        decoder.finish()
        ending = None
    except (ChecksumError, TruncatedError) as e:
        ending = e
    taken = read - len(decoder.unused_data)
    if isinstance(ending, TruncatedError) or start is None or read == taken:
        return ending, None
    return ending, start + taken


def convert(streams, encode, fd_in, in_name, fd_out, out_name):
    status = 0
    ending = end = None
    shape = _TextShape()
    write_failed = False
    try:
        if encode:
            encode_file(fd_in, fd_out)
        else:
            ending, end = decode_file(fd_in, fd_out, shape)
    except ReadError as e:
        streams.say(CANNOT_READ % (in_name, strerror(e.args[0])))
        status = 1
    except WriteError as e:
        streams.say(CANNOT_WRITE % (out_name, strerror(e.args[0])))
        status = write_failed = 1
    try:
        os.close(fd_out)
    except OSError as e:
        if not write_failed:
            streams.say(CANNOT_WRITE % (out_name, strerror(e.errno)))
        status = 1
    # Whoever shares the input finds it just after the checksum group.
    if status == 0 and end is not None:
        try:
            os.lseek(fd_in, end, os.SEEK_SET)
        except OSError as e:
            streams.say(CANNOT_READ % (in_name, strerror(e.errno)))
            status = 1
    if status == 0 and ending is not None:
        streams.say(TRUNCATED % in_name if isinstance(ending, TruncatedError)
                    else b"%s\n" % str(ending).encode())
        if verdict := shape.judge():
            streams.tell(NOT_TEXT[verdict] % quoted(in_name))
        status = 1
    return status


def run(args, streams):
    try:
        fill_closed_streams(streams)
    except OSError as e:
        return refuse_file(streams, CANNOT_OPEN, CANNOT_OPEN_REASON, NULL_DEVICE, e.errno)
    if streams.closed[STDOUT]:
        streams.report = STDERR
    if args in ([b"--help"], [b"--version"]):
        streams.write(STDOUT, USAGE + HELP if args[0] == b"--help"
                      else b"tepsal %s\n" % __version__.encode())
        return 0
    if len(args) != 3:
        return usage(streams, WRONG_COUNT)
    in_arg = Named(args[1], False, streams)
    out_arg = Named(args[2], True, streams)
    # Messages never land in the data.
    if output_goes_to(out_arg, STDOUT, streams):
        streams.report = STDERR
    elif output_goes_to(out_arg, STDERR, streams):
        streams.report = STDOUT
        streams.error_is_data = True
    encode = args[0] == b"-s"
    if not encode and args[0] != b"-b":
        return usage(streams, NO_MODE)
    try:
        fd_in = open_named(in_arg, False)
    except OSError as e:
        return refuse_file(streams, CANNOT_OPEN, CANNOT_OPEN_REASON, in_arg.name, e.errno)
    try:
        # All that can be told about the input is told before the output is
        # created or emptied.
        info = fstat(fd_in)
        if info is not None and stat.S_ISDIR(info.st_mode):
            streams.say(CANNOT_READ % (in_arg.name, strerror(errno.EISDIR)))
            return 1
        if same_file(fd_in, out_arg):
            streams.say(SAME_FILE % (in_arg.name, out_arg.name))
            return 1
        try:
            fd_out = open_named(out_arg, True)
        except OSError as e:
            return refuse_file(streams, CANNOT_CREATE, CANNOT_CREATE_REASON, out_arg.name,
                               e.errno)
        return convert(streams, encode, fd_in, in_arg.name, fd_out, out_arg.name)
    finally:
        os.close(fd_in)


def main(argv=None):
    """Runs the command line (sys.argv by default); returns the exit status."""
    # As the native program: ended by these signals, not by a traceback, and
    # by a write to a pipe nobody reads any more.
    for s in (signal.SIGINT, signal.SIGPIPE):
        signal.signal(s, signal.SIG_DFL)
    args = [os.fsencode(a) for a in (sys.argv[1:] if argv is None else argv)]
    streams = Streams()
    status = run(args, streams)
    if streams.stdout_failed:
        if not streams.error_is_data:
            streams.write(STDERR, STDOUT_FAILED)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
