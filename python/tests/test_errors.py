"""Bad input of every kind raises the right exception with the library's message."""

import errno
import os
import shutil
import subprocess
import sys
import tempfile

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


def test_missing_file_is_a_file_not_found_error_with_the_library_message(tmp_path):
    path = tmp_path / "absent.pub"
    for load in (kolvane.PublicKey.load, kolvane.PrivateKey.load, kolvane.Ciphertext.load):
        with pytest.raises(kolvane.FileNotFound) as caught:
            load(path)
        assert str(caught.value) == f"Cannot open file {path}!"
        assert isinstance(caught.value, FileNotFoundError) and isinstance(caught.value, kolvane.FileError)
        assert caught.value.errno == errno.ENOENT


def test_missing_directory_is_a_file_not_found_error(tmp_path, key):
    with pytest.raises(FileNotFoundError) as caught:
        key.public_key.save(tmp_path / "no" / "such" / "dir.pub")
    assert str(caught.value).startswith("Cannot open file ")
    with pytest.raises(kolvane.FileNotFound):
        key.save(tmp_path / "no" / "k.priv", tmp_path / "k.pub")
    assert not (tmp_path / "k.pub").exists()


# Run as another user when root, whom the permission bits would not stop.
_REFUSED_ACCESS = """
import sys, kolvane
key = kolvane.PublicKey(open(sys.argv[3], "rb").read())
for what, call in [("load", lambda: kolvane.PublicKey.load(sys.argv[1])),
                   ("save", lambda: key.save(sys.argv[2]))]:
    try:
        call()
    except kolvane.PermissionDenied as e:
        assert isinstance(e, PermissionError) and isinstance(e, kolvane.FileError), type(e).__mro__
        print(what, e.errno)
"""


def test_refused_access_is_a_permission_error(key):
    with tempfile.TemporaryDirectory() as top:  # pytest's own are closed to the other user
        os.chmod(top, 0o755)
        public, unreadable, closed = (os.path.join(top, name) for name in ("text.pub", "k.pub", "closed"))
        with open(public, "wb") as f:
            f.write(bytes(key.public_key))
        os.chmod(public, 0o644)
        key.public_key.save(unreadable)
        os.chmod(unreadable, 0)
        os.mkdir(closed, 0o555)
        # The package and the library, copied where the other user can read
        # them: the tree they came from may be closed to that user.
        package = os.path.join(top, "site", "kolvane")
        shutil.copytree(os.path.dirname(kolvane.__file__), package,
                        ignore=shutil.ignore_patterns("__pycache__", "libkolvane.so*"))
        library = os.path.join(top, os.path.basename(kolvane.library_path))
        shutil.copyfile(kolvane.library_path, library)
        for directory, _, files in os.walk(top):
            os.chmod(directory, 0o755 if directory != closed else 0o555)
            for name in files:
                if os.path.join(directory, name) != unreadable:
                    os.chmod(os.path.join(directory, name), 0o644)
        env = dict(os.environ, KOLVANE_LIBRARY=library, PYTHONPATH=os.path.dirname(package))
        demote = (lambda: os.setuid(65534)) if os.geteuid() == 0 else None
        result = subprocess.run([sys.executable, "-c", _REFUSED_ACCESS, unreadable, os.path.join(closed, "new.pub"),
                                 public], env=env, preexec_fn=demote, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["load", str(errno.EACCES), "save", str(errno.EACCES)]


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
    for cls in (kolvane.InvalidInput, kolvane.AuthenticationError, kolvane.SizeError, kolvane.FileError,
                kolvane.FileNotFound, kolvane.PermissionDenied, kolvane.FileExists, kolvane.OutOfMemory,
                kolvane.RandomSourceError):
        assert issubclass(cls, kolvane.Error)


@pytest.mark.parametrize("options", [{"disc_bits": 32769}, {"max_disc_bits": 1}, {"max_disc_bits": 2**32}])
def test_contexts_the_library_refuses(options):
    with pytest.raises(kolvane.SizeError):
        kolvane.Context(**options)
