"""The files made once by the library and kept as known answers."""

import io

import kolvane
from conftest import DATA


def test_stored_ciphertext_decrypts_to_its_message(kat_key, kat_message):
    pub = kolvane.PublicKey.load(DATA / "kat.pub")
    x = int((DATA / "kat.priv").read_text().split("a:")[1])
    assert pub.generator ** x == pub.public_form
    assert kat_key.public_key == pub
    assert kat_key.decrypt(kolvane.Ciphertext.load(DATA / "kat.enc")) == kat_message


def test_stored_sealed_stream_opens(kat_key):
    # The plaintext the stream was sealed from: one chunk and 20 bytes.
    expected = bytes((i * 31 + 7) % 251 for i in range(kolvane.CHUNK + 20))
    sealed = (DATA / "kat.sealed").read_bytes()
    assert kat_key.open(sealed) == expected
    out = io.BytesIO()
    with open(DATA / "kat.sealed", "rb") as source:
        kat_key.open_stream(source, out)
    assert out.getvalue() == expected


def test_stored_files_survive_bytes():
    for name, cls in (("kat.pub", kolvane.PublicKey), ("kat.enc", kolvane.Ciphertext)):
        text = (DATA / name).read_bytes()
        assert bytes(cls(text)) == text
