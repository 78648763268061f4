"""Finding the shared library and declaring the C functions the package calls.

The package uses the public C API only, through opaque handles
(``elgamal_pubk_new`` ...) and the buffer readers and writers, so it never
needs the size of a GMP structure.  Integers cross the boundary as GMP's own
hexadecimal text (``__gmpz_set_str``/``__gmpz_get_str``) on integers made by
``kolvane_mpz_new``.

The library is looked for in this order; the first that loads is used:

1. the path in the environment variable ``KOLVANE_LIBRARY`` (when it is set
   and cannot be loaded, the import fails rather than load another one);
2. the copy installed inside the package, when it was installed from a build
   tree (see ``python/setup.py``);
3. the build trees of the checkout the package is imported from
   (``build/default``, then ``build/tool``), for running it unpacked;
4. the system's search path of the dynamic loader (``LD_LIBRARY_PATH``, the
   ``ldconfig`` cache, ``/usr/lib`` ...), by its soname.
"""

from __future__ import annotations

import ctypes
import os
from ctypes import (
    POINTER,
    c_char_p,
    c_int,
    c_int32,
    c_size_t,
    c_uint,
    c_uint32,
    c_void_p,
)
from pathlib import Path
from typing import Iterator, List, Tuple

# The interface version this package is written for: the library's soname
# carries major.minor while the major version is 0.
ABI_VERSION = "0.2"
SONAME = "libkolvane.so." + ABI_VERSION
ENVIRONMENT = "KOLVANE_LIBRARY"

_HERE = Path(__file__).resolve().parent


def _candidates() -> Iterator[Tuple[str, bool]]:
    """(path or name, whether a failure to load it must end the search)."""
    named = os.environ.get(ENVIRONMENT)
    if named:
        yield named, True
        return
    bundled = _HERE / SONAME
    if bundled.exists():
        yield str(bundled), False
    root = _HERE.parents[2]
    if (root / "python" / "src" / "kolvane") == _HERE:
        for preset in ("default", "tool"):
            built = root / "build" / preset / "src" / SONAME
            if built.exists():
                yield str(built), False
    yield SONAME, False


def _load() -> Tuple[ctypes.CDLL, str]:
    tried: List[str] = []
    for where, final in _candidates():
        try:
            return ctypes.CDLL(where), where
        except OSError as e:
            if final:
                raise ImportError(f"{ENVIRONMENT}={where}: {e}") from None
            tried.append(f"{where}: {e}")
    raise ImportError(
        "cannot find the kolvane library (" + "; ".join(tried) + "); build it and set "
        f"{ENVIRONMENT} to the path of {SONAME}, or install it where the loader finds it"
    )


lib, path = _load()

_handle = c_void_p
_handle_out = POINTER(c_void_p)
_bytes = c_char_p  # input bytes and text
_buffer = c_void_p  # output memory (a ctypes buffer)

# name: (result, arguments)
_PROTOTYPES = {
    "kolvane_version": (c_char_p, []),
    # Integers.
    "kolvane_mpz_new": (_handle, []),
    "kolvane_mpz_free": (None, [_handle]),
    "__gmpz_set_str": (c_int, [_handle, _bytes, c_int]),
    "__gmpz_get_str": (c_void_p, [_buffer, c_int, _handle]),
    "__gmpz_sizeinbase": (c_size_t, [_handle, c_int]),
    # Contexts and groups.
    "kolvane_context_new": (c_int, [_handle_out, c_uint32]),
    "kolvane_context_new_seeded": (c_int, [_handle_out, c_uint32, _bytes, c_size_t]),
    "kolvane_context_free": (None, [_handle]),
    "kolvane_context_set_max_disc_bits": (c_int, [_handle, c_uint32]),
    "kolvane_context_error_message": (c_char_p, [_handle]),
    "kolvane_context_error_reason": (c_int, [_handle]),
    "kolvane_group_new": (c_int, [_handle, _handle_out, _handle]),
    "kolvane_group_free": (None, [_handle]),
    "kolvane_group_disc": (_handle, [_handle]),
    # Forms.
    "qform_new": (_handle, []),
    "qform_free": (None, [_handle]),
    "kolvane_qform_read_buffer": (c_int, [_handle, _handle, _bytes, c_size_t]),
    "kolvane_qform_check": (c_int, [_handle, _handle, _handle]),
    "kolvane_qform_write_buffer": (c_int, [_handle, _buffer, c_size_t, POINTER(c_size_t), _handle]),
    "kolvane_qform_reduce": (None, [_handle, _handle, _handle, _handle]),
    "kolvane_qform_compose": (None, [_handle, _handle, _handle, _handle, _handle]),
    "kolvane_qform_square": (None, [_handle, _handle, _handle, _handle]),
    "kolvane_qform_pow": (None, [_handle, _handle, _handle, _handle, _handle]),
    "kolvane_qform_random": (None, [_handle, _handle, _handle]),
    # Records.
    "elgamal_pubk_new": (_handle, []),
    "elgamal_pubk_free": (None, [_handle]),
    "elgamal_privk_new": (_handle, []),
    "elgamal_privk_free": (None, [_handle]),
    "elgamal_enc_new": (_handle, []),
    "elgamal_enc_free": (None, [_handle]),
    "kolvane_elgamal_pubk_read_buffer": (c_int, [_handle, _handle, _bytes, c_size_t]),
    "kolvane_elgamal_privk_read_buffer": (c_int, [_handle, _handle, _bytes, c_size_t]),
    "kolvane_elgamal_enc_read_buffer": (c_int, [_handle, _handle, _bytes, c_size_t]),
    "kolvane_elgamal_pubk_write_buffer": (c_int, [_handle, _buffer, c_size_t, POINTER(c_size_t), _handle]),
    "kolvane_elgamal_privk_write_buffer": (c_int, [_handle, _buffer, c_size_t, POINTER(c_size_t), _handle]),
    "kolvane_elgamal_enc_write_buffer": (c_int, [_handle, _buffer, c_size_t, POINTER(c_size_t), _handle]),
    "kolvane_elgamal_pubk_read": (c_int, [_handle, _handle, _bytes]),
    "kolvane_elgamal_privk_read": (c_int, [_handle, _handle, _bytes]),
    "kolvane_elgamal_enc_read": (c_int, [_handle, _handle, _bytes]),
    "kolvane_elgamal_keypair_read": (c_int, [_handle, _handle, _handle, _bytes]),
    "kolvane_elgamal_pubk_write": (c_int, [_handle, _handle, _bytes]),
    "kolvane_elgamal_enc_write": (c_int, [_handle, _handle, _bytes]),
    "kolvane_elgamal_keypair_write": (c_int, [_handle, _handle, _handle, _bytes, _bytes, c_uint]),
    "kolvane_elgamal_keypair_open": (c_int, [_handle, _handle_out, _bytes, _bytes, c_uint]),
    "elgamal_keypair_commit_passphrase": (c_int, [_handle, _handle, _handle, _handle]),
    "kolvane_elgamal_keypair_read_passphrase": (c_int, [_handle, _handle, _handle, _bytes, _bytes, c_size_t]),
    # The scheme.
    "kolvane_elgamal_keygen": (c_int, [_handle, c_int32, _handle, _handle]),
    "kolvane_elgamal_encrypt": (c_int, [_handle, _handle, _bytes, _handle]),
    "kolvane_elgamal_decrypt": (c_int, [_handle, _handle, _handle, _handle, _buffer]),
    "kolvane_elgamal_sealer_new": (c_int, [_handle, _handle_out, _buffer, c_size_t, POINTER(c_size_t), _handle]),
    "kolvane_elgamal_precomp_new": (_handle, [_handle, _handle]),
    "elgamal_precomp_free": (None, [_handle]),
    "kolvane_elgamal_sealer_new_precomp": (
        c_int,
        [_handle, _handle_out, _buffer, c_size_t, POINTER(c_size_t), _handle],
    ),
    "kolvane_elgamal_sealer_new_multi": (
        c_int,
        [_handle, _handle_out, _buffer, c_size_t, POINTER(c_size_t), POINTER(_handle), c_size_t],
    ),
    "kolvane_elgamal_input_open": (c_int, [_handle, POINTER(c_int), _bytes]),
    "kolvane_elgamal_seal_file_precomp": (c_int, [_handle, _handle, c_int, _bytes]),
    "kolvane_context_set_workers": (c_int, [_handle, c_uint]),
    "kolvane_context_workers": (c_uint, [_handle]),
    "elgamal_sealer_update": (c_int, [_handle, _buffer, c_size_t, POINTER(c_size_t), _bytes, c_size_t]),
    "elgamal_sealer_final": (c_int, [_handle, _buffer, c_size_t, POINTER(c_size_t)]),
    "elgamal_sealer_free": (None, [_handle]),
    "kolvane_elgamal_opener_new": (c_int, [_handle, _handle_out, _handle, _handle]),
    "elgamal_opener_update": (c_int, [_handle, _buffer, c_size_t, POINTER(c_size_t), _bytes, c_size_t]),
    "elgamal_opener_final": (c_int, [_handle, _buffer, c_size_t, POINTER(c_size_t)]),
    "elgamal_opener_free": (None, [_handle]),
    "elgamal_pubk_digest": (None, [_buffer, _handle]),
    "elgamal_pubk_fingerprint": (c_int, [_buffer, c_size_t, _handle]),
    "kolvane_elgamal_pubk_write_line": (c_int, [_handle, _buffer, c_size_t, POINTER(c_size_t), _handle]),
    "kolvane_elgamal_pubk_read_line": (c_int, [_handle, _handle, _bytes, c_size_t]),
}


def _declare() -> None:
    missing = []
    for name, (restype, argtypes) in _PROTOTYPES.items():
        try:
            fn = getattr(lib, name)  # cached by the CDLL: the prototype stays set
        except AttributeError:
            missing.append(name)
            continue
        fn.restype = restype
        fn.argtypes = argtypes
    if missing:
        raise ImportError(f"{path} lacks " + ", ".join(missing) + ": older than this package")


_declare()

# GMP's names begin with two underscores, which Python would mangle inside a
# class body.
gmpz_set_str = getattr(lib, "__gmpz_set_str")
gmpz_get_str = getattr(lib, "__gmpz_get_str")
gmpz_sizeinbase = getattr(lib, "__gmpz_sizeinbase")

DIGEST_SIZE = 32
# KOLVANE_PUBK_LINE_MAX: the prefix, the base64 of five integers of at most
# 32768 bits (each with its count) and of four check bytes, the NUL.
PUBK_LINE_MAX = len(b"kolvane1:") + 1 + (5 * (4 + 4 * (32768 // 32)) + 4 + 2) // 3 * 4
FINGERPRINT_SIZE = 51
PAIR_NO_REPLACE = 1
PAIR_PUBLIC_IN_PRIVATE = 2
