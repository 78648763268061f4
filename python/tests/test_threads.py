"""Threads at once, each with its own context, and threads sharing one."""

import threading

import kolvane
from conftest import DATA


def _run(threads):
    errors = []

    def guard(work):
        try:
            work()
        except BaseException as e:  # reported in the main thread
            errors.append(e)

    started = [threading.Thread(target=guard, args=(w,)) for w in threads]
    for t in started:
        t.start()
    for t in started:
        t.join()
    assert not errors, errors


def test_threads_with_a_context_each_agree_with_one_thread(key, other_key, kat_key, kat_message):
    kat = kat_key
    kat_enc = kolvane.Ciphertext.load(DATA / "kat.enc")
    keys = [key, other_key]
    messages = [bytes([i]) * 20 for i in range(8)]
    encs = [keys[i % 2].public_key.encrypt(m) for i, m in enumerate(messages)]
    group = key.public_key.group
    base = group.random()
    powers = [base ** (2**200 + i) for i in range(8)]
    results = [[] for _ in range(8)]

    def work(i):
        ctx = kolvane.Context()
        out = results[i]
        for _ in range(25):
            out.append(keys[i % 2].decrypt(encs[i], context=ctx))
            out.append(kat.decrypt(kat_enc, context=ctx))
            out.append(base.pow(2**200 + i, context=ctx))
            fresh = keys[i % 2].public_key.encrypt(messages[i], context=ctx)
            out.append(keys[i % 2].decrypt(fresh, context=ctx))
            out.append(keys[i % 2].open(keys[i % 2].public_key.seal(messages[i])))

    _run([lambda i=i: work(i) for i in range(8)])
    for i, out in enumerate(results):
        assert out == [messages[i], kat_message, powers[i], messages[i], messages[i]] * 25


def test_threads_sharing_one_context_are_serialised(key):
    ctx = kolvane.Context()
    group = key.public_key.group
    f = group.random()
    expected = f ** 12345
    seen = []

    def work():
        for _ in range(50):
            seen.append(f.pow(12345, context=ctx) == expected)

    _run([work] * 4)
    assert seen == [True] * 200


def test_each_thread_has_its_own_default_context():
    contexts = []
    _run([lambda: contexts.append(kolvane.default_context())] * 3)
    assert len({id(c) for c in contexts}) == 3
    assert kolvane.default_context() is kolvane.default_context()
