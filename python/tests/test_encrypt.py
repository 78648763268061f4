"""The 20-byte scheme: encryption, decryption, ciphertexts as bytes and files."""

import os

import pytest

import kolvane


def test_round_trip_through_bytes_and_files(tmp_path, key):
    message = os.urandom(20)
    enc = key.public_key.encrypt(message)
    assert key.decrypt(enc) == message
    assert key.decrypt(kolvane.Ciphertext(bytes(enc))) == message
    path = tmp_path / "m.enc"
    enc.save(path)
    assert kolvane.Ciphertext.load(path) == enc
    assert key.decrypt(kolvane.Ciphertext.load(path)) == message


def test_round_trip_at_2048_bits(big_key):
    message = bytes(range(20))
    assert big_key.decrypt(big_key.public_key.encrypt(message)) == message


def test_each_encryption_draws_afresh(key):
    message = bytes(20)
    assert key.public_key.encrypt(message) != key.public_key.encrypt(message)


def test_unauthenticated_a_flipped_bit_of_c_flips_the_message(key):
    # What the documentation warns of: the scheme is malleable.
    message = b"PAY 0000100 TO ALICE"
    text = bytes(key.public_key.encrypt(message))
    head, _, tail = text.partition(b"C: ")
    first = int(tail[:2], 16) ^ 0x01
    forged = kolvane.Ciphertext(head + b"C: " + b"%02X" % first + tail[2:])
    assert key.decrypt(forged) == bytes([message[0] ^ 1]) + message[1:]


@pytest.mark.parametrize("length", [0, 19, 21, 64])
def test_messages_of_other_lengths_are_refused(key, length):
    with pytest.raises(kolvane.SizeError):
        key.public_key.encrypt(bytes(length))


def test_ciphertext_of_another_group_is_refused(key, other_key):
    enc = other_key.public_key.encrypt(bytes(20))
    with pytest.raises(kolvane.InvalidInput):
        key.decrypt(enc)
