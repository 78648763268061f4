"""Shared fixtures: small keys made once per run, and the known-answer files."""

import re
from pathlib import Path

import pytest

import kolvane

REPO = Path(__file__).resolve().parents[2]
DATA = REPO / "tests" / "data"


def _kat_message() -> bytes:
    # One home for the known answer: the C tests' header.
    text = (REPO / "tests" / "kat_message.h").read_text()
    return bytes(int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]{2})", text))


@pytest.fixture(scope="session")
def kat_message() -> bytes:
    return _kat_message()


@pytest.fixture(scope="session")
def kat_key() -> kolvane.PrivateKey:
    """The stored pair, as one text: the private file's lines, then the public file's."""
    return kolvane.PrivateKey((DATA / "kat.priv").read_bytes() + (DATA / "kat.pub").read_bytes())


@pytest.fixture(scope="session")
def key() -> kolvane.PrivateKey:
    """A 512-bit pair: fast, and enough for everything but sizes."""
    return kolvane.PrivateKey.generate(bits=512)


@pytest.fixture(scope="session")
def other_key() -> kolvane.PrivateKey:
    return kolvane.PrivateKey.generate(bits=512)


@pytest.fixture(scope="session")
def big_key() -> kolvane.PrivateKey:
    return kolvane.PrivateKey.generate(bits=2048)
