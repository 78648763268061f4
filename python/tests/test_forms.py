"""The group operations: against a second implementation, exhaustively over
small discriminants, and by the group laws on random forms of large ones."""

import random

import pytest

import kolvane
import reference

SMALL = [d for d in range(-3, -400, -1) if d % 4 in (0, 1)]


@pytest.mark.parametrize("d", SMALL)
def test_small_groups_exhaustively(d):
    group = kolvane.Group(d)
    forms = reference.reduced_forms(d)
    h = len(forms)
    made = {p: group.form(*p) for p in forms}
    for p, f in made.items():
        assert tuple(f) == p and f.is_reduced
        assert tuple(f ** h) == tuple(group.unit)
        assert tuple(f.square()) == reference.compose(p, p, d)
        for q, g in made.items():
            assert tuple(f * g) == reference.compose(p, q, d)


@pytest.fixture(scope="module")
def group(big_key):
    return big_key.public_key.group


def test_random_forms_compose_as_the_reference_does(group):
    d = group.discriminant
    for _ in range(4):
        f, g = group.random(), group.random()
        assert f.is_reduced and f != g
        assert tuple(f * g) == reference.compose(tuple(f), tuple(g), d)
        assert tuple(f.square()) == reference.compose(tuple(f), tuple(f), d)
        e = random.getrandbits(24)
        assert tuple(f ** e) == reference.power(tuple(f), e, d)


def test_group_laws_on_random_forms(group):
    f, g, h = group.random(), group.random(), group.random()
    unit = group.unit
    assert (f * g) * h == f * (g * h)
    assert f * g == g * f
    assert f * unit == f and f ** 0 == unit and f ** 1 == f
    assert f * f ** -1 == unit and f.inverse() == f ** -1
    m, n = random.getrandbits(300), random.getrandbits(300)
    assert f ** (m + n) == f ** m * f ** n
    assert f ** (m * n) == (f ** m) ** n
    assert f ** -m == (f ** m).inverse()
    assert (f * g) ** m == f ** m * g ** m


def test_pow_is_repeated_composition(group):
    f = group.random()
    product = group.unit
    for e in range(40):
        assert f ** e == product
        product = product * f


def test_unreduced_forms_reduce_to_their_class(group):
    d = group.discriminant
    f = group.random()
    a, b = tuple(f)
    for k in (1, -3, 1000):  # (a, b + 2ka) is the same class
        g = group.form(a, b + 2 * k * a)
        assert not g.is_reduced
        assert g.reduce() == f
        assert g * group.unit == f and g ** 1 == f
    # (a, b, c) -> (c, -b, a) is the same class too.
    c = f.c
    assert group.form(c, -b).reduce() == f or c == a
    assert tuple(f) == reference.reduce((a, b + 2 * 5 * a), d)


def test_forms_are_immutable_values(group):
    f = group.random()
    g = group.form(*tuple(f))
    assert f == g and hash(f) == hash(g) and f is not g
    assert {f: 1}[g] == 1
    with pytest.raises(AttributeError):
        f.a = 1  # type: ignore[misc]
    with pytest.raises(TypeError):
        kolvane.Form()


@pytest.mark.parametrize(
    "a, b",
    [
        (0, 1),  # a = 0
        (-2, 1),  # negative definite
        (2, 0),  # 4a does not divide b^2 - D for D = -23
        (3, 2),  # b of the wrong parity
        (2**40, 1),  # too many bits
    ],
)
def test_forms_outside_the_group_are_refused(a, b):
    with pytest.raises(kolvane.InvalidInput):
        kolvane.Group(-23).form(a, b)


def test_non_primitive_forms_are_refused():
    # (2, 2, 2) has discriminant -12 but gcd 2.
    with pytest.raises(kolvane.InvalidInput):
        kolvane.Group(-12).form(2, 2)


def test_forms_of_different_groups_do_not_compose():
    f, g = kolvane.Group(-23).form(2, 1), kolvane.Group(-47).form(2, 1)
    with pytest.raises(kolvane.InvalidInput):
        f * g
    with pytest.raises(TypeError):
        f * 3  # type: ignore[operator]
    with pytest.raises(TypeError):
        f ** 1.5  # type: ignore[operator]


@pytest.mark.parametrize("d", [0, 5, -1, -2, 2**40])
def test_groups_of_non_discriminants_are_refused(d):
    with pytest.raises(kolvane.InvalidInput):
        kolvane.Group(d)


def test_seeded_contexts_draw_the_same_forms(group):
    one, two = kolvane.Context(seed=b"seed"), kolvane.Context(seed=b"seed")
    assert [group.random(context=one) for _ in range(3)] == [group.random(context=two) for _ in range(3)]
    assert group.random(context=kolvane.Context(seed=b"other")) != group.random(context=one)
