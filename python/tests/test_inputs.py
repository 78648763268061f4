"""Every call that takes data takes it bytes-like (bytes, bytearray, memoryview,
array), with the same result; an int, a list or a str is a TypeError rather
than data made of it."""

import array
import io

import pytest

import kolvane

KINDS = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "memoryview of a slice": lambda b: memoryview(b"#" + b + b"#")[1:-1],
    "array": lambda b: array.array("B", b),
}
NOT_DATA = [20, [1, 2], "text", 1.5]


def _sealer_output(k, data):
    with kolvane.Sealer(k.public_key) as sealer:
        return k.open(sealer.header + sealer.update(data) + sealer.final())


def _opener_output(k, sealed):
    with kolvane.Opener(k) as opener:
        return opener.update(sealed) + opener.final()


class _Source(io.RawIOBase):
    """A binary source whose reads give the kind under test."""

    def __init__(self, data, kind):
        self.data, self.kind = data, kind

    def read(self, size=-1):
        block, self.data = self.data[:size], self.data[size:]
        return self.kind(block)


def _streamed(k, data, kind):
    sealed, opened = io.BytesIO(), io.BytesIO()
    k.public_key.seal_stream(_Source(data, kind), sealed)
    k.open_stream(_Source(sealed.getvalue(), kind), opened)
    return opened.getvalue()


# name: (the bytes it takes, from the key; the result, comparable across kinds)
CALLS = {
    "PublicKey": (lambda k: bytes(k.public_key), lambda k, d: kolvane.PublicKey(d)),
    "PrivateKey": (lambda k: bytes(k), lambda k, d: bytes(kolvane.PrivateKey(d))),
    "Ciphertext": (lambda k: bytes(k.public_key.encrypt(bytes(20))), lambda k, d: k.decrypt(kolvane.Ciphertext(d))),
    "encrypt": (lambda k: b"m" * 20, lambda k, d: k.decrypt(k.public_key.encrypt(d))),
    "seal": (lambda k: b"data", lambda k, d: k.open(k.public_key.seal(d))),
    "open": (lambda k: k.public_key.seal(b"data"), lambda k, d: k.open(d)),
    "Sealer.update": (lambda k: b"data", _sealer_output),
    "Opener.update": (lambda k: k.public_key.seal(b"data"), _opener_output),
    "Context seed": (lambda k: b"seed", lambda k, d: kolvane.Group(-23).random(context=kolvane.Context(seed=d))),
}


@pytest.mark.parametrize("call", CALLS)
def test_every_bytes_like_kind_gives_the_same_result(key, call):
    data, use = CALLS[call]
    expected = use(key, data(key))
    for name, kind in KINDS.items():
        assert use(key, kind(data(key))) == expected, name


@pytest.mark.parametrize("call", CALLS)
def test_other_types_are_not_data(key, call):
    _, use = CALLS[call]
    for value in NOT_DATA:
        with pytest.raises(TypeError):
            use(key, value)


@pytest.mark.parametrize("kind", KINDS)
def test_streams_take_sources_that_give_any_bytes_like_kind(key, kind):
    data = bytes(range(256)) * 300
    assert _streamed(key, data, KINDS[kind]) == data


def test_a_source_that_gives_text_is_refused(key):
    with pytest.raises(TypeError, match="binary mode"):
        _streamed(key, b"data", lambda b: b.decode())
