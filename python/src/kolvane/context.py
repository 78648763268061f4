"""Contexts: the library's working state, one per thread.

A :class:`Context` holds the library's working integers, its random state for
the public draws (discriminants, generators, random forms), the limits on
input from outside and the last failure.  The library lets one thread at a
time use a context; each context here keeps a lock around its calls, so
sharing one between threads is safe but serialises them.  Every function of
the package takes an optional ``context=``; without one it uses the calling
thread's own, made on first use (:func:`default_context`), so threads never
share a context by accident.
"""

from __future__ import annotations

import threading
from ctypes import byref, c_size_t, c_void_p, create_string_buffer
from typing import Any, Callable, Optional

from ._library import gmpz_get_str, gmpz_set_str, gmpz_sizeinbase, lib
from .exceptions import ERR_MEMORY, ERR_RANDOM, ERR_SIZE, Error, OutOfMemory, SizeError, error_for_code

__all__ = ["Context", "default_context"]


class Uncopyable:
    """A holder of library state that cannot be duplicated.

    Copying the handle would leave two objects freeing one pointer, and the
    state (working integers, a stream's keys) is no value to rebuild, so
    ``copy.copy``, ``copy.deepcopy`` and pickling raise :class:`TypeError`.
    """

    __slots__ = ()

    def __reduce_ex__(self, protocol: object) -> Any:
        raise TypeError(f"a kolvane.{type(self).__name__} cannot be copied or pickled: make a new one")


_MAX_BITS = 0xFFFFFFFF

_CONTEXT_FAILURES = {
    ERR_SIZE: "Cannot make a context for discriminants of {} bits!",
    ERR_MEMORY: "Cannot allocate a context!",
    ERR_RANDOM: "Cannot seed a context: the kernel's random generator failed!",
}


class Context(Uncopyable):
    """The library's working state for one thread at a time.

    :param disc_bits: the size of discriminant, in bits, to prepare the
        working integers for, at most 32768 (other sizes still work; the
        integers grow on first use).
    :param seed: bytes (or any bytes-like object) that fix the context's
        public draws (discriminants, generators, random forms) for
        reproducible experiments; by default they are seeded from the
        kernel.  Secrets (private exponents, the ephemeral exponents of
        encryption and sealing) always come from the kernel.
    :param max_disc_bits: the largest ``|D|``, in bits, accepted from outside
        (keys, ciphertexts, groups); by default the library's bound, 32768.
    :raises OutOfMemory, RandomSourceError, SizeError: as the library reports.

    A context cannot be copied or pickled (:class:`TypeError`).
    """

    __slots__ = ("_ptr", "_lock", "__weakref__")

    _ptr: int

    def __init__(
        self,
        *,
        disc_bits: int = 2048,
        seed: Optional[bytes] = None,
        max_disc_bits: Optional[int] = None,
    ) -> None:
        self._ptr = 0
        self._lock = threading.Lock()
        _check_bits("disc_bits", disc_bits)
        ptr = c_void_p()
        if seed is None:
            code = lib.kolvane_context_new(byref(ptr), disc_bits)
        else:
            seed = as_bytes(seed)
            code = lib.kolvane_context_new_seeded(byref(ptr), disc_bits, seed, len(seed))
        if code:  # no context holds a message: these are the package's
            raise error_for_code(code, _CONTEXT_FAILURES.get(code, "").format(disc_bits))
        self._ptr = ptr.value or 0
        if max_disc_bits is not None:
            self.set_max_disc_bits(max_disc_bits)

    def __del__(self) -> None:
        if self._ptr and lib is not None:
            lib.kolvane_context_free(self._ptr)
            self._ptr = 0

    def set_max_disc_bits(self, bits: int) -> None:
        """Lower (or raise, up to the library's bound) the largest ``|D|`` taken from outside.

        :raises SizeError: for a bound the library refuses.
        """
        _check_bits("bits", bits)
        with self._lock:
            self.check(lib.kolvane_context_set_max_disc_bits(self._ptr, bits))

    def set_workers(self, workers: int) -> None:
        """Give the context a second worker thread (``workers=2``) or take it
        away (1): the two exponentiations of an encryption or a sealer's key
        encapsulation then run at once, for the same results.  Off by
        default.

        :raises SizeError: for another number.
        """
        if not isinstance(workers, int) or isinstance(workers, bool):
            raise TypeError(f"workers must be an int, not {type(workers).__name__}")
        with self._lock:
            self.check(lib.kolvane_context_set_workers(self._ptr, workers if 0 <= workers < 2**32 else 0))

    @property
    def workers(self) -> int:
        """1, or 2 with the second worker."""
        return int(lib.kolvane_context_workers(self._ptr))

    def check(self, code: int) -> None:
        """Raise the exception for a non-zero code of a call just made with this context.

        Internal: called with the context's lock held, so that the message is the
        failure's own.
        """
        if code:
            raise self.error(code)

    def error(self, code: int) -> Error:
        """The exception for ``code``, with the context's message and reason (lock held)."""
        message = lib.kolvane_context_error_message(self._ptr)
        reason = lib.kolvane_context_error_reason(self._ptr)
        return error_for_code(code, message.decode(errors="replace") if message else "", reason)

    def write_text(self, writer: Callable[..., int], handle: int, size: int = 1024) -> bytes:
        """The text a buffer writer of the library makes of ``handle``.

        Tries ``size`` bytes first and, when the writer reports the length it
        needs, once more with exactly that much.
        """
        length = c_size_t()
        with self._lock:
            buf = create_string_buffer(size)
            code = writer(self._ptr, buf, size, byref(length), handle)
            if code == ERR_SIZE and length.value >= size:
                size = length.value + 1
                buf = create_string_buffer(size)
                code = writer(self._ptr, buf, size, byref(length), handle)
            self.check(code)
            return buf.raw[: length.value]

    def __repr__(self) -> str:
        return f"<kolvane.Context at {id(self):#x}>"


def _check_bits(name: str, bits: int) -> None:
    if not isinstance(bits, int) or not 0 <= bits <= _MAX_BITS:
        raise SizeError(f"{name} must be an integer from 0 to {_MAX_BITS}, not {bits!r}")


_local = threading.local()


def default_context() -> Context:
    """The calling thread's own context, made on its first use."""
    ctx: Optional[Context] = getattr(_local, "context", None)
    if ctx is None:
        ctx = _local.context = Context()
    return ctx


def resolve(context: Optional[Context]) -> Context:
    """``context``, or the calling thread's own when it is None."""
    if context is None:
        return default_context()
    if not isinstance(context, Context):
        raise TypeError(f"context must be a kolvane.Context, not {type(context).__name__}")
    return context


def as_bytes(data: Any) -> bytes:
    """The bytes of a bytes-like object (bytes, bytearray, memoryview, array ...).

    Anything else is a TypeError: ``bytes(20)`` or ``bytes([1, 2])`` would
    quietly turn an int or a list into other data.
    """
    if isinstance(data, bytes):
        return data
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(f"expected a bytes-like object, not {type(data).__name__}") from None
    with view:
        return view.tobytes()


def new_handle(make: Callable[[], Any]) -> int:
    """A handle from one of the library's ``_new`` functions; OutOfMemory for NULL."""
    ptr = make()
    if not ptr:
        raise OutOfMemory("Cannot allocate a handle: out of memory", ERR_MEMORY)
    return int(ptr)


class Integer:
    """A GMP integer made by the library, for the duration of a ``with`` block."""

    __slots__ = ("ptr",)

    def __init__(self, value: Optional[int] = None) -> None:
        self.ptr = new_handle(lib.kolvane_mpz_new)
        if value is not None:
            text = format(value, "x").encode()
            if gmpz_set_str(self.ptr, text, 16) != 0:  # cannot happen for format()'s text
                lib.kolvane_mpz_free(self.ptr)
                raise ValueError(f"cannot convert {value!r}")

    def __enter__(self) -> "Integer":
        return self

    def __exit__(self, *exc: object) -> None:
        lib.kolvane_mpz_free(self.ptr)


def int_from_mpz(ptr: int) -> int:
    """The value of a GMP integer the library owns, read as GMP's hexadecimal text."""
    size = gmpz_sizeinbase(ptr, 16) + 2  # a sign and the NUL
    buf = create_string_buffer(size)
    gmpz_get_str(buf, 16, ptr)
    return int(buf.value, 16)

