"""Bad input of every kind raises the right exception with the library's message."""

import errno

import pytest

import kolvane
from conftest import DATA


def _replace(text: bytes, member: bytes, value: bytes) -> bytes:
    lines = text.splitlines(keepends=True)
    return b"".join(member + b": " + value + b"\n" if l.startswith(member + b":") else l for l in lines)


PUB = (DATA / "kat.pub").read_bytes()


@pytest.mark.parametrize(
    "text, member",
    [
        (b"", "D"),
        (b"garbage", "D"),
        (_replace(PUB, b"D", b"-111"), "c"),  # D that no longer fits c
        (_replace(PUB, b"D", b"23"), "D"),  # positive D
        (_replace(PUB, b"c", b"(0,1)"), "c"),
        (_replace(PUB, b"a", b"(x,1)"), "a"),
        (_replace(PUB, b"D", b"-" + b"9" * 20000), "D"),  # beyond the digit bound
        (PUB.replace(b"(", b"\0"), "c"),
    ],
)
def test_public_keys_the_reader_refuses(text, member):
    with pytest.raises(kolvane.InvalidInput) as caught:
        kolvane.PublicKey(text)
    assert str(caught.value) == f"Cannot load member {member}!"
    assert caught.value.code == 3


@pytest.mark.parametrize(
    "cls, text",
    [
        (kolvane.Ciphertext, b"Structure elgamal_enc\ng: (1,1)\nC: 00"),
        (kolvane.Ciphertext, b"Structure elgamal_enc\ng: (-1,1)\n"),
        (kolvane.PrivateKey, b"Structure elgamal_privk\na: x\n" + PUB),
    ],
)
def test_other_records_the_readers_refuse(cls, text):
    with pytest.raises(kolvane.InvalidInput) as caught:
        cls(text)
    assert str(caught.value).startswith("Cannot load member ")


def test_missing_file_is_a_file_error_with_the_library_message(tmp_path):
    path = tmp_path / "absent.pub"
    for load in (kolvane.PublicKey.load, kolvane.PrivateKey.load, kolvane.Ciphertext.load):
        with pytest.raises(kolvane.FileError) as caught:
            load(path)
        assert str(caught.value) == f"Cannot open file {path}!"
        assert isinstance(caught.value, OSError)
        assert caught.value.errno == errno.ENOENT


def test_unwritable_path_is_a_file_error(tmp_path, key):
    with pytest.raises(kolvane.FileError) as caught:
        key.public_key.save(tmp_path / "no" / "such" / "dir.pub")
    assert str(caught.value).startswith("Cannot open file ")


def test_paths_with_nul_bytes_are_refused(tmp_path, key):
    (tmp_path / "a").write_bytes(bytes(key.public_key))
    with pytest.raises(ValueError):
        kolvane.PublicKey.load(str(tmp_path / "a") + "\0b")
    with pytest.raises(ValueError):
        key.public_key.save(str(tmp_path / "a") + "\0b")


@pytest.mark.parametrize("bits", [-1, 0, 4, 2**31, 2**64, 10**6])
def test_key_sizes_the_library_refuses(bits):
    with pytest.raises(kolvane.SizeError) as caught:
        kolvane.PrivateKey.generate(bits=bits)
    assert str(caught.value) == "Cannot generate a discriminant of this size!"


def test_wrong_types_are_type_errors(key):
    with pytest.raises(TypeError):
        kolvane.PrivateKey.generate(bits="2048")  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        kolvane.PublicKey("text")  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        key.decrypt(b"not a ciphertext")  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        key.public_key.encrypt(bytes(20), context="ctx")  # type: ignore[arg-type]


def test_a_context_limit_refuses_larger_keys(big_key):
    small = kolvane.Context(max_disc_bits=1024)
    with pytest.raises(kolvane.InvalidInput) as caught:
        kolvane.PublicKey(bytes(big_key.public_key), context=small)
    assert str(caught.value) == "Cannot load member D!"
    with pytest.raises(kolvane.Error):
        big_key.public_key.encrypt(bytes(20), context=small)
    assert kolvane.PublicKey(bytes(big_key.public_key))  # the default context takes it


def test_every_error_is_a_kolvane_error():
    for cls in (kolvane.InvalidInput, kolvane.AuthenticationError, kolvane.SizeError,
                kolvane.FileError, kolvane.FileExists, kolvane.OutOfMemory, kolvane.RandomSourceError):
        assert issubclass(cls, kolvane.Error)


@pytest.mark.parametrize("options", [{"disc_bits": 32769}, {"max_disc_bits": 1}, {"max_disc_bits": 2**32}])
def test_contexts_the_library_refuses(options):
    with pytest.raises(kolvane.SizeError):
        kolvane.Context(**options)
