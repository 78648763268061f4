"""Sealing: authenticated encryption of data of any length to a public key.

A sealed stream is the library's text header (the key encapsulation g and
the stream cipher's header) followed by chunks of at most 64 KiB, each
authenticated; any change, cut, reordering or another key is refused with
:class:`~kolvane.AuthenticationError`.  :class:`Sealer` and :class:`Opener`
drive it in pieces of any size, as :mod:`hashlib` objects are driven; the
methods :meth:`PublicKey.seal`/:meth:`PrivateKey.open` (bytes) and
``seal_stream``/``open_stream`` (binary file objects, in bounded memory)
are built on them.  Both are context managers: leaving the ``with`` block
releases the handle, whose stream keys the library wipes, and later calls
raise :class:`ValueError`::

    with kolvane.Sealer(public_key) as sealer:
        out.write(sealer.header + sealer.update(data) + sealer.final())

Many streams to one key: a :class:`SealingTable` of the key's powers
(built once, 240 KiB at the default size) makes each key encapsulation about seven times
faster; ``Sealer(table)``, :meth:`SealingTable.seal` and
:meth:`SealingTable.seal_file` use it, and :meth:`PublicKey.seal_many`
seals a list of files with one.

Several recipients: ``Sealer([key1, key2, ...])`` and :func:`seal` seal one
stream that each of the keys opens alone (the library's version 2 format;
one key gives exactly the one-key stream)::

    sealed = kolvane.seal(data, alice, bob)
"""

from __future__ import annotations

import os
from ctypes import byref, c_int, c_size_t, c_void_p, create_string_buffer, string_at
from types import TracebackType
from typing import TYPE_CHECKING, Any, BinaryIO, Dict, Iterable, Optional, Sequence, Type, TypeVar, Union

from ._library import lib
from .context import Context, Uncopyable, as_bytes, resolve
from .exceptions import OutOfMemory

if TYPE_CHECKING:
    from .keys import Path, PrivateKey, PublicKey

__all__ = ["Sealer", "Opener", "SealingTable", "CHUNK", "seal"]

#: Plaintext bytes of a full chunk; a sealed chunk is OVERHEAD bytes longer.
CHUNK = 65536
OVERHEAD = 17
_SEALED_CHUNK = CHUNK + OVERHEAD
_HEADER_MAX = 20480
_MAX_RECIPIENTS = 64

_C = TypeVar("_C", bound="_Closing")


class _Closing(Uncopyable):
    """A holder whose ``with`` block ends with its :meth:`close`."""

    __slots__ = ()

    def close(self) -> None:  # pragma: no cover - every subclass has its own
        raise NotImplementedError

    def __enter__(self: _C) -> _C:
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()


class _Stream(_Closing):
    """A sealer or opener handle, which belongs to the context it was made in:
    its failures are recorded there, so every call holds that context.  It
    cannot be copied or pickled: a copy would replay the stream's keys."""

    __slots__ = ("_ptr", "_ctx", "_open")

    _ptr: int
    _free = staticmethod(lambda ptr: None)

    def __init__(self, make: object, context: Optional[Context], *args: object) -> None:
        self._ptr = 0
        self._open = False
        self._ctx = ctx = resolve(context)
        ptr = c_void_p()
        with ctx._lock:
            ctx.check(make(ctx._ptr, byref(ptr), *args))  # type: ignore[operator]
        self._ptr = ptr.value or 0
        self._open = True

    def __del__(self) -> None:
        if getattr(self, "_ptr", 0) and lib is not None:
            type(self)._free(self._ptr)
            self._ptr = 0

    def close(self) -> None:
        """Release the handle now (the library wipes its keys); calls after it raise ValueError."""
        ctx = getattr(self, "_ctx", None)
        if ctx is None:
            return
        with ctx._lock:  # not while another thread drives the handle
            self._open = False
            self.__del__()

    def _drive(self, function: object, size: int, *data: object) -> bytes:
        """The output of ``function`` on the handle into ``size`` bytes."""
        out = create_string_buffer(size)
        length = c_size_t()
        ctx = self._ctx
        with ctx._lock:
            if not self._open:  # a freed handle must never reach the library
                raise ValueError(f"the kolvane.{type(self).__name__} is closed")
            ctx.check(function(self._ptr, out, size, byref(length), *data))  # type: ignore[operator]
        return string_at(out, length.value)


class SealingTable(_Closing):
    """The precomputed powers of a public key's two forms, for sealing many
    streams to it: each key encapsulation then costs about an eighth of the
    plain one's group operations.  The table is only read once built, so
    any number of threads may seal with it at once, each in its own
    context.  240 KiB at the default size of 1824 bits, 400 KiB at 3072;
    released by :meth:`close` or the ``with`` block's end.

    :raises OutOfMemory: when the table cannot be built.
    """

    __slots__ = ("_ptr", "public_key")

    def __init__(self, public_key: PublicKey, *, context: Optional[Context] = None) -> None:
        self._ptr = 0
        ctx = resolve(context)
        with ctx._lock:
            ptr = lib.kolvane_elgamal_precomp_new(ctx._ptr, public_key._ptr)
        if not ptr:
            raise OutOfMemory("Cannot make the key's table: out of memory")
        self._ptr = ptr
        #: The key the table seals to.
        self.public_key = public_key

    def _handle(self) -> int:
        if not self._ptr:
            raise ValueError("the kolvane.SealingTable is closed")
        return self._ptr

    def __del__(self) -> None:
        if getattr(self, "_ptr", 0) and lib is not None:
            lib.elgamal_precomp_free(self._ptr)
            self._ptr = 0

    def close(self) -> None:
        """Release the table now; sealers made from it are not affected."""
        self.__del__()

    def seal(self, data: Any, *, context: Optional[Context] = None) -> bytes:
        """:meth:`PublicKey.seal` with the table: the same sealed format."""
        return seal_bytes(self, data, context)

    def seal_file(self, source: Path, destination: Path, *, context: Optional[Context] = None) -> None:
        """Seal the file ``source`` into ``destination``, both opened by the
        library's rules (links judged, another user's pipe refused); the
        output is written beside its path and put in place only when whole.

        :raises FileError: for a source that cannot be opened, or an
            output that cannot be written (nothing is then left there).
        """
        from .keys import _path

        name, out = _path(source), _path(destination)
        ctx = resolve(context)
        fd = c_int(-1)
        with ctx._lock:
            ctx.check(lib.kolvane_elgamal_input_open(ctx._ptr, byref(fd), name))
            try:
                ctx.check(lib.kolvane_elgamal_seal_file_precomp(ctx._ptr, self._handle(), fd.value, out))
            finally:
                os.close(fd.value)

    def __repr__(self) -> str:
        return f"<kolvane.SealingTable of {self.public_key!r}>"


def seal_many(
    public_key: PublicKey, sources: Iterable[Path], directory: Path, context: Optional[Context]
) -> Dict[Union[str, bytes], Exception]:
    failures: Dict[Union[str, bytes], Exception] = {}
    outputs: Dict[Union[str, bytes], Union[str, bytes]] = {}
    with SealingTable(public_key, context=context) as table:
        for source in sources:
            name = os.path.basename(os.path.normpath(os.fspath(source)))
            if name in ("", ".", "..", "/", b"", b".", b"..", b"/"):
                failures[os.fspath(source)] = ValueError("names no file to seal")
                continue
            suffix = b".sealed" if isinstance(name, bytes) else ".sealed"
            destination = os.path.join(os.fspath(directory), name + suffix)  # type: ignore[operator]
            if destination in outputs:
                earlier = outputs[destination]
                failures[os.fspath(source)] = ValueError(f"{destination!r} was sealed from {earlier!r}")
                continue
            outputs[destination] = os.fspath(source)
            try:
                table.seal_file(source, destination, context=context)
            except Exception as failure:  # every file's failure is reported, none stops the others
                failures[os.fspath(source)] = failure
    return failures


class Sealer(_Stream):
    """Seals one stream to ``public_key``: a :class:`PublicKey`, a
    :class:`SealingTable` of one for its faster key encapsulation, or a
    sequence of 1 to 64 :class:`PublicKey` objects, each of whose private
    keys then opens the stream alone (any recipient added, dropped or
    changed in the header fails authentication).

    Write :attr:`header` first, then everything :meth:`update` and
    :meth:`final` return, in order.  The sealer works in its context (by
    default the calling thread's) for all its life.  A context manager:
    the ``with`` block's end (or :meth:`close`) releases it.

    :raises InvalidInput: for a key encryption refuses.
    :raises SizeError: for no recipient or more than 64.
    :raises TypeError: for a recipient that is not a :class:`PublicKey`.
    """

    __slots__ = ("header",)
    _free = staticmethod(lib.elgamal_sealer_free)

    def __init__(
        self,
        public_key: Union[PublicKey, SealingTable, Sequence[PublicKey]],
        *,
        context: Optional[Context] = None,
    ) -> None:
        from .keys import PublicKey

        length = c_size_t()
        if isinstance(public_key, (PublicKey, SealingTable)):
            header = create_string_buffer(_HEADER_MAX)
            if isinstance(public_key, SealingTable):
                make, key = lib.kolvane_elgamal_sealer_new_precomp, public_key._handle()
            else:
                make, key = lib.kolvane_elgamal_sealer_new, public_key._ptr
            super().__init__(make, context, header, _HEADER_MAX, byref(length), key)
        else:
            keys = list(public_key)
            for k in keys:
                if not isinstance(k, PublicKey):
                    raise TypeError(f"a recipient must be a kolvane.PublicKey, not {type(k).__name__}")
            # The library refuses a count of 0 or above the limit itself; the
            # header buffer is sized only for counts it may accept.
            size = 64 + min(len(keys), _MAX_RECIPIENTS + 1) * _HEADER_MAX
            header = create_string_buffer(size)
            handles = (c_void_p * max(len(keys), 1))(*[k._ptr for k in keys])
            make = lib.kolvane_elgamal_sealer_new_multi
            super().__init__(make, context, header, size, byref(length), handles, len(keys))
        #: The stream's header: the first bytes of the sealed stream.
        self.header: bytes = string_at(header, length.value)

    def update(self, data: bytes) -> bytes:
        """Take the next plaintext (bytes-like); the sealed chunks now due (perhaps none)."""
        data = as_bytes(data)
        if not data:
            return b""
        size = -(-len(data) // CHUNK) * _SEALED_CHUNK
        return self._drive(lib.elgamal_sealer_update, size, data, len(data))

    def final(self) -> bytes:
        """The last chunk; the sealer is finished afterwards."""
        return self._drive(lib.elgamal_sealer_final, _SEALED_CHUNK)


class Opener(_Stream):
    """Opens one stream sealed to ``private_key``'s public key.

    Feed it the sealed bytes, the header first, in pieces of any size;
    :meth:`update` returns the plaintext of each chunk once it is
    authenticated.  Only :meth:`final` returning says the whole stream is
    genuine: after an exception, throw away all that was returned.  The
    opener works in its context (by default the calling thread's).  A
    context manager: the ``with`` block's end (or :meth:`close`) releases it.

    :raises InvalidInput: for a key pair the library refuses.
    """

    __slots__ = ()
    _free = staticmethod(lib.elgamal_opener_free)

    def __init__(self, private_key: PrivateKey, *, context: Optional[Context] = None) -> None:
        super().__init__(lib.kolvane_elgamal_opener_new, context, private_key.public_key._ptr, private_key._ptr)

    def update(self, data: bytes) -> bytes:
        """Take the next sealed bytes (bytes-like); the plaintext of the chunks they complete.

        :raises InvalidInput: for a malformed header.
        :raises AuthenticationError: for a chunk or a g that fails.
        """
        data = as_bytes(data)
        if not data:
            return b""
        size = -(-len(data) // _SEALED_CHUNK) * CHUNK
        return self._drive(lib.elgamal_opener_update, size, data, len(data))

    def final(self) -> bytes:
        """The plaintext of the last chunk, once the stream is known whole and genuine.

        :raises AuthenticationError: for a stream cut short, or an earlier failure.
        :raises InvalidInput: for a stream that ends inside its header.
        """
        return self._drive(lib.elgamal_opener_final, CHUNK)


def seal_bytes(public_key: Union[PublicKey, SealingTable], data: Any, context: Optional[Context]) -> bytes:
    with Sealer(public_key, context=context) as sealer:
        return sealer.header + sealer.update(data) + sealer.final()


def seal(data: Any, *public_keys: PublicKey, context: Optional[Context] = None) -> bytes:
    """Seal ``data`` (bytes-like, of any length) to every key of
    ``public_keys`` (1 to 64 :class:`PublicKey` objects) at once: each
    private key opens the result alone with :meth:`PrivateKey.open`, any
    other key fails with :class:`AuthenticationError`.  With one key it is
    :meth:`PublicKey.seal`.

    :raises SizeError: for no key or more than 64.
    """
    with Sealer(public_keys, context=context) as sealer:
        return sealer.header + sealer.update(data) + sealer.final()


def open_bytes(private_key: PrivateKey, sealed: Any, context: Optional[Context]) -> bytes:
    with Opener(private_key, context=context) as opener:
        body = opener.update(sealed)
        return body + opener.final()


def _read(source: BinaryIO, size: int) -> bytes:
    block = source.read(size)
    if isinstance(block, str):
        raise TypeError("source gave str: open it in binary mode")
    return as_bytes(block)


def seal_stream(public_key: PublicKey, source: BinaryIO, destination: BinaryIO, context: Optional[Context]) -> None:
    with Sealer(public_key, context=context) as sealer:
        destination.write(sealer.header)
        while True:
            block = _read(source, CHUNK)
            if not block:
                break
            destination.write(sealer.update(block))
        destination.write(sealer.final())


def open_stream(private_key: PrivateKey, source: BinaryIO, destination: BinaryIO, context: Optional[Context]) -> None:
    with Opener(private_key, context=context) as opener:
        while True:
            block = _read(source, _SEALED_CHUNK)
            if not block:
                break
            destination.write(opener.update(block))
        destination.write(opener.final())
