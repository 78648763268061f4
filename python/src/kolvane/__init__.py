"""kolvane: ElGamal encryption in the class group of an imaginary quadratic order.

A binding of the C library ``libkolvane`` over :mod:`ctypes`::

    import kolvane

    key = kolvane.PrivateKey.generate(bits=2048)
    sealed = key.public_key.seal(b"attack at dawn")
    assert key.open(sealed) == b"attack at dawn"

Keys and ciphertexts are the library's text files, as ``bytes`` or on disk;
:meth:`PublicKey.seal` is authenticated encryption of data of any length,
:meth:`PublicKey.encrypt` the library's unauthenticated 20-byte scheme;
:class:`Group` and :class:`Form` give the class-group arithmetic.  Every
call runs in a :class:`Context`, by default the calling thread's own.
Failures raise :class:`Error` (see :mod:`kolvane.exceptions`) with the
library's messages.
"""

from __future__ import annotations

from ._library import ABI_VERSION, lib, path as library_path
from .context import Context, default_context
from .exceptions import (
    AuthenticationError,
    Error,
    FileError,
    FileExists,
    FileNotFound,
    InvalidInput,
    OutOfMemory,
    PassphraseError,
    PermissionDenied,
    RandomSourceError,
    SizeError,
)
from .forms import Form, Group
from .keys import MESSAGE_SIZE, Ciphertext, PrivateKey, PublicKey
from .sealing import CHUNK, Opener, Sealer, SealingTable, seal

__version__ = "0.2.0"

#: The version of the loaded C library (``kolvane_version()``).
library_version: str = lib.kolvane_version().decode()

if library_version.split(".")[:2] != ABI_VERSION.split("."):
    raise ImportError(f"{library_path} is kolvane {library_version}; this package needs {ABI_VERSION}.x")

__all__ = [
    "AuthenticationError",
    "CHUNK",
    "Ciphertext",
    "Context",
    "Error",
    "FileError",
    "FileExists",
    "FileNotFound",
    "Form",
    "Group",
    "InvalidInput",
    "MESSAGE_SIZE",
    "Opener",
    "OutOfMemory",
    "PassphraseError",
    "PermissionDenied",
    "PrivateKey",
    "PublicKey",
    "RandomSourceError",
    "Sealer",
    "SealingTable",
    "SizeError",
    "default_context",
    "library_path",
    "library_version",
    "seal",
]
