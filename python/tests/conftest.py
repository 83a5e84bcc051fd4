"""Shared fixtures: the native tepsal program to compare with, and a time
limit on every test (signal.alarm; pytest-timeout is not in Debian's pytest)."""

import os
import signal
import subprocess

import pytest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_LIMIT = 20  # seconds; each test takes well under one normally


def pytest_configure(config):
    config.addinivalue_line("markers", "time_limit(seconds): this test's own time limit")


@pytest.fixture(autouse=True)
def time_limit(request):
    marker = request.node.get_closest_marker("time_limit")
    seconds = marker.args[0] if marker else DEFAULT_LIMIT

    def expire(signum, frame):
        raise TimeoutError(f"{request.node.nodeid} took more than {seconds} s")

    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(seconds)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


class Cli:
    """The native tepsal: TEPSAL names it, else the CMake build's build/tepsal."""

    def __init__(self, path, work):
        self.path = path
        self.work = work

    def run(self, mode, data):
        """Converts data with `tepsal -s` or `-b`; returns (status, output bytes, stdout)."""
        src = os.path.join(self.work, "in")
        dst = os.path.join(self.work, "out")
        with open(src, "wb") as f:
            f.write(data)
        if os.path.exists(dst):
            os.remove(dst)
        done = subprocess.run([self.path, mode, src, dst], capture_output=True, timeout=60)
        with open(dst, "rb") as f:
            out = f.read()
        return done.returncode, out, done.stdout.decode()

    def encode(self, data):
        status, text, said = self.run("-s", data)
        assert (status, said) == (0, "")
        return text

    def decode(self, text):
        return self.run("-b", text)


@pytest.fixture(scope="session")
def cli(tmp_path_factory):
    path = os.environ.get("TEPSAL") or os.path.join(TOP, "build", "tepsal")
    if not os.access(path, os.X_OK):
        if os.environ.get("TEPSAL"):
            pytest.fail(f"TEPSAL={path} is not an executable program")
        pytest.skip(f"no native tepsal at {path}: build it with CMake or set TEPSAL")
    return Cli(path, str(tmp_path_factory.mktemp("cli")))
