"""Sealing and opening: bytes, file objects, pieces, and every kind of tampering."""

import io
import os
import tracemalloc

import pytest

import kolvane
from kolvane import CHUNK

SIZES = [0, 1, 20, CHUNK - 1, CHUNK, CHUNK + 1, 3 * CHUNK + 5]


@pytest.mark.parametrize("size", SIZES)
def test_bytes_round_trip(key, size):
    data = os.urandom(size)
    sealed = key.public_key.seal(data)
    assert key.open(sealed) == data
    assert sealed.startswith(b"Structure elgamal_sealed")


@pytest.mark.parametrize("size", [0, CHUNK, 2 * CHUNK + 7])
def test_streams_round_trip(tmp_path, key, size):
    data = os.urandom(size)
    sealed = io.BytesIO()
    key.public_key.seal_stream(io.BytesIO(data), sealed)
    path = tmp_path / "sealed"
    path.write_bytes(sealed.getvalue())
    opened = io.BytesIO()
    with open(path, "rb") as source:
        key.open_stream(source, opened)
    assert opened.getvalue() == data
    assert key.open(sealed.getvalue()) == data


def test_pieces_of_any_size_give_the_same_stream(key):
    data = os.urandom(2 * CHUNK + 100)
    sealer = kolvane.Sealer(key.public_key)
    parts = [sealer.header]
    for start in range(0, len(data), 9999):
        parts.append(sealer.update(data[start : start + 9999]))
    parts.append(sealer.final())
    sealed = b"".join(parts)
    opener = kolvane.Opener(key)
    opened = [opener.update(sealed[i : i + 777]) for i in range(0, len(sealed), 777)]
    opened.append(opener.final())
    assert b"".join(opened) == data


def test_streaming_keeps_memory_bounded(key):
    size = 64 * CHUNK  # 4 MiB through, in chunks

    class Zeros(io.RawIOBase):
        left = size

        def readable(self):
            return True

        def readinto(self, b):
            n = min(len(b), self.left)
            b[:n] = bytes(n)
            self.left -= n
            return n

    class Sink(io.RawIOBase):
        length = 0

        def writable(self):
            return True

        def write(self, b):
            self.length += len(b)
            return len(b)

    sink = Sink()
    tracemalloc.start()
    key.public_key.seal_stream(io.BufferedReader(Zeros()), sink)
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    assert sink.length > size
    assert peak < 1 << 20


@pytest.fixture(scope="module")
def small_sealed(key):
    return key.public_key.seal(b"PAY 0000100 TO ALICE")


def test_every_flipped_byte_is_refused(key, small_sealed):
    for i in range(len(small_sealed)):
        forged = bytearray(small_sealed)
        forged[i] ^= 0x01
        with pytest.raises(kolvane.InvalidInput):  # authentication or header
            key.open(bytes(forged))


def test_cuts_and_additions_are_refused(key):
    data = os.urandom(2 * CHUNK + 10)
    sealed = key.public_key.seal(data)
    header = len(sealed) - len(data) - 3 * kolvane.sealing.OVERHEAD
    chunk = CHUNK + kolvane.sealing.OVERHEAD
    cuts = [header, header + 1, header + chunk, header + 2 * chunk, len(sealed) - 1]
    for cut in cuts:
        with pytest.raises(kolvane.AuthenticationError):
            key.open(sealed[:cut])
    with pytest.raises(kolvane.InvalidInput):
        key.open(sealed[: header - 1])
    with pytest.raises(kolvane.AuthenticationError):
        key.open(sealed + b"\0")
    first, second = sealed[header : header + chunk], sealed[header + chunk : header + 2 * chunk]
    swapped = sealed[:header] + second + first + sealed[header + 2 * chunk :]
    repeated = sealed[:header] + first + first + sealed[header + 2 * chunk :]
    for forged in (swapped, repeated):
        with pytest.raises(kolvane.AuthenticationError):
            key.open(forged)


# The library's code for a smaller key, whose header reads as longer than it
# allows, is an input error until the wrong-key change to its sealing code.
@pytest.mark.parametrize("sealed_to, opened_by", [
    ("key", "other_key"),  # the same size
    ("key", "big_key"),  # a larger key
    ("big_key", "key"),  # a smaller key
])
def test_another_key_of_any_size_cannot_open(request, sealed_to, opened_by):
    sealed = request.getfixturevalue(sealed_to).public_key.seal(b"PAY 0000100 TO ALICE")
    opener = request.getfixturevalue(opened_by)
    with pytest.raises(kolvane.AuthenticationError) as caught:
        opener.open(sealed)
    assert str(caught.value).startswith("Cannot open sealed data")
    with pytest.raises(kolvane.AuthenticationError):
        opener.open_stream(io.BytesIO(sealed), io.BytesIO())


def test_a_failed_stream_releases_no_chunk_past_the_failure(key):
    data = os.urandom(3 * CHUNK)
    sealed = bytearray(key.public_key.seal(data))
    sealed[-5] ^= 0x80  # in the last chunk
    out = io.BytesIO()
    with pytest.raises(kolvane.AuthenticationError):
        key.open_stream(io.BytesIO(bytes(sealed)), out)
    assert data.startswith(out.getvalue()) and len(out.getvalue()) < len(data)


def test_text_mode_streams_are_refused(tmp_path, key):
    (tmp_path / "t").write_text("text")
    with open(tmp_path / "t") as text, pytest.raises(TypeError):
        key.public_key.seal_stream(text, io.BytesIO())  # type: ignore[arg-type]


@pytest.mark.parametrize("cls", [kolvane.Sealer, kolvane.Opener])
def test_sealers_and_openers_are_context_managers_released_at_the_end(key, cls):
    owner = key.public_key if cls is kolvane.Sealer else key
    feed = b"data" if cls is kolvane.Sealer else key.public_key.seal(b"data")
    with cls(owner) as stream:
        assert isinstance(stream, cls)
        stream.update(feed)
    assert not stream._ptr
    with pytest.raises(ValueError, match="closed"):
        stream.update(feed)
    with pytest.raises(ValueError, match="closed"):
        stream.final()
    stream.close()  # again: nothing to release
    with pytest.raises(RuntimeError), cls(owner) as failed:
        raise RuntimeError
    assert not failed._ptr


def test_sealing_table_streams_open(key):
    data = os.urandom(CHUNK + 3)
    with kolvane.SealingTable(key.public_key) as table:
        assert key.open(table.seal(data)) == data
        with kolvane.Sealer(table) as sealer:
            sealed = sealer.header + sealer.update(data) + sealer.final()
        assert key.open(sealed) == data
    with pytest.raises(ValueError):
        table.seal(data)


def test_seal_many_seals_the_others_and_names_each_failure(tmp_path, key):
    (tmp_path / "in").mkdir()
    (tmp_path / "sub").mkdir()
    out = tmp_path / "out"
    out.mkdir()
    texts = {"a": b"", "b": b"x", "c": os.urandom(1024), "d": os.urandom(CHUNK + 9)}
    for name, text in texts.items():
        (tmp_path / "in" / name).write_bytes(text)
    (tmp_path / "sub" / "a").write_bytes(b"twin")
    (tmp_path / "in" / "blocked").write_bytes(b"b")
    (out / "blocked.sealed").mkdir()  # no file can replace it
    sources = [str(tmp_path / "in" / n) for n in texts]
    missing, blocked, twin = (str(tmp_path / "in" / "missing"), str(tmp_path / "in" / "blocked"), str(tmp_path / "sub" / "a"))
    failures = key.public_key.seal_many(sources[:2] + [missing, blocked, twin] + sources[2:], out)
    assert set(failures) == {missing, blocked, twin}
    assert isinstance(failures[missing], kolvane.FileNotFound)
    assert isinstance(failures[blocked], kolvane.FileError)
    assert isinstance(failures[twin], ValueError)
    for name, text in texts.items():
        assert key.open((out / (name + ".sealed")).read_bytes()) == text
    assert sorted(p.name for p in out.iterdir()) == ["a.sealed", "b.sealed", "blocked.sealed", "c.sealed", "d.sealed"]


def test_two_workers_give_sealed_data_that_opens(key):
    ctx = kolvane.Context()
    assert ctx.workers == 1
    ctx.set_workers(2)
    assert ctx.workers == 2
    data = os.urandom(100)
    assert key.open(key.public_key.seal(data, context=ctx)) == data
    with pytest.raises(kolvane.SizeError):
        ctx.set_workers(3)
    ctx.set_workers(1)
    assert ctx.workers == 1


@pytest.fixture(scope="module")
def third_key():
    return kolvane.PrivateKey.generate(bits=512)


@pytest.mark.parametrize("size", [0, 20, CHUNK + 1])
def test_several_recipients_each_open_and_no_other_key(key, other_key, third_key, size):
    data = os.urandom(size)
    sealed = kolvane.seal(data, key.public_key, other_key.public_key)
    assert sealed.startswith(b"Structure elgamal_sealed v2")
    assert key.open(sealed) == data and other_key.open(sealed) == data
    with pytest.raises(kolvane.AuthenticationError):
        third_key.open(sealed)
    # The same recipients in pieces, through the sealer itself.
    with kolvane.Sealer((other_key.public_key, key.public_key)) as sealer:
        pieces = sealer.header + sealer.update(data[:7]) + sealer.update(data[7:]) + sealer.final()
    assert key.open(pieces) == data and other_key.open(pieces) == data


def test_one_recipient_is_the_one_key_stream(key):
    sealed = kolvane.seal(b"data", key.public_key)
    assert sealed.startswith(b"Structure elgamal_sealed v1")
    assert key.open(sealed) == b"data"


def test_a_changed_recipient_line_is_refused_by_every_key(key, other_key):
    sealed = kolvane.seal(b"data", key.public_key, other_key.public_key)
    at = sealed.index(b"\nk: ") + 4
    changed = sealed[:at] + (b"0" if sealed[at : at + 1] != b"0" else b"1") + sealed[at + 1 :]
    for k in (key, other_key):
        with pytest.raises((kolvane.AuthenticationError, kolvane.InvalidInput)):
            k.open(changed)


@pytest.mark.parametrize("count", [0, 65])
def test_no_recipient_or_too_many_is_refused(key, count):
    with pytest.raises(kolvane.SizeError):
        kolvane.seal(b"data", *[key.public_key] * count)


def test_a_recipient_that_is_not_a_public_key_is_refused(key):
    with pytest.raises(TypeError):
        kolvane.seal(b"data", key.public_key, key)
