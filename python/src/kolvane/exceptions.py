"""The exceptions of the package.

Every failure the library reports becomes an :class:`Error` whose text is the
library's own message ("Cannot load member c!", "Cannot open file x.pub!").
The subclasses also derive from the built-in exception a Python caller would
catch for the same fault, as PyNaCl's do: :class:`InvalidInput` and
:class:`SizeError` are :class:`ValueError`, :class:`FileError` is
:class:`OSError` (with ``errno`` set from the system call behind the failure,
when there is one), and its subclasses :class:`FileNotFound`,
:class:`PermissionDenied` and :class:`FileExists` are also
:class:`FileNotFoundError`, :class:`PermissionError` and
:class:`FileExistsError`; :class:`OutOfMemory` is :class:`MemoryError`.
Exceptions copy and pickle with their message, code and ``errno``.
"""

from __future__ import annotations

import errno as errnos
from typing import Any, Dict, Optional, Tuple, Type

__all__ = [
    "Error",
    "InvalidInput",
    "AuthenticationError",
    "PassphraseError",
    "SizeError",
    "FileError",
    "FileNotFound",
    "PermissionDenied",
    "FileExists",
    "RandomSourceError",
    "OutOfMemory",
    "error_for_code",
]

# The library's codes (kolvane/error.h).
ERR_OPEN = 1
ERR_WRITE = 2
ERR_MEMBER = 3
ERR_SIZE = 4
ERR_KEY = 5
ERR_EXISTS = 6
ERR_AUTH = 7
ERR_FORMAT = 8
ERR_RANDOM = 9
ERR_MEMORY = 10
ERR_READ = 11
ERR_PASSPHRASE = 12


class Error(Exception):
    """A failure reported by the library, or input refused before reaching it.

    ``code`` is the library's ``KOLVANE_ERR_`` code (0 for input the package
    refuses itself, such as a form of another group); ``str()`` is the
    library's message.
    """

    code: int

    def __init__(self, message: str, code: int = 0) -> None:
        super().__init__(message)
        self.code = code

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else ""

    def _arguments(self) -> Tuple[Any, ...]:
        return str(self), self.code

    def __reduce__(self) -> Any:
        # The constructor's own arguments: the default would pass args alone
        # and lose the code (and errno, which OSError keeps outside __dict__).
        return type(self), self._arguments(), self.__dict__ or None


class InvalidInput(Error, ValueError):
    """Refused input: a malformed key, form, ciphertext or sealed header."""


class AuthenticationError(InvalidInput):
    """Sealed data that fails authentication: changed, cut, or under another key."""


class PassphraseError(InvalidInput):
    """A private-key file under a passphrase: none given, or a wrong one (a
    damaged file is an :class:`AuthenticationError` instead)."""


class SizeError(Error, ValueError):
    """A size outside what the operation accepts (key bits, a buffer)."""


class FileError(Error, OSError):
    """A file that cannot be opened, read or written whole.

    ``errno`` is the error number of the system call behind the failure, or
    ``None`` when the library reports none.
    """

    def __init__(self, message: str, code: int = 0, reason: int = 0) -> None:
        Error.__init__(self, message, code)
        self.errno = reason or None  # type: ignore[assignment]

    def _arguments(self) -> Tuple[Any, ...]:
        return str(self), self.code, self.errno or 0


class FileNotFound(FileError, FileNotFoundError):
    """No file at the path given (``ENOENT``), or a directory on the way missing."""


class PermissionDenied(FileError, PermissionError):
    """The system refused access to the file (``EACCES``, ``EPERM``)."""


class FileExists(FileError, FileExistsError):
    """A file exists where a new one was asked for (``replace=False``)."""

    def __init__(self, message: str, code: int = 0, reason: int = 0) -> None:
        FileError.__init__(self, message, code, reason or errnos.EEXIST)


class RandomSourceError(Error, OSError):
    """The kernel's random generator failed."""


class OutOfMemory(Error, MemoryError):
    """The library ran out of memory for a context, group, table or handle."""


_BY_CODE: Dict[int, Type[Error]] = {
    ERR_OPEN: FileError,
    ERR_WRITE: FileError,
    ERR_READ: FileError,
    ERR_EXISTS: FileExists,
    ERR_MEMBER: InvalidInput,
    ERR_KEY: InvalidInput,
    ERR_FORMAT: InvalidInput,
    ERR_AUTH: AuthenticationError,
    ERR_PASSPHRASE: PassphraseError,
    ERR_SIZE: SizeError,
    ERR_RANDOM: RandomSourceError,
    ERR_MEMORY: OutOfMemory,
}


# A file failure's class by the system's reason, as OSError picks its own.
_BY_REASON: Dict[int, Type[FileError]] = {
    errnos.ENOENT: FileNotFound,
    errnos.EACCES: PermissionDenied,
    errnos.EPERM: PermissionDenied,
    errnos.EEXIST: FileExists,
}


def error_for_code(code: int, message: str, reason: Optional[int] = None) -> Error:
    """The exception for a code the library returned, with its message."""
    cls = _BY_CODE.get(code, Error)
    if not message:
        message = f"kolvane error {code}"
    if cls is FileError:
        cls = _BY_REASON.get(reason or 0, FileError)
    if issubclass(cls, FileError):
        return cls(message, code, reason or 0)
    return cls(message, code)
