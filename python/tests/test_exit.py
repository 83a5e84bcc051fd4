"""Files of tepsal.open still open when the interpreter ends: as gzip.open's,
a written text is finished and whole, a read file closes quietly, and the
program's own exit status stands. Each case runs in a child interpreter,
under a time limit, so that a hang fails here instead of hanging the run."""

import os
import random
import subprocess
import sys
import textwrap

import pytest

import tepsal

# The module the tests import, for the children too.
PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(tepsal.__file__)))
SIZES = [900, 3 << 20]  # one piece, and several on the writing thread


def run_child(code, cwd, timeout=60):
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    script = "import sys, tepsal\n" + textwrap.dedent(code)
    try:
        return subprocess.run([sys.executable, "-c", script], cwd=cwd, env=env,
                              capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the interpreter did not end within {timeout} s")


def data_of(size):
    return random.Random(size).randbytes(size)


# How the program ends, the status it chose, and whether stderr says why.
ENDINGS = [
    ("", 0, False),
    ("raise RuntimeError('ends here')", 1, True),
    ("sys.exit(3)", 3, False),
]
WRITERS = {
    "path": "f = tepsal.open('out.txt', 'wb')",
    "file object": "raw = open('out.txt', 'wb')\nf = tepsal.open(raw, 'wb')",
    "local of main()": None,  # the same, held only by a frame of the traceback
}


@pytest.mark.time_limit(300)
@pytest.mark.parametrize("ending, status, says", ENDINGS, ids=["plain", "exception", "exit 3"])
@pytest.mark.parametrize("writer", WRITERS, ids=list(WRITERS))
@pytest.mark.parametrize("size", SIZES)
def test_written_file_left_open(tmp_path, size, writer, ending, status, says):
    data = data_of(size)
    (tmp_path / "data").write_bytes(data)
    if WRITERS[writer] is None:
        code = f"""
        def main():
            f = tepsal.open('out.txt', 'wb')
            f.write(open('data', 'rb').read())
            {ending or 'pass'}
        main()
        """
    else:
        code = WRITERS[writer] + "\nf.write(open('data', 'rb').read())\n" + ending
    done = run_child(code, tmp_path)
    assert done.returncode == status, done.stderr
    assert bool(done.stderr) == says, done.stderr
    assert (tmp_path / "out.txt").read_bytes() == tepsal.encode(data)


@pytest.mark.time_limit(300)
@pytest.mark.parametrize("ending, status, says", ENDINGS, ids=["plain", "exception", "exit 3"])
@pytest.mark.parametrize("how", ["path", "file object"])
def test_read_file_left_open(tmp_path, how, ending, status, says):
    data = data_of(3 << 20)
    (tmp_path / "in.txt").write_bytes(tepsal.encode(data))
    opening = ("f = tepsal.open('in.txt')" if how == "path"
               else "f = tepsal.open(open('in.txt', 'rb'))")
    code = f"""
    {opening}
    assert f.read(100_000) == open('data', 'rb').read()
    {ending}
    """
    (tmp_path / "data").write_bytes(data[:100_000])
    for _ in range(3):
        done = run_child(code, tmp_path)
        assert done.returncode == status, done.stderr
        assert bool(done.stderr) == says, done.stderr
        if says:
            assert b"RuntimeError: ends here" in done.stderr


@pytest.mark.time_limit(300)
@pytest.mark.parametrize("size", [1000, 200_000])
@pytest.mark.parametrize("writer", ["path", "file object"])
def test_daemon_thread_writing_at_exit(tmp_path, writer, size):
    # The text holds what the thread had written when the program ended,
    # whole pieces only, and its checksum matches.
    code = f"""
    import threading, time
    {WRITERS[writer].replace(chr(10), chr(10) + "    ")}
    started = threading.Event()
    def write():
        i = 0
        while True:
            f.write(bytes([i % 251]) * {size})
            i += 1
            started.set()
    threading.Thread(target=write, daemon=True).start()
    started.wait()
    time.sleep(0.2)
    sys.exit(3)
    """
    done = run_child(code, tmp_path)
    assert (done.returncode, done.stderr) == (3, b"")
    data = tepsal.decode((tmp_path / "out.txt").read_bytes())
    assert len(data) >= size and len(data) % size == 0
    assert data == b"".join(bytes([i % 251]) * size for i in range(len(data) // size))


@pytest.mark.time_limit(120)
def test_file_opened_after_the_module_finished_its_files(tmp_path):
    # An exit handler that runs after tepsal's own (registered before the
    # module was imported) writes a file and leaves it open: no thread can
    # start by then, and the text must still be whole.
    data = data_of(3 << 20)
    (tmp_path / "data").write_bytes(data)
    code = """
    import atexit
    def late():
        global f
        f = tepsal.open('out.txt', 'wb')
        f.write(open('data', 'rb').read())
    atexit.register(late)
    """
    done = subprocess.run(
        [sys.executable, "-c", "import sys\n" + textwrap.dedent(code) + "import tepsal\n"],
        cwd=tmp_path, env=dict(os.environ, PYTHONPATH=PACKAGE_DIR), capture_output=True,
        timeout=60)
    assert (done.returncode, done.stderr) == (0, b"")
    assert (tmp_path / "out.txt").read_bytes() == tepsal.encode(data)


@pytest.mark.time_limit(120)
@pytest.mark.parametrize("child_ends", ["sys.exit(0)", "f.close(); sys.exit(0)"])
@pytest.mark.parametrize("how", ["write", "read"])
def test_fork_leaves_files_to_the_parent(tmp_path, how, child_ends):
    # A child forked while a file is open (its thread busy) ends without
    # waiting for a thread it does not have, and writes nothing of the
    # parent's text; the parent finishes the file as if there were no child.
    data = data_of(3 << 20)
    (tmp_path / "data").write_bytes(data)
    (tmp_path / "in.txt").write_bytes(tepsal.encode(data))
    if how == "write":
        opening = "f = tepsal.open('out.txt', 'wb'); f.write(data[:len(data) // 2])"
        finish = "f.write(data[len(data) // 2:]); f.close()"
    else:
        opening = "f = tepsal.open('in.txt'); got = f.read(100_000)"
        finish = "got += f.read(); f.close(); assert got == data"
    code = f"""
    import os
    data = open('data', 'rb').read()
    {opening}
    pid = os.fork()
    if pid == 0:
        assert f.closed
        {child_ends}
    assert os.waitpid(pid, 0)[1] == 0
    {finish}
    """
    done = run_child(code, tmp_path, timeout=30)
    assert (done.returncode, done.stderr) == (0, b"")
    if how == "write":
        assert (tmp_path / "out.txt").read_bytes() == tepsal.encode(data)
