"""Key generation, keys as bytes and as files, fingerprints."""

import base64
import errno
import hashlib
import os
import stat
import struct

import pytest

import kolvane


@pytest.mark.parametrize("bits", [5, 64, 512])
def test_generated_pair_survives_bytes(bits):
    key = kolvane.PrivateKey.generate(bits=bits)
    again = kolvane.PrivateKey(bytes(key))
    assert bytes(again) == bytes(key)
    assert again.public_key == key.public_key
    pub = kolvane.PublicKey(bytes(key.public_key))
    assert pub == key.public_key and hash(pub) == hash(key.public_key)
    assert -pub.group.discriminant >= 2 ** (bits + 2)


def test_generator_to_the_exponent_is_the_public_form(key):
    text = bytes(key).decode()
    x = int(text.split("a:")[1].split()[0])
    pub = key.public_key
    assert pub.generator ** x == pub.public_form


def test_public_file_round_trip(tmp_path, key):
    path = tmp_path / "k.pub"
    key.public_key.save(path)
    assert path.read_bytes() == bytes(key.public_key)
    assert kolvane.PublicKey.load(path) == key.public_key
    assert kolvane.PublicKey.load(str(path).encode()) == key.public_key


def test_pair_files_round_trip(tmp_path, key):
    priv, pub = tmp_path / "k.priv", tmp_path / "k.pub"
    key.save(priv, pub)
    assert stat.S_IMODE(os.stat(priv).st_mode) == 0o600
    assert priv.read_bytes() == bytes(key)
    assert pub.read_bytes() == bytes(key.public_key)
    loaded = kolvane.PrivateKey.load(priv)
    assert loaded.public_key == key.public_key
    assert bytes(loaded) == bytes(key)


@pytest.mark.parametrize("present", ["both", "private", "public"])
def test_pair_writer_refuses_existing_files_unless_told_to_replace(tmp_path, key, other_key, present):
    priv, pub = tmp_path / "k.priv", tmp_path / "k.pub"
    key.save(priv, pub)
    kept = {"both": (priv, pub), "private": (priv,), "public": (pub,)}[present]
    for path in {priv, pub} - set(kept):
        path.unlink()
    before = {path: path.read_bytes() for path in kept}
    with pytest.raises(kolvane.FileExists) as caught:
        other_key.save(priv, pub)
    assert caught.value.errno == errno.EEXIST
    assert isinstance(caught.value, FileExistsError) and isinstance(caught.value, kolvane.FileError)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(p.name for p in kept)  # neither written
    assert all(path.read_bytes() == text for path, text in before.items())
    other_key.save(priv, pub, replace=True)
    assert kolvane.PrivateKey.load(priv).public_key == other_key.public_key
    assert kolvane.PublicKey.load(pub) == other_key.public_key


def _layout(*numbers):
    out = b""
    for x in numbers:
        n = (abs(x).bit_length() + 31) // 32
        out += struct.pack("<i", -n if x < 0 else n) + abs(x).to_bytes(4 * n, "little")
    return out


def test_digest_is_sha256_of_the_layouts_of_d_c_and_a(key):
    pub = key.public_key
    expected = hashlib.sha256(
        _layout(pub.group.discriminant, *tuple(pub.generator), *tuple(pub.public_form))
    ).digest()
    assert pub.digest() == expected


def test_line_is_the_base64_of_the_layouts_and_the_digests_start(key, kat_key):
    for pub in (key.public_key, kat_key.public_key):
        line = pub.line
        assert line.startswith("kolvane1:") and "\n" not in line
        raw = _layout(pub.group.discriminant, *tuple(pub.generator), *tuple(pub.public_form))
        body = base64.urlsafe_b64encode(raw + pub.digest()[:4]).decode().rstrip("=")
        assert line == "kolvane1:" + body


def test_line_reads_back_as_a_line_as_bytes_and_from_a_file(tmp_path, key):
    pub = key.public_key
    line = pub.line
    path = tmp_path / "k.line"
    path.write_text(line + "\n")
    for back in (
        kolvane.PublicKey.from_line(line),
        kolvane.PublicKey.from_line(line.encode() + b"\n"),
        kolvane.PublicKey(line.encode()),
        kolvane.PublicKey.load(path),
    ):
        assert back == pub and back.line == line


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda line: line[:-3], "its bytes are not a key's|not base64"),
        (lambda line: line[:40] + ("B" if line[40] == "A" else "A") + line[41:], "checksum does not match|not base64"),
        (lambda line: line[:30] + " " + line[30:], "not base64"),
    ],
)
def test_a_changed_line_is_refused_everywhere(tmp_path, key, change, message):
    bad = change(key.public_key.line)
    path = tmp_path / "bad.line"
    path.write_text(bad)
    pattern = "^Cannot read a one-line public key: .*(" + message + ")"
    for read in (
        lambda: kolvane.PublicKey.from_line(bad),
        lambda: kolvane.PublicKey(bad.encode()),
        lambda: kolvane.PublicKey.load(path),
    ):
        with pytest.raises(kolvane.InvalidInput, match=pattern):
            read()


def test_text_not_starting_with_the_prefix_is_read_as_a_key_file(key):
    other = key.public_key.line.replace("kolvane1:", "kolvane2:")
    with pytest.raises(kolvane.InvalidInput, match="^Cannot read a one-line public key: it does not start with"):
        kolvane.PublicKey.from_line(other)
    with pytest.raises(kolvane.InvalidInput, match="^Cannot load member D!$"):
        kolvane.PublicKey(other.encode())


def test_fingerprint_is_the_base64_of_the_digest(key, other_key):
    pub = key.public_key
    digest = pub.digest()
    assert len(digest) == 32
    text = base64.b64encode(digest).decode().rstrip("=")
    assert pub.fingerprint() == "SHA256:" + text
    assert len(pub.fingerprint()) == 50
    assert other_key.public_key.digest() != digest


def test_private_text_with_another_public_key_is_refused(key, other_key):
    own = bytes(key)
    mixed = own[: own.index(b"Structure elgamal_pubk")] + bytes(other_key.public_key)
    with pytest.raises(kolvane.InvalidInput, match="^The private key does not match its public key!$"):
        kolvane.PrivateKey(mixed)


def test_private_text_without_public_key_is_refused(key):
    own = bytes(key)
    with pytest.raises(kolvane.InvalidInput):
        kolvane.PrivateKey(own[: own.index(b"Structure elgamal_pubk")])


def test_private_repr_shows_no_secret(key):
    x = bytes(key).split(b"a:")[1].split()[0].decode()
    assert x not in repr(key)
    assert key.public_key.fingerprint() in repr(key)


def test_seeded_contexts_repeat_the_public_draws_not_the_secret():
    one, two = (kolvane.PrivateKey.generate(bits=128, context=kolvane.Context(seed=b"s")) for _ in range(2))
    a, b = one.public_key, two.public_key
    assert a.group == b.group and a.generator == b.generator
    assert a.public_form != b.public_form


# At the floor: the cheapest derivation the library accepts.
FAST = {"opslimit": 2, "memlimit": 8 << 20}


def test_pair_under_a_passphrase_round_trips(tmp_path, key):
    priv, pub = tmp_path / "k.priv", tmp_path / "k.pub"
    key.save(priv, pub, passphrase="pässword", **FAST)
    assert priv.read_bytes().startswith(b"Structure elgamal_privk_sealed\n")
    assert str(int(bytes(key).split(b"a:")[1].split()[0])).encode() not in priv.read_bytes()
    assert kolvane.PrivateKey.load(priv, passphrase="pässword").public_key == key.public_key
    assert bytes(kolvane.PrivateKey.load(priv, passphrase="pässword".encode())) == bytes(key)
    assert kolvane.PublicKey.load(pub) == key.public_key


@pytest.mark.parametrize("given", [None, "wrong", "", b"p\xc3\xa4ssword\n"])
def test_missing_or_wrong_passphrase_is_its_own_error(tmp_path, key, given):
    priv, pub = tmp_path / "k.priv", tmp_path / "k.pub"
    key.save(priv, pub, passphrase="pässword", **FAST)
    with pytest.raises(kolvane.PassphraseError) as caught:
        kolvane.PrivateKey.load(priv, passphrase=given)
    assert caught.value.code == 12
    assert not isinstance(caught.value, kolvane.AuthenticationError)


def test_damaged_protected_file_is_not_a_wrong_passphrase(tmp_path, key):
    priv, pub = tmp_path / "k.priv", tmp_path / "k.pub"
    key.save(priv, pub, passphrase="x", **FAST)
    text = bytearray(priv.read_bytes())
    at = text.index(b"box: ") + 7
    text[at] = ord("0") if text[at] != ord("0") else ord("1")
    priv.write_bytes(bytes(text))
    with pytest.raises(kolvane.AuthenticationError):
        kolvane.PrivateKey.load(priv, passphrase="x")


@pytest.mark.parametrize("limits", [{"opslimit": 1}, {"memlimit": 1 << 20}, {"opslimit": 17}])
def test_passphrase_parameters_below_the_floor_are_refused(tmp_path, key, limits):
    priv, pub = tmp_path / "k.priv", tmp_path / "k.pub"
    with pytest.raises(kolvane.SizeError):
        key.save(priv, pub, passphrase="x", **{**FAST, **limits})
    assert not priv.exists() and not pub.exists()
