"""Keys and ciphertexts, in memory and in the library's text files.

``bytes(key)`` (or ``key.encode()``) is the text the library writes to a
key file, and the constructors read that text back with the checks of the
file readers, so keys travel as the files do.  A private key's text carries
its public key after its own lines (the layout of a private file written
with the public key), so that one text or file restores the pair.
"""

from __future__ import annotations

import os
from ctypes import Structure, byref, c_char_p, c_size_t, c_ulonglong, c_void_p, create_string_buffer
from typing import BinaryIO, Dict, Iterable, Optional, Tuple, Union

from ._library import (
    DIGEST_SIZE,
    FINGERPRINT_SIZE,
    PAIR_NO_REPLACE,
    PAIR_PUBLIC_IN_PRIVATE,
    PUBK_LINE_MAX,
    lib,
)
from .context import Context, as_bytes, new_handle, resolve
from .exceptions import ERR_KEY, InvalidInput, SizeError
from .forms import Form, Group
from .sealing import open_bytes, open_stream, seal_bytes, seal_many, seal_stream

__all__ = ["PublicKey", "PrivateKey", "Ciphertext", "MESSAGE_SIZE"]

Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

#: The length of a message of the 20-byte scheme (:meth:`PublicKey.encrypt`).
MESSAGE_SIZE = 20

_MAX_KEYGEN_BITS = 2**31 - 1


def _path(path: Path) -> bytes:
    """The path as the bytes the C library gets; a NUL would cut it short there."""
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("embedded null byte in a path")
    return name


class _Passphrase(Structure):
    """The library's elgamal_passphrase: the bytes, their length, Argon2id's
    passes and bytes (0 for the library's defaults)."""

    _fields_ = [("text", c_char_p), ("length", c_size_t), ("opslimit", c_ulonglong), ("memlimit", c_size_t)]


def _passphrase_bytes(passphrase: Union[str, bytes, None]) -> Optional[bytes]:
    """A passphrase as bytes: a str in UTF-8."""
    if passphrase is None:
        return None
    if isinstance(passphrase, str):
        return passphrase.encode("utf-8")
    return as_bytes(passphrase)


def _read_text(reader: object, ptr: int, data: bytes, context: Optional[Context]) -> None:
    data = as_bytes(data)
    ctx = resolve(context)
    with ctx._lock:
        ctx.check(reader(ctx._ptr, ptr, data, len(data)))  # type: ignore[operator]


def _read_file(reader: object, ptr: int, path: Path, context: Optional[Context]) -> None:
    name = _path(path)
    ctx = resolve(context)
    with ctx._lock:
        ctx.check(reader(ctx._ptr, ptr, name))  # type: ignore[operator]


class _Record:
    """A library record behind an opaque handle, freed with the object.

    Copies and pickles are made again from the record's text, so each
    object owns its own handle.
    """

    __slots__ = ("_ptr", "__weakref__")
    _free = staticmethod(lambda ptr: None)

    _ptr: int

    def __del__(self) -> None:
        if getattr(self, "_ptr", 0) and lib is not None:
            type(self)._free(self._ptr)
            self._ptr = 0

    def __reduce__(self) -> Tuple[type, Tuple[bytes]]:
        return type(self), (self.encode(),)  # type: ignore[attr-defined]


class PublicKey(_Record):
    """A public key (D, c, a): the discriminant, the generator c and a = c^x.

    :param data: the text of a public-key file, or the key's one-line form
        (:attr:`line`), as bytes or any bytes-like object.
    :raises InvalidInput: for text the library's public-key reader refuses,
        with its message ("Cannot load member c!", "Cannot read a one-line
        public key: ...!").
    """

    __slots__ = ("_text",)
    _free = staticmethod(lib.elgamal_pubk_free)

    def __init__(self, data: bytes, *, context: Optional[Context] = None) -> None:
        self._ptr = new_handle(lib.elgamal_pubk_new)
        _read_text(lib.kolvane_elgamal_pubk_read_buffer, self._ptr, data, context)
        self._text: Optional[bytes] = None

    @classmethod
    def _own(cls, ptr: int) -> PublicKey:
        k = object.__new__(cls)
        k._ptr = ptr
        k._text = None
        return k

    @classmethod
    def from_line(cls, line: Union[str, bytes], *, context: Optional[Context] = None) -> PublicKey:
        """The key whose one-line form (:attr:`line`) is ``line``: exactly
        that spelling (one line feed after it allowed), its checksum
        matching, the key then held to every check of a key file.

        :raises InvalidInput: for anything else, with the reader's message
            ("Cannot read a one-line public key: its checksum does not
            match (mistyped or cut?)!").
        """
        text = line.encode("utf-8") if isinstance(line, str) else as_bytes(line)
        k = cls._own(new_handle(lib.elgamal_pubk_new))
        _read_text(lib.kolvane_elgamal_pubk_read_line, k._ptr, text, context)
        return k

    @property
    def line(self) -> str:
        """The key on one line (``"kolvane1:..."``, no line feed), as
        ``kolvane pubkey --line`` prints it: the URL-safe base64 of the
        key's canonical bytes and a checksum.  :meth:`from_line`,
        :class:`PublicKey` and :meth:`load` read it back.
        """
        return resolve(None).write_text(lib.kolvane_elgamal_pubk_write_line, self._ptr, PUBK_LINE_MAX).decode("ascii")

    @classmethod
    def load(cls, path: Path, *, context: Optional[Context] = None) -> PublicKey:
        """The public key in the file at ``path`` (a key file, or a file
        holding the key's one-line form).

        :raises FileError: for a file that cannot be opened or read:
            :class:`FileNotFound` (a :class:`FileNotFoundError`) for a missing
            one, :class:`PermissionDenied` (a :class:`PermissionError`) for
            one the system refuses.
        :raises InvalidInput: for a file the reader refuses.
        """
        k = cls._own(new_handle(lib.elgamal_pubk_new))
        _read_file(lib.kolvane_elgamal_pubk_read, k._ptr, path, context)
        return k

    def save(self, path: Path, *, context: Optional[Context] = None) -> None:
        """Write the key to ``path``, replacing a file there whole or not at all.

        :raises FileError: as the library's writer reports it
            (:class:`FileNotFound` for a missing directory,
            :class:`PermissionDenied` for one the system refuses ...).
        """
        name = _path(path)
        ctx = resolve(context)
        with ctx._lock:
            ctx.check(lib.kolvane_elgamal_pubk_write(ctx._ptr, self._ptr, name))

    def encode(self) -> bytes:
        """The text of the key's file."""
        if self._text is None:
            self._text = resolve(None).write_text(lib.kolvane_elgamal_pubk_write_buffer, self._ptr, 4096)
        return self._text

    __bytes__ = encode

    def digest(self) -> bytes:
        """The SHA-256 digest of the key's canonical text (32 bytes)."""
        out = create_string_buffer(DIGEST_SIZE)
        lib.elgamal_pubk_digest(out, self._ptr)
        return out.raw

    def fingerprint(self) -> str:
        """``"SHA256:"`` and the unpadded base64 of :meth:`digest`, as the tool prints it."""
        out = create_string_buffer(FINGERPRINT_SIZE)
        code = lib.elgamal_pubk_fingerprint(out, FINGERPRINT_SIZE, self._ptr)
        if code:
            raise resolve(None).error(code)
        return out.value.decode("ascii")

    def _members(self) -> Dict[bytes, bytes]:
        members = {}
        for line in self.encode().splitlines():
            name, sep, value = line.partition(b":")
            if sep:
                members[name.strip()] = value.strip()
        return members

    @property
    def group(self) -> Group:
        """The class group of the key's discriminant."""
        return Group(int(self._members()[b"D"]))

    def _member_form(self, member: bytes) -> Tuple[int, int]:
        a, b = self._members()[member].strip(b"()").split(b",")
        return int(a), int(b)

    def _form(self, member: bytes) -> Form:
        return self.group.form(*self._member_form(member))

    @property
    def generator(self) -> Form:
        """The generator form c."""
        return self._form(b"c")

    @property
    def public_form(self) -> Form:
        """The public form a = c^x."""
        return self._form(b"a")

    def encrypt(self, message: bytes, *, context: Optional[Context] = None) -> Ciphertext:
        """The 20-byte scheme: a ciphertext (g, C) of a message of exactly 20 bytes
        (bytes-like).

        **Unauthenticated and malleable**: flipping a bit of C flips the same
        bit of the decrypted message, and a wrong key decrypts to unrelated
        bytes without an error.  Use :meth:`seal` for anything but
        experiments with the scheme itself.

        :raises SizeError: for a message of another length.
        :raises InvalidInput: for a key encryption refuses.
        """
        message = as_bytes(message)
        if len(message) != MESSAGE_SIZE:
            raise SizeError(f"a message of the 20-byte scheme has {MESSAGE_SIZE} bytes, not {len(message)}")
        ctx = resolve(context)
        enc = Ciphertext._own(new_handle(lib.elgamal_enc_new))
        with ctx._lock:
            ctx.check(lib.kolvane_elgamal_encrypt(ctx._ptr, self._ptr, message, enc._ptr))
        return enc

    def seal(self, data: bytes, *, context: Optional[Context] = None) -> bytes:
        """Authenticated encryption of ``data`` (bytes-like, of any length) to this key.

        Only the private key opens it (:meth:`PrivateKey.open`); any change
        to the sealed bytes is detected.
        """
        return seal_bytes(self, data, context)

    def seal_stream(self, source: BinaryIO, destination: BinaryIO, *, context: Optional[Context] = None) -> None:
        """Seal everything ``source`` gives until its end into ``destination``, in bounded memory."""
        seal_stream(self, source, destination, context)

    def seal_many(
        self, sources: Iterable[Path], directory: Path, *, context: Optional[Context] = None
    ) -> Dict[Union[str, bytes], Exception]:
        """Seal each file of ``sources`` to ``directory/NAME.sealed`` (NAME its
        last component) with one :class:`SealingTable`, as ``kolvane seal
        PUB -o DIR FILE...`` does; each output is written by the library's
        writer (:meth:`SealingTable.seal_file`).

        A file that fails does not stop the others: the failures are
        returned, by source path (its exception: a :class:`FileError`, or a
        :class:`ValueError` for a second source of the same NAME, which
        would replace the first one's output); an empty dict when every
        file was sealed.
        """
        return seal_many(self, sources, directory, context)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, PublicKey):
            return NotImplemented
        return self.encode() == other.encode()

    def __hash__(self) -> int:
        return hash(self.digest())

    def __repr__(self) -> str:
        return f"<kolvane.PublicKey {self.fingerprint()}>"


class PrivateKey(_Record):
    """A private key: the exponent x, with its public key.

    The library wipes the exponent when the key is released; the text of
    :meth:`encode` and the bytes given to the constructor are Python
    objects, which nothing wipes.  A pickle of a private key carries that
    text, the secret exponent in clear: treat it as the private file.

    :param data: the text :meth:`encode` gives: the private key's lines,
        then its public key's (bytes or any bytes-like object).
    :raises InvalidInput: for text the readers refuse, or a public key that
        is not the private key's.
    """

    __slots__ = ("_public",)
    _free = staticmethod(lib.elgamal_privk_free)

    _public: PublicKey

    def __init__(self, data: bytes, *, context: Optional[Context] = None) -> None:
        data = as_bytes(data)
        start = data.find(b"Structure elgamal_pubk")
        if start < 0:
            raise InvalidInput("the text of a private key carries its public key (PrivateKey.encode)", ERR_KEY)
        self._ptr = new_handle(lib.elgamal_privk_new)
        _read_text(lib.kolvane_elgamal_privk_read_buffer, self._ptr, data[:start], context)
        self._public = PublicKey(data[start:], context=context)
        self._check_pair(context)

    @classmethod
    def _own(cls, ptr: int, public: PublicKey) -> PrivateKey:
        k = object.__new__(cls)
        k._ptr = ptr
        k._public = public
        return k

    def _check_pair(self, context: Optional[Context]) -> None:
        # The library checks a = c^x before it raises x in the key's group,
        # as every operation taking both keys does, so one decryption under
        # the pair (of (g, C) = (c, 0), a form the public-key reader has
        # accepted) is refused exactly when the keys do not match.
        probe = Ciphertext(b"g: (%d,%d)\nC:" % self._public._member_form(b"c") + b" 00" * MESSAGE_SIZE,
                           context=context)
        try:
            self.decrypt(probe, context=context)
        except InvalidInput:
            raise InvalidInput("The private key does not match its public key!", ERR_KEY) from None

    @classmethod
    def generate(cls, bits: int = 2048, *, context: Optional[Context] = None) -> PrivateKey:
        """A new key pair with a discriminant of about ``bits`` bits.

        Below 1345 bits a key is for tests only (the table of sizes in doc/cli.md).

        :raises SizeError: for a size the library refuses, with its message.
        """
        if not isinstance(bits, int):
            raise TypeError(f"bits is an int, not {type(bits).__name__}")
        if not 0 <= bits <= _MAX_KEYGEN_BITS:
            bits = -1  # refused by the library, with its message
        ctx = resolve(context)
        public = PublicKey._own(new_handle(lib.elgamal_pubk_new))
        key = cls._own(new_handle(lib.elgamal_privk_new), public)
        with ctx._lock:
            ctx.check(lib.kolvane_elgamal_keygen(ctx._ptr, bits, public._ptr, key._ptr))
        return key

    @classmethod
    def load(
        cls, path: Path, *, passphrase: Union[str, bytes, None] = None, context: Optional[Context] = None
    ) -> PrivateKey:
        """The key pair in the private-key file at ``path``, written by :meth:`save`.

        The file's public key is checked against the private exponent.  A
        file under a passphrase (``save(..., passphrase=...)``, ``kolvane
        keygen --passphrase``) needs it: a str is taken in UTF-8.  The
        passphrase's Python object is not wiped by anyone.

        :raises PassphraseError: for a protected file and no passphrase, or
            a wrong one.
        :raises AuthenticationError: for a protected file that was changed.

        :raises FileError: for a file that cannot be opened or read:
            :class:`FileNotFound` (a :class:`FileNotFoundError`) for a missing
            one, :class:`PermissionDenied` (a :class:`PermissionError`) for
            one the system refuses.
        :raises InvalidInput: for a file the reader refuses, or one without
            its public key.
        """
        public = PublicKey._own(new_handle(lib.elgamal_pubk_new))
        key = cls._own(new_handle(lib.elgamal_privk_new), public)
        name = _path(path)
        ctx = resolve(context)
        secret = _passphrase_bytes(passphrase)
        with ctx._lock:
            ctx.check(
                lib.kolvane_elgamal_keypair_read_passphrase(
                    ctx._ptr, public._ptr, key._ptr, name, secret, len(secret) if secret is not None else 0
                )
            )
        return key

    def save(
        self,
        path: Path,
        public_path: Path,
        *,
        replace: bool = False,
        passphrase: Union[str, bytes, None] = None,
        opslimit: int = 0,
        memlimit: int = 0,
        context: Optional[Context] = None,
    ) -> None:
        """Write the pair: the private key (access 0600, carrying its public key) to
        ``path`` and the public key to ``public_path``, both or neither.

        Existing files are refused, as the tool's ``keygen`` refuses them:
        replacing a private key loses what was sealed to it.

        :param replace: when true, replace existing files, both or neither.
        :param passphrase: when given (a str is taken in UTF-8), the private
            file is written under it (Argon2id, then XChaCha20-Poly1305), its
            public key in the clear; :meth:`load` then needs it.
        :param opslimit: Argon2id's passes, :param memlimit: its bytes; 0
            for the library's defaults (2 and 64 MiB), refused (with
            :class:`SizeError`) below 2 and 8 MiB or above 16 and 1 GiB.
        :raises FileExists: when either file exists and ``replace`` is false
            (also a :class:`FileExistsError`); nothing is written then.
        :raises FileError: as the library's pair writer reports it
            (:class:`FileNotFound`, :class:`PermissionDenied` ...).
        """
        flags = PAIR_PUBLIC_IN_PRIVATE | (0 if replace else PAIR_NO_REPLACE)
        names = _path(public_path), _path(path)
        ctx = resolve(context)
        secret = _passphrase_bytes(passphrase)
        with ctx._lock:
            if secret is None:
                ctx.check(lib.kolvane_elgamal_keypair_write(ctx._ptr, self._public._ptr, self._ptr, *names, flags))
                return
            handle = c_void_p()
            ctx.check(lib.kolvane_elgamal_keypair_open(ctx._ptr, byref(handle), *names, flags))
            p = _Passphrase(secret, len(secret), opslimit, memlimit)
            ctx.check(lib.elgamal_keypair_commit_passphrase(handle, self._public._ptr, self._ptr, byref(p)))

    @property
    def public_key(self) -> PublicKey:
        """The public key of the pair."""
        return self._public

    def encode(self) -> bytes:
        """The private key's text followed by its public key's (secret: keep it so)."""
        own = resolve(None).write_text(lib.kolvane_elgamal_privk_write_buffer, self._ptr)
        return own + self._public.encode()

    __bytes__ = encode

    def decrypt(self, ciphertext: Ciphertext, *, context: Optional[Context] = None) -> bytes:
        """The 20-byte message of a ciphertext of :meth:`PublicKey.encrypt`.

        Unauthenticated: a changed ciphertext or another key's gives unrelated
        bytes, not an error.

        :raises InvalidInput: for a ciphertext whose g is not a form of the
            key's group.
        """
        if not isinstance(ciphertext, Ciphertext):
            raise TypeError(f"expected a kolvane.Ciphertext, not {type(ciphertext).__name__}")
        ctx = resolve(context)
        out = create_string_buffer(MESSAGE_SIZE)
        with ctx._lock:
            refused = lib.kolvane_elgamal_decrypt(ctx._ptr, self._public._ptr, self._ptr, ciphertext._ptr, out)
        if refused:  # the library's 1, with no message of its own
            raise InvalidInput("Cannot decrypt a ciphertext whose g is not a form of the key's D!")
        return out.raw

    def open(self, sealed: bytes, *, context: Optional[Context] = None) -> bytes:
        """The data :meth:`PublicKey.seal` sealed to this key (``sealed`` is bytes-like).

        :raises AuthenticationError: for sealed data that was changed, cut, or
            sealed to another key (of any size); nothing of it is returned.
        :raises InvalidInput: for a malformed header.
        """
        return open_bytes(self, sealed, context)

    def open_stream(self, source: BinaryIO, destination: BinaryIO, *, context: Optional[Context] = None) -> None:
        """Open sealed data from ``source`` into ``destination``, in bounded memory.

        Each chunk is written only once it is authenticated; when a later one
        fails (:class:`AuthenticationError`), what was written before it must
        be discarded by the caller.
        """
        open_stream(self, source, destination, context)

    def __repr__(self) -> str:
        return f"<kolvane.PrivateKey of {self._public.fingerprint()}>"


class Ciphertext(_Record):
    """A ciphertext (g, C) of the 20-byte scheme.

    :param data: the text of a ciphertext file (bytes or any bytes-like object).
    :raises InvalidInput: for text the library's ciphertext reader refuses.
    """

    __slots__ = ("_text",)
    _free = staticmethod(lib.elgamal_enc_free)

    def __init__(self, data: bytes, *, context: Optional[Context] = None) -> None:
        self._ptr = new_handle(lib.elgamal_enc_new)
        self._text: Optional[bytes] = None
        _read_text(lib.kolvane_elgamal_enc_read_buffer, self._ptr, data, context)

    @classmethod
    def _own(cls, ptr: int) -> Ciphertext:
        e = object.__new__(cls)
        e._ptr = ptr
        e._text = None
        return e

    @classmethod
    def load(cls, path: Path, *, context: Optional[Context] = None) -> Ciphertext:
        """The ciphertext in the file at ``path``."""
        e = cls._own(new_handle(lib.elgamal_enc_new))
        _read_file(lib.kolvane_elgamal_enc_read, e._ptr, path, context)
        return e

    def save(self, path: Path, *, context: Optional[Context] = None) -> None:
        """Write the ciphertext to ``path``, replacing a file there whole or not at all."""
        name = _path(path)
        ctx = resolve(context)
        with ctx._lock:
            ctx.check(lib.kolvane_elgamal_enc_write(ctx._ptr, self._ptr, name))

    def encode(self) -> bytes:
        """The text of the ciphertext's file."""
        if self._text is None:
            self._text = resolve(None).write_text(lib.kolvane_elgamal_enc_write_buffer, self._ptr)
        return self._text

    __bytes__ = encode

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Ciphertext):
            return NotImplemented
        return self.encode() == other.encode()

    def __hash__(self) -> int:
        return hash(self.encode())

    def __repr__(self) -> str:
        return f"<kolvane.Ciphertext {self.encode()[:40]!r}...>"
