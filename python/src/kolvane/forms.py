"""Class groups and their elements, binary quadratic forms (a, b).

A :class:`Group` is the class group of one negative discriminant D: an
immutable object that threads may share.  Its elements are :class:`Form`
objects, immutable pairs (a, b) with c = (b² − D) / 4a; every form the
library computes is reduced, so equal elements are equal pairs.  Forms
compose with ``*``, raise to integer powers with ``**`` (negative ones
included) and are checked when they are made from integers, so the
library's unchecked arithmetic only ever sees forms of their group::

    group = kolvane.Group(-23)
    f = group.form(2, 1)
    assert f ** 3 == group.unit
    assert f * f ** -1 == group.unit
"""

from __future__ import annotations

from ctypes import byref, c_void_p
from typing import Iterator, Optional, Tuple

from ._library import lib
from .context import Context, Integer, int_from_mpz, new_handle, resolve
from .exceptions import InvalidInput

__all__ = ["Group", "Form"]


class Group:
    """The class group of the negative discriminant ``discriminant``.

    :param discriminant: D < 0 with D ≡ 0 or 1 (mod 4), of no more bits than
        the context accepts from outside.
    :raises InvalidInput, SizeError: for a D the library refuses.

    Copies and pickles are made again from D (in the default context).
    """

    __slots__ = ("_ptr", "_disc", "__weakref__")

    _ptr: int

    def __init__(self, discriminant: int, *, context: Optional[Context] = None) -> None:
        self._ptr = 0
        if not isinstance(discriminant, int):
            raise TypeError(f"a discriminant is an int, not {type(discriminant).__name__}")
        ctx = resolve(context)
        ptr = c_void_p()
        with Integer(discriminant) as d, ctx._lock:
            ctx.check(lib.kolvane_group_new(ctx._ptr, byref(ptr), d.ptr))
        self._ptr = ptr.value or 0
        self._disc = int_from_mpz(lib.kolvane_group_disc(self._ptr))

    def __del__(self) -> None:
        if self._ptr and lib is not None:
            lib.kolvane_group_free(self._ptr)
            self._ptr = 0

    @property
    def discriminant(self) -> int:
        """D, the group's discriminant."""
        return self._disc

    @property
    def unit(self) -> Form:
        """The unit form (1, D mod 2)."""
        return self.form(1, self._disc & 1)

    def form(self, a: int, b: int, *, context: Optional[Context] = None) -> Form:
        """The form (a, b) of this group, reduced or not.

        :raises InvalidInput: unless a > 0, 4a divides b² − D, gcd(a, b, c) = 1
            and a and b have no more bits than ``|D|`` (what the library's
            readers ask of a form from outside).
        """
        # The form crosses into C as decimal text, so only what that text
        # needs is checked here: ints, and no more bits than |D| (Python
        # refuses to write an int of more than 4300 digits in decimal, and
        # the time to write one grows with it; the library refuses such a
        # coefficient anyway).  Whether (a, b) is a form of the group is the
        # library's check, the one its readers make (kolvane_qform_check).
        if not isinstance(a, int) or not isinstance(b, int):
            raise TypeError("the coefficients of a form are ints")
        limit = (-self._disc).bit_length()
        if a.bit_length() > limit or b.bit_length() > limit:
            raise InvalidInput(f"({a},{b}) is not a positive definite form of D of at most {limit} bits")
        ctx = resolve(context)
        ptr = new_handle(lib.qform_new)
        try:
            text = f"({a},{b})".encode()
            with ctx._lock:
                ctx.check(lib.kolvane_qform_read_buffer(ctx._ptr, ptr, text, len(text)))
                ctx.check(lib.kolvane_qform_check(ctx._ptr, self._ptr, ptr))
        except BaseException:
            lib.qform_free(ptr)
            raise
        return Form._own(self, ptr, (a, b))

    def random(self, *, context: Optional[Context] = None) -> Form:
        """A random reduced form of the group, from the context's random state."""
        return _result(self, context, lib.kolvane_qform_random)

    def __reduce__(self) -> Tuple[type, Tuple[int]]:
        # A fresh handle: the copy must not share (and free again) this one.
        return Group, (self._disc,)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Group):
            return NotImplemented
        return self._disc == other._disc

    def __hash__(self) -> int:
        return hash(("kolvane.Group", self._disc))

    def __repr__(self) -> str:
        return f"kolvane.Group({self._disc})"


class Form:
    """An element (a, b) of a class group; immutable.

    Made by :meth:`Group.form`, :meth:`Group.random`, the group's ``unit``
    and the operations below, never directly.  ``a``, ``b`` and ``c`` are
    its coefficients; ``tuple(form)`` is ``(a, b)``.  Copies and pickles
    are made again from the group and ``(a, b)``, checked as
    :meth:`Group.form` checks them.
    """

    __slots__ = ("_group", "_ptr", "_ab")

    _group: Group
    _ptr: int
    _ab: Optional[Tuple[int, int]]

    def __init__(self) -> None:
        raise TypeError("forms are made by a Group: group.form(a, b), group.random(), group.unit")

    @classmethod
    def _own(cls, group: Group, ptr: int, ab: Optional[Tuple[int, int]] = None) -> Form:
        f = object.__new__(cls)
        f._group = group
        f._ptr = ptr
        f._ab = ab
        return f

    def __del__(self) -> None:
        if getattr(self, "_ptr", 0) and lib is not None:
            lib.qform_free(self._ptr)
            self._ptr = 0

    @property
    def group(self) -> Group:
        """The group the form belongs to."""
        return self._group

    def _coefficients(self) -> Tuple[int, int]:
        if self._ab is None:
            ctx = resolve(None)
            text = ctx.write_text(lib.kolvane_qform_write_buffer, self._ptr, 16 + (-self._group._disc).bit_length() // 3)
            a, b = text.strip(b"()").split(b",")
            self._ab = (int(a), int(b))
        return self._ab

    @property
    def a(self) -> int:
        """The first coefficient, a > 0."""
        return self._coefficients()[0]

    @property
    def b(self) -> int:
        """The second coefficient."""
        return self._coefficients()[1]

    @property
    def c(self) -> int:
        """The third coefficient, (b² − D) / 4a."""
        a, b = self._coefficients()
        return (b * b - self._group._disc) // (4 * a)

    @property
    def is_reduced(self) -> bool:
        """Whether |b| ≤ a ≤ c, with b ≥ 0 when |b| = a or a = c."""
        a, b = self._coefficients()
        c = self.c
        return abs(b) <= a <= c and (b >= 0 or (-b != a and a != c))

    def _same_group(self, other: Form) -> None:
        if not isinstance(other, Form):
            raise TypeError(f"a form composes with a form, not {type(other).__name__}")
        if other._group is not self._group and other._group._disc != self._group._disc:
            raise InvalidInput("the forms belong to groups of different discriminants")

    def compose(self, other: Form, *, context: Optional[Context] = None) -> Form:
        """The reduced product of two forms of one group (NUCOMP)."""
        self._same_group(other)
        return _result(self._group, context, lib.kolvane_qform_compose, self._ptr, other._ptr)

    def square(self, *, context: Optional[Context] = None) -> Form:
        """The reduced square (NUDUPL)."""
        return _result(self._group, context, lib.kolvane_qform_square, self._ptr)

    def pow(self, exponent: int, *, context: Optional[Context] = None) -> Form:
        """The reduced power ``self ** exponent``, for an exponent of any sign.

        Signed binary digits, whose timing follows the exponent: for public
        exponents (the library's keys and ciphertexts use its regular
        exponentiation for secret ones).
        """
        if not isinstance(exponent, int):
            raise TypeError(f"an exponent is an int, not {type(exponent).__name__}")
        base = self if self._ab is None or self.is_reduced else self.reduce(context=context)
        with Integer(exponent) as e:
            return _result(self._group, context, lib.kolvane_qform_pow, base._ptr, e.ptr)

    def reduce(self, *, context: Optional[Context] = None) -> Form:
        """The reduced form of the same class."""
        return _result(self._group, context, lib.kolvane_qform_reduce, self._ptr)

    def inverse(self, *, context: Optional[Context] = None) -> Form:
        """The inverse class, reduced."""
        return self.pow(-1, context=context)

    def __mul__(self, other: Form) -> Form:
        if not isinstance(other, Form):
            return NotImplemented
        return self.compose(other)

    def __pow__(self, exponent: int) -> Form:
        if not isinstance(exponent, int):
            return NotImplemented
        return self.pow(exponent)

    def __reduce__(self) -> Tuple[object, Tuple[Group, int, int]]:
        return _form, (self._group, *self._coefficients())

    def __iter__(self) -> Iterator[int]:
        return iter(self._coefficients())

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Form):
            return NotImplemented
        return self._group._disc == other._group._disc and self._coefficients() == other._coefficients()

    def __hash__(self) -> int:
        return hash((self._group._disc, self._coefficients()))

    def __repr__(self) -> str:
        a, b = self._coefficients()
        return f"kolvane.Form(a={a}, b={b})"


def _form(group: Group, a: int, b: int) -> Form:
    """A form rebuilt from a pickle: by the module-level name pickle can find."""
    return group.form(a, b)


def _result(group: Group, context: Optional[Context], operation: object, *operands: int) -> Form:
    """A new form set by ``operation(ctx, group, result, *operands)``."""
    ctx = resolve(context)
    ptr = new_handle(lib.qform_new)
    try:
        with ctx._lock:
            operation(ctx._ptr, group._ptr, ptr, *operands)  # type: ignore[operator]
    except BaseException:
        lib.qform_free(ptr)
        raise
    return Form._own(group, ptr)
