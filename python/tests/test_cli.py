"""The module writes and reads the native tepsal's text to the byte."""

import random

import pytest

import tepsal

SMALL = range(0, 201)


def pieces(data, cuts):
    """data cut at the given offsets."""
    bounds = [0, *cuts, len(data)]
    return [data[a:b] for a, b in zip(bounds, bounds[1:])]


def encode_in(parts, **kw):
    e = tepsal.Encoder(**kw)
    return b"".join(e.update(p) for p in parts) + e.finish()


def decode_in(parts):
    d = tepsal.Decoder()
    out = b"".join(d.update(p) for p in parts)
    assert d.eof
    return out + d.finish()


@pytest.fixture(scope="module")
def small_cases(cli):
    rng = random.Random(23)
    cases = []
    for n in SMALL:
        data = bytes(rng.randrange(256) for _ in range(n))
        cases.append((data, cli.encode(data)))
    return cases


@pytest.mark.time_limit(60)
def test_small_sizes_every_split(small_cases, cli):
    for data, text in small_cases:
        assert tepsal.encode(data) == text, len(data)
        assert tepsal.decode(text) == data, len(data)
        # Every cut in two, and one byte or character at a time.
        for k in range(len(data) + 1):
            assert encode_in(pieces(data, [k])) == text, (len(data), k)
        assert encode_in([data[i : i + 1] for i in range(len(data))]) == text
        for k in range(len(text) + 1):
            assert decode_in(pieces(text, [k])) == data, (len(data), k)
        assert decode_in([text[i : i + 1] for i in range(len(text))]) == data
    # And what the program decodes from that text is what the module decoded.
    for data, text in small_cases[::20]:
        assert cli.decode(text) == (0, data, "")


@pytest.mark.time_limit(60)
@pytest.mark.parametrize("kind", ["random", "ones", "zeros"])
def test_one_mebibyte(kind, cli):
    n = 1 << 20
    data = {
        "random": random.Random(1).randbytes(n),
        "ones": b"\xff" * n,
        "zeros": bytes(n),
    }[kind]
    text = cli.encode(data)
    assert tepsal.encode(data) == text
    assert tepsal.decode(text) == data
    rng = random.Random(2)
    cuts = sorted(rng.randrange(n) for _ in range(40))
    assert encode_in(pieces(data, cuts)) == text
    cuts = sorted(rng.randrange(len(text)) for _ in range(40))
    assert decode_in(pieces(text, cuts)) == data
    assert cli.decode(text) == (0, data, "")


@pytest.mark.time_limit(60)
def test_crlf(cli):
    rng = random.Random(3)
    for n in [0, 1, 2, 45, 46, 47, 48, 49, 96, 1000, 70000]:
        data = rng.randbytes(n)
        text = cli.encode(data).replace(b"\n", b"\r\n")
        assert tepsal.encode(data, crlf=True) == text, n
        assert encode_in(pieces(data, [n // 3, n // 2]), crlf=True) == text, n
        assert tepsal.decode(text) == data
        assert decode_in(pieces(text, [len(text) // 2])) == data
        # A DOS file: CR LF and an end-of-text byte past the checksum group.
        assert cli.decode(text + b"\x1a") == (0, data, "")
        assert tepsal.decode(text + b"\x1a") == data
