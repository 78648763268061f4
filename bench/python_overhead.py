#!/usr/bin/env python3
"""The Python package's overhead on the library's calls.

Times each operation through the package and the same C calls made
directly through ctypes on the same handles, in pairs whose order
alternates, and prints CPU time per call (medians) and the package's
overhead relative to the C call:

    PYTHONPATH=python/src KOLVANE_LIBRARY=build/default/src/libkolvane.so.0.1 \\
        python3 bench/python_overhead.py [--bits 2048] [--pairs 201]

The median of the per-pair differences (package − direct) is shown, but at
a few microseconds against milliseconds it is lost in the machine's noise;
so the package's own work is also timed apart, with the C functions it
calls replaced by Python functions that return at once.  The overhead is
that work over the C functions' own time (the direct call less ctypes'
crossing into C, measured apart on kolvane_version, a call that does
nothing).
"""

import argparse
import statistics
import time
from ctypes import byref, c_size_t, c_void_p, create_string_buffer

import kolvane
from kolvane._library import lib
from kolvane.sealing import _HEADER_MAX, _SEALED_CHUNK


def per_call(fn, n):
    start = time.process_time_ns()
    for _ in range(n):
        fn()
    return (time.process_time_ns() - start) / n / 1000.0  # microseconds


def paired(package, direct, n):
    """CPU µs of each call, in pairs whose order alternates, so that the
    machine's drift falls on both alike; the differences are taken per pair."""
    clock = time.process_time_ns
    p, d, diff = [], [], []
    for i in range(n):
        first, second = (package, direct) if i % 2 == 0 else (direct, package)
        t0 = clock()
        first()
        t1 = clock()
        second()
        t2 = clock()
        a, b = (t1 - t0, t2 - t1) if i % 2 == 0 else (t2 - t1, t1 - t0)
        p.append(a / 1000.0)
        d.append(b / 1000.0)
        diff.append((a - b) / 1000.0)
    return statistics.median(p), statistics.median(d), statistics.median(diff)


def own_work(package, names):
    """CPU µs of the package's own work in a call: the call with the C
    functions it makes replaced by Python functions that return 0 at once."""
    saved = {name: getattr(lib, name) for name in names}
    try:
        for name in names:
            setattr(lib, name, lambda *args: 0)
        return statistics.median(per_call(package, 2000) for _ in range(5))
    finally:
        for name, function in saved.items():
            setattr(lib, name, function)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bits", type=int, default=2048)
    parser.add_argument("--pairs", type=int, default=201)
    args = parser.parse_args()

    ctx = kolvane.Context()
    key = kolvane.PrivateKey.generate(bits=args.bits, context=ctx)
    pub = key.public_key
    enc = pub.encrypt(bytes(20), context=ctx)
    message = create_string_buffer(20)
    data = bytes(range(20))
    header = create_string_buffer(_HEADER_MAX)
    out = create_string_buffer(_SEALED_CHUNK)
    length = c_size_t()

    def decrypt_direct():
        lib.kolvane_elgamal_decrypt(ctx._ptr, pub._ptr, key._ptr, enc._ptr, message)

    def seal_direct():
        s = c_void_p()
        lib.kolvane_elgamal_sealer_new(ctx._ptr, byref(s), header, _HEADER_MAX, byref(length), pub._ptr)
        lib.elgamal_sealer_update(s, out, _SEALED_CHUNK, byref(length), data, len(data))
        lib.elgamal_sealer_final(s, out, _SEALED_CHUNK, byref(length))
        lib.elgamal_sealer_free(s)

    rows = [
        ("decrypt", lambda: key.decrypt(enc, context=ctx), decrypt_direct, ["kolvane_elgamal_decrypt"]),
        ("seal 20 bytes", lambda: pub.seal(data, context=ctx), seal_direct,
         ["kolvane_elgamal_sealer_new", "elgamal_sealer_update", "elgamal_sealer_final"]),
    ]
    crossing = statistics.median(per_call(lib.kolvane_version, 100000) for _ in range(5))
    print(f"kolvane {kolvane.library_version}, |D| of {(-pub.group.discriminant).bit_length()} bits, "
          f"{args.pairs} pairs; ctypes crossing {crossing:.3f} µs")
    print("| operation | package µs | direct µs | package − direct µs, per pair | its own work µs | overhead |")
    print("|---|---|---|---|---|---|")
    for name, package, direct, calls in rows:
        p, d, diff = paired(package, direct, args.pairs)
        own = own_work(package, calls)
        c = d - crossing * len(calls)
        print(f"| {name} | {p:.1f} | {d:.1f} | {diff:+.2f} ({100 * diff / c:+.3f} %) | {own:.2f} | {100 * own / c:.3f} % |")

if __name__ == "__main__":
    main()
