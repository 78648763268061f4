"""copy.copy, copy.deepcopy and pickle of every public class: values come back
equal, working and with a handle of their own; holders of state refuse."""

import copy
import errno
import gc
import importlib
import pickle
import pkgutil

import pytest

import kolvane

MESSAGE = b"copied"


def _public_classes():
    """Every class a module of the package exports, so that a new one is not forgotten."""
    modules = [kolvane] + [
        importlib.import_module(f"kolvane.{m.name}") for m in pkgutil.iter_modules(kolvane.__path__)
    ]
    found = set()
    for module in modules:
        for name in getattr(module, "__all__", ()):
            value = getattr(module, name)
            if isinstance(value, type) and value.__module__.startswith("kolvane"):
                found.add(value)
    return found


def _same_error(copied, original):
    return (type(copied), str(copied), copied.code, getattr(copied, "errno", None)) == (
        type(original), str(original), original.code, getattr(original, "errno", None))


# class: (a sample made from the session's key, a check that the copy equals and works)
VALUES = {
    kolvane.Group: (lambda k: k.public_key.group,
                    lambda c, o, k: c == o and c.random().group == c and c.form(*o.unit) == o.unit),
    kolvane.Form: (lambda k: k.public_key.generator,
                   lambda c, o, k: c == o and c * o == o ** 2 and c ** -1 * o == o.group.unit),
    kolvane.PublicKey: (lambda k: k.public_key,
                        lambda c, o, k: c == o and k.open(c.seal(MESSAGE)) == MESSAGE),
    kolvane.PrivateKey: (lambda k: k,
                         lambda c, o, k: bytes(c) == bytes(o) and c.open(o.public_key.seal(MESSAGE)) == MESSAGE),
    kolvane.Ciphertext: (lambda k: k.public_key.encrypt(MESSAGE.ljust(20)),
                         lambda c, o, k: c == o and k.decrypt(c) == MESSAGE.ljust(20)),
}
ERRORS = {
    kolvane.Error: ("Cannot do it!", 99),
    kolvane.InvalidInput: ("Cannot load member c!", 3),
    kolvane.AuthenticationError: ("Cannot open sealed data: authentication failed!", 7),
    kolvane.PassphraseError: ("Cannot load file x: wrong passphrase!", 12),
    kolvane.SizeError: ("Cannot generate a discriminant of this size!", 4),
    kolvane.FileError: ("Cannot write file x!", 2, errno.ENOSPC),
    kolvane.FileNotFound: ("Cannot open file x!", 1, errno.ENOENT),
    kolvane.PermissionDenied: ("Cannot open file x!", 1, errno.EACCES),
    kolvane.FileExists: ("Cannot write file x!", 6),
    kolvane.RandomSourceError: ("The random generator failed!", 9),
    kolvane.OutOfMemory: ("Cannot allocate a context!", 10),
}
for cls, arguments in ERRORS.items():
    VALUES[cls] = (lambda k, cls=cls, arguments=arguments: cls(*arguments), lambda c, o, k: _same_error(c, o))

# class: (a sample, a use that must still work after the refused copies)
REFUSED = {
    kolvane.Context: (lambda k: kolvane.Context(disc_bits=64),
                      lambda s, k: kolvane.Group(-23, context=s).form(2, 1)),
    kolvane.Sealer: (lambda k: kolvane.Sealer(k.public_key), lambda s, k: s.update(MESSAGE) + s.final()),
    kolvane.Opener: (lambda k: kolvane.Opener(k), lambda s, k: s.update(k.public_key.seal(b"")) + s.final()),
    kolvane.SealingTable: (lambda k: kolvane.SealingTable(k.public_key), lambda s, k: k.open(s.seal(MESSAGE)) == MESSAGE),
}

COPIES = [("copy", copy.copy), ("deepcopy", copy.deepcopy)] + [
    (f"pickle{p}", lambda x, p=p: pickle.loads(pickle.dumps(x, protocol=p)))
    for p in range(pickle.HIGHEST_PROTOCOL + 1)
]


def test_every_public_class_is_in_a_table():
    assert _public_classes() == set(VALUES) | set(REFUSED)


@pytest.mark.parametrize("cls", sorted(VALUES, key=lambda c: c.__name__), ids=lambda c: c.__name__)
def test_values_copy_and_pickle(key, cls):
    make, works = VALUES[cls]
    original = make(key)
    for how, duplicate in COPIES:
        copied = duplicate(original)
        assert type(copied) is cls, how
        assert works(copied, original, key), how
        if hasattr(original, "_ptr"):
            assert copied._ptr and copied._ptr != original._ptr, how  # not one handle freed twice
        del copied
        gc.collect()
        assert works(original, original, key), how


@pytest.mark.parametrize("cls", sorted(REFUSED, key=lambda c: c.__name__), ids=lambda c: c.__name__)
def test_holders_of_state_refuse_to_copy(key, cls):
    make, works = REFUSED[cls]
    original = make(key)
    for how, duplicate in COPIES:
        with pytest.raises(TypeError, match=f"kolvane.{cls.__name__} cannot be copied or pickled"):
            duplicate(original)
    gc.collect()
    works(original, key)


def test_forms_of_one_group_keep_sharing_it_through_a_pickle(key):
    group = key.public_key.group
    f, g = pickle.loads(pickle.dumps([group.random(), group.random()]))
    assert f.group is g.group and f.group == group
