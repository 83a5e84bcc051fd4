"""Damaged and truncated texts: the errors carry what the native tepsal
writes and says for the same text."""

import random

import pytest

import tepsal
from reference import checksum

DATA = random.Random(5).randbytes(1000)
TEXT = tepsal.encode(DATA)
TAIL = TEXT.rindex(b"\n\n")  # where the body's last line ends


def changed(text, at, char):
    return text[:at] + char + text[at + 1 :]


# (name, text, truncated)
CASES = [
    ("one character of the body", changed(TEXT, 10, b"~"), False),
    ("a high-bits character", changed(TEXT, 3, b"!"), False),
    ("the checksum group blanked", TEXT[: TAIL + 2] + b"    \n", False),
    ("a character lost from the body", TEXT[:10] + TEXT[11:], False),
    ("an empty line in the body", TEXT[:65] + b"\n" + TEXT[65:], False),
    ("a character outside the alphabet", changed(TEXT, 70, b"\x7f"), False),
    ("a control character inside a group", changed(TEXT, 5, b"\x01"), False),
    ("the abc text with its sum blanked", b"ABC5\n\n    \n", False),
    ("empty", b"", True),
    ("cut inside the body", TEXT[:100], True),
    ("cut inside a group", TEXT[:102], True),
    ("cut at the empty line", TEXT[: TAIL + 2], True),
    ("cut inside the checksum group", TEXT[: TAIL + 4], True),
    ("one byte's group alone", b"A``]", True),
    ("control characters only", b"\n\r\n\n\n", True),
]


@pytest.fixture(scope="module")
def cli_results(cli):
    return {name: cli.decode(text) for name, text, _ in CASES}


@pytest.mark.parametrize("name, text, truncated", CASES, ids=[c[0] for c in CASES])
def test_error_matches_cli(name, text, truncated, cli_results):
    status, written, said = cli_results[name]
    assert status == 1
    with pytest.raises(tepsal.TruncatedError if truncated else tepsal.ChecksumError) as info:
        tepsal.decode(text)
    e = info.value
    assert isinstance(e, tepsal.Error) and isinstance(e, ValueError)
    assert e.data == written
    if truncated:
        # Texts of the alphabet: every byte written was summed.
        assert e.computed == checksum(written)
        assert e.received is None
        assert said.endswith(" is truncated: the six-bit text ends before its checksum\n")
        assert str(e) == "the six-bit text ends before its checksum"
    else:
        assert said == str(e) + "\n"
        mine, received = said.split("Mine: ")[1].split("   Received: ")
        assert (e.computed, e.received) == (int(mine, 16), int(received, 16))
        assert e.computed != e.received

    # The same through a Decoder, fed unevenly: the bytes come from update(),
    # the error from finish(), with the same sums.
    d = tepsal.Decoder()
    out = b"".join(d.update(text[i : i + 7]) for i in range(0, len(text), 7))
    assert out == written
    assert d.eof is not truncated
    assert d.computed == e.computed
    assert d.received == e.received
    with pytest.raises(type(e)) as again:
        d.finish()
    assert (again.value.data, again.value.computed, again.value.received) == (
        b"",
        e.computed,
        e.received,
    )
    assert str(again.value) == str(e)
    with pytest.raises(ValueError, match=r"after finish"):
        d.update(b"x")


def test_finished_objects_refuse_more():
    e = tepsal.Encoder()
    e.update(b"ab")
    assert e.finish() == tepsal.encode(b"ab")
    for call in (lambda: e.update(b"x"), e.finish):
        with pytest.raises(ValueError, match=r"after finish"):
            call()
    d = tepsal.Decoder()
    d.update(TEXT)
    assert d.finish() == b""
    for call in (lambda: d.update(b"x"), d.finish):
        with pytest.raises(ValueError, match=r"after finish"):
            call()


def test_unused_data():
    d = tepsal.Decoder()
    assert d.received is None and not d.eof
    after = b"\n\x1atrailing text ABC5\n"
    half = len(TEXT) // 2
    assert d.update(TEXT[:half]) + d.update(TEXT[half:] + after[:5]) == DATA
    # The checksum group's own line end is past it too.
    assert d.eof and d.unused_data == b"\n" + after[:5]
    # Nothing after the checksum group is decoded, however it comes.
    assert d.update(after[5:]) == b""
    assert d.update("more") == b""
    assert d.unused_data == b"\n" + after + b"more"
    assert d.computed == d.received == checksum(DATA)
    assert d.finish() == b""
    # decode() reads no further than the checksum group either.
    assert tepsal.decode(TEXT + b"garbage\n\n") == DATA


def test_errors_raised_by_hand_have_the_fields():
    e = tepsal.ChecksumError("x")
    assert (e.data, e.received) == (b"", None)
    assert issubclass(tepsal.TruncatedError, tepsal.Error)
    assert issubclass(tepsal.Error, ValueError)


@pytest.mark.time_limit(60)
def test_any_bytes_decode_as_the_cli_decodes(cli):
    # Texts of every byte value, and texts damaged at random: the same bytes,
    # the same ending and the same words as the program.
    rng = random.Random(11)
    texts = [rng.randbytes(rng.randrange(40)) for _ in range(30)]
    for _ in range(30):
        t = bytearray(tepsal.encode(rng.randbytes(rng.randrange(200))))
        for _ in range(rng.randrange(1, 4)):
            t[rng.randrange(len(t))] = rng.randrange(256)
        texts.append(bytes(t))
    for text in texts:
        status, written, said = cli.decode(text)
        try:
            assert tepsal.decode(text) == written
            assert (status, said) == (0, ""), text
        except tepsal.ChecksumError as e:
            assert (status, said, e.data) == (1, str(e) + "\n", written), text
        except tepsal.TruncatedError as e:
            assert (status, e.data) == (1, written), text
            assert said.endswith(" is truncated: the six-bit text ends before its checksum\n")
