"""Class-group arithmetic written again, plainly, in Python: an independent
method to hold the library's results against.  Slow; for small inputs or a
few operations."""

from math import gcd
from typing import List, Tuple

Pair = Tuple[int, int]


def xgcd(x: int, y: int) -> Tuple[int, int, int]:
    """(g, u, v) with u*x + v*y = g = gcd(x, y) >= 0."""
    u0, v0, u1, v1 = 1, 0, 0, 1
    while y:
        q, r = divmod(x, y)
        x, y = y, r
        u0, u1 = u1, u0 - q * u1
        v0, v1 = v1, v0 - q * v1
    if x < 0:
        return -x, -u0, -v0
    return x, u0, v0


def reduce(f: Pair, d: int) -> Pair:
    """The reduced form of the class of the positive definite f."""
    a, b = f
    while True:
        q = (a - b) // (2 * a)  # b + 2qa in (-a, a]
        b += 2 * q * a
        c = (b * b - d) // (4 * a)
        if a <= c:
            break
        a, b = c, -b
    if b < 0 and a == c:
        b = -b
    return a, b


def compose(f1: Pair, f2: Pair, d: int) -> Pair:
    """The reduced product, by the classical formula over g = gcd(a1, a2, (b1 + b2)/2)."""
    (a1, b1), (a2, b2) = f1, f2
    beta = (b1 + b2) // 2
    g1, x1, y1 = xgcd(a1, a2)
    g, x2, w = xgcd(g1, beta)
    u, v = x2 * x1, x2 * y1
    a3 = a1 * a2 // (g * g)
    b3 = (u * a1 * b2 + v * a2 * b1 + w * (b1 * b2 + d) // 2) // g
    return reduce((a3, b3 % (2 * a3)), d)


def power(f: Pair, e: int, d: int) -> Pair:
    """f^e for e >= 0, by square and multiply."""
    result = (1, d & 1)
    while e:
        if e & 1:
            result = compose(result, f, d)
        f = compose(f, f, d)
        e >>= 1
    return result


def reduced_forms(d: int) -> List[Pair]:
    """Every reduced primitive form of the discriminant d < 0: the class group."""
    forms = []
    a = 1
    while 3 * a * a <= -d:
        for b in range(-a + 1, a + 1):
            if (b * b - d) % (4 * a):
                continue
            c = (b * b - d) // (4 * a)
            if c < a or (c == a and b < 0) or gcd(gcd(a, b), c) != 1:
                continue
            forms.append((a, b))
        a += 1
    return forms
