"""The thread tests of threaded.py, each in a child interpreter under a time
limit: a call that waits for a lock while it holds the GIL stops every thread
of its interpreter, the alarm that limits each test too. And the calls that
run without the GIL, under Python's debug allocator, which ends the program
when memory is taken or given back without it."""

import ast
import os
import subprocess
import sys

import pytest

import tepsal

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(tepsal.__file__)))
CHILD_LIMIT = 60  # seconds; each takes one or two, several times that under ASan


def thread_tests():
    with open(os.path.join(HERE, "threaded.py"), encoding="utf-8") as f:
        tree = ast.parse(f.read())
    return [n.name for n in tree.body
            if isinstance(n, ast.FunctionDef) and n.name.startswith("test_")]


def child(args, cwd, **env):
    try:
        return subprocess.run([sys.executable, *args], cwd=cwd, capture_output=True,
                              env=dict(os.environ, PYTHONPATH=PACKAGE_DIR, **env),
                              timeout=CHILD_LIMIT)
    except subprocess.TimeoutExpired as e:
        pytest.fail(f"no end within {CHILD_LIMIT} s, deadlocked:\n{(e.stdout or b'').decode()}")


@pytest.mark.time_limit(CHILD_LIMIT + 10)
@pytest.mark.parametrize("name", thread_tests())
def test_in_a_child_interpreter(name, tmp_path):
    done = child(["-m", "pytest", "-q", "-p", "no:cacheprovider",
                  f"{os.path.join(HERE, 'threaded.py')}::{name}"], tmp_path)
    assert done.returncode == 0, done.stdout.decode() + done.stderr.decode()


GIL_FREE = """
import threading
import tepsal

for n in (tepsal._tepsal.GIL_FREE_FROM - 1, tepsal._tepsal.GIL_FREE_FROM, 3 << 20):
    data = bytes(range(256)) * (n // 256 + 1)
    data = data[:n]
    text = tepsal.encode(data)
    assert tepsal.decode(text) == data
    # Text that ends early, so that the result is cut to far less than its bound.
    e = tepsal.Encoder()
    assert e.update(data) + e.finish() == text
    d = tepsal.Decoder()
    assert d.update(text[:n]) + d.update(text[n:]) == data and d.finish() == b""
    out = bytearray(tepsal._encode_bound(n))
    assert tepsal.Encoder()._update_into(data, out) > 0
    out = bytearray(tepsal._decode_bound(len(text)))
    assert tepsal.Decoder()._update_into(text, out) == n
    try:
        tepsal.decode(text[: len(text) // 2])
        raise SystemExit("a truncated text decoded")
    except tepsal.TruncatedError as e:
        assert e.data == data[: len(e.data)]
print("done")
"""


@pytest.mark.time_limit(CHILD_LIMIT + 10)
def test_no_memory_taken_without_the_gil(tmp_path):
    done = child(["-c", GIL_FREE], tmp_path, PYTHONMALLOC="debug")
    assert (done.returncode, done.stdout, done.stderr) == (0, b"done\n", b"")
