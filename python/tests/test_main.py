"""python -m tepsal against the native program: every case runs both in copies
of one folder, through the shell (for redirections and closed streams), and
must give the same exit status, the same bytes on standard output and error,
and leave the same files."""

import os
import random
import subprocess
import sys

import pytest

import tepsal

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(tepsal.__file__)))
DATA = random.Random(11).randbytes(300_000)
TEXT = tepsal.encode(DATA)
TAIL = TEXT.rindex(b"\n\n")
FILES = {
    "data": DATA,
    "empty": b"",
    "text": TEXT,
    "crlf.txt": tepsal.encode(DATA[:5000], crlf=True) + b"\x1a",
    "damaged": TEXT[:1000] + b"~" + TEXT[1001:],
    "sum.txt": TEXT[: TAIL + 2] + b"    \n",
    "cut": TEXT[:200_001],
    "cut-group": TEXT[: TAIL + 4],
    "two.txt": tepsal.encode(b"first") + tepsal.encode(DATA[:999]),
    "garbage": bytes(range(256)) * 10,
    # Of the alphabet alone, but in no line of a text's shape.
    "one-line": b"ABCD" * 100,
    "long-lines": (b"A" * 68 + b"\n") * 4,
    # Only what the text is made of counts, not what comes after it.
    "damaged+junk": b"~" + tepsal.encode(DATA[:3000])[1:] + bytes(range(256)) * 10,
}

# Names for a reason line, each with what ls and rm quote it for: a newline,
# an escape, a tab, a single quote alone and with more, UTF-8 that shows and
# that does not (a C1 control, a line separator, an overlong form, a cut).
ODD_NAMES = " ".join(f'"$(printf {n})"' for n in [
    r"'new\nline\033[1m'", r"'a\047b'", r"'#a\047'", r"'a#\047'", r"'a\042b\047'",
    r"'\t\047'", r"'\177\001\a\b\v\f\r'", r"'Gr\303\266\303\237e\047'",
    r"'\302\205'", r"'x\342\200\250y'", r"'\340\200\200'", r"'\303'", r"'\360\237\230\200'",
])

# Shell commands; $T is the program.
CASES = [
    # Good runs both ways, and back again.
    "$T -s data out && $T -b out back",
    "$T -s empty out && $T -b out back",
    "$T -b crlf.txt out",
    "$T -s - out < data",
    "$T -s data - > out",
    "$T -b - - < text > out",
    "cat text | $T -b - out",
    "cat data | $T -s - - | cat > out",
    "$T -b /dev/stdin /dev/stdout < text > out",
    "$T -s data /dev/fd/3 3> out",
    "$T -s data - >> text",
    "$T -s data /dev/fd/3 3>> text",
    "{ $T -b /dev/fd/5 first; $T -b /dev/fd/5 second; cat <&5 > rest; } 5< two.txt",
    "{ $T -b - first; $T -b - second; } < two.txt",
    "$T -s /dev/null out && $T -b /dev/null back",
    "mkfifo p && { cat text > p & $T -b p out; wait; }",
    "mkfifo p && { $T -s p out & cat data > p; wait; }",
    # Damaged and truncated texts, and no text at all.
    "$T -b damaged out",
    "$T -b sum.txt out",
    "$T -b damaged+junk out",
    "TEPSAL_THREADS=3 $T -b damaged out; TEPSAL_THREADS=-1 $T -s data out",
    "$T -b cut out",
    "$T -b cut-group out",
    "$T -b empty out",
    "$T -b garbage out",
    "$T -b one-line out",
    "$T -b long-lines out",
    "$T -b garbage - > out",
    "$T -b one-line /dev/stderr 2> out",
    "cat garbage | $T -b - out",
    "cp garbage \"$(printf 'bad\\nname\\033[1m')\" && $T -b \"$(printf 'bad\\nname\\033[1m')\" out",
    "$T -b damaged - > out",
    "$T -b damaged /dev/stderr 2> out",
    "$T -b cut - > out",
    # The command line.
    "$T",
    "$T -s",
    "$T -s data",
    "$T -s data out extra",
    "$T -S data out",
    "$T -sb data out",
    "$T -- data out",
    "$T '' data out",
    "$T -x data -",
    "$T --help",
    "$T --version",
    "$T --help x",
    "$T --version x y",
    "$T -x data - > out",
    "$T -x data /dev/stderr 2> out",
    "$T -x data out 2> /dev/full",
    # Files that cannot be had.
    "$T -s missing out",
    "$T -s \"$(printf 'missing\\n\\377\\033[1m')\" out",
    "$T -s data \"$(printf 'new\\nline\\377')\" && $T -b \"$(printf 'new\\nline\\377')\" back",
    "$T -b missing -",
    f"for n in {ODD_NAMES}; do $T -s \"$n\" out; echo $?; done",
    "$T -s data nodir/out",
    "$T -s data .",
    "$T -s . out",
    "$T -s data /dev/full",
    "$T -s data - > /dev/full",
    "$T --help > /dev/full",
    "$T -s data /dev/fd/7",
    "$T -s /dev/fd/7 out",
    "$T -s /dev/fd/01 out",
    "$T -s /dev/fd/3 out 3> written",
    # Other spellings of a descriptor, and links to one: the descriptor, its
    # text appended and its offset shared; a file's other names stay a file's.
    "$T -s data /proc/thread-self/fd/3 3>> text",
    "$T -s data ///proc/self/fd/3 3>> text",
    "$T -s data /proc/self/../self/fd/3 3>> text",
    "$T -s data /dev/fd//3 3>> text",
    "$T -s data //dev/stdout >> text",
    "exec $T -s data /proc/$$/fd/3 3>> text",
    "$T -s empty /proc/$$/fd/3 3>> text",
    "ln -s /dev/fd/3 a && ln -s a b && $T -s data b 3>> text",
    "mkdir d && ln -s ../d/../a d/b && ln -s /dev/./fd/3 a && $T -s data d/b 3>> text",
    "ln text hard && $T -s empty hard 3>> text",
    "$T -s empty \"$PWD/text\" 3>> text",
    "{ $T -b //dev/fd/5 first; $T -b /dev/./fd/5 second; cat <&5 > rest; } 5< two.txt",
    "$T -s data //dev/fd/7",
    "ln -s /dev/fd/7 a && $T -s a out",
    "$T -s data /dev/fd/3/ 3>> text",
    "$T -s //dev/fd/01 out",
    "$T -s data /dev/fd/3 3< data",
    # Closed standard streams.
    "$T -s data - >&-",
    "$T -s - out <&-",
    "$T -s missing out >&-",
    "$T -x data out >&-",
    # Both streams in one pipe: each second line after its first.
    "{ $T -s missing out; $T -b garbage out; $T -x data out; } 2>&1 | cat > said",
    "$T -s data out 2>&- <&-",
    # The same file.
    "$T -s data data",
    "$T -s data ./data",
    "$T -b text ../work/text",
    "ln text link && $T -b link text",
    "ln -s text sym && $T -b text sym",
    "$T -s - data < data",
    "$T -b - text < text",
    "$T -s data /dev/stdout >> data",
    "$T -s /dev/fd/3 /dev/fd/4 3< data 4>> data",
    "$T -s data /dev/stdout > /dev/null",
]


def run_case(program, command, root):
    work = root / "work"
    work.mkdir(parents=True)
    for name, content in FILES.items():
        (work / name).write_bytes(content)
    env = dict(os.environ, T=program, PYTHONPATH=PACKAGE_DIR)
    env.pop("TEPSAL_THREADS", None)
    done = subprocess.run(["sh", "-c", command], cwd=work, env=env, capture_output=True,
                          timeout=60)
    left = {}
    for path in sorted(work.iterdir()):
        if path.is_symlink():
            left[path.name] = ("->", os.readlink(path))
        elif path.is_file():
            left[path.name] = path.read_bytes()
    return done.returncode, done.stdout, done.stderr, left


@pytest.mark.time_limit(120)
@pytest.mark.parametrize("command", CASES)
def test_as_the_program(command, cli, tmp_path):
    native = run_case(cli.path, command, tmp_path / "native")
    module = run_case(f"{sys.executable} -m tepsal", command, tmp_path / "module")
    for what, a, b in zip(["exit status", "standard output", "standard error", "files"],
                          native, module):
        assert b == a, f"{what} differs from the program's"

