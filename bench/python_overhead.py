#!/usr/bin/env python3
"""The Python package's overhead on the library's calls.

Times, interleaved, each operation through the package and the same C call
made directly through ctypes on the same handles, and prints CPU time per
call (medians of rounds) and the package's overhead relative to the C call:

    PYTHONPATH=python/src KOLVANE_LIBRARY=build/default/src/libkolvane.so.0.1 \\
        python3 bench/python_overhead.py [--bits 2048] [--rounds 15]

The direct call includes ctypes' own crossing into C, measured apart on a
call that does nothing (kolvane_version) and shown in its own column; the
overhead is (package − direct) / (direct − crossing), the package's cost
against the C function's alone.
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bits", type=int, default=2048)
    parser.add_argument("--rounds", type=int, default=15)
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
        lib.elgamal_sealer_new(byref(s), header, _HEADER_MAX, byref(length), pub._ptr)
        lib.elgamal_sealer_update(s, out, _SEALED_CHUNK, byref(length), data, len(data))
        lib.elgamal_sealer_final(s, out, _SEALED_CHUNK, byref(length))
        lib.elgamal_sealer_free(s)

    rows = [
        ("decrypt", lambda: key.decrypt(enc, context=ctx), decrypt_direct, 20),
        ("seal 20 bytes", lambda: pub.seal(data), seal_direct, 20),
    ]
    crossing = statistics.median(per_call(lib.kolvane_version, 100000) for _ in range(args.rounds))
    print(f"kolvane {kolvane.library_version}, |D| of {(-pub.group.discriminant).bit_length()} bits, "
          f"{args.rounds} rounds; ctypes crossing {crossing:.3f} µs")
    print("| operation | package µs | direct µs | package − direct µs | overhead |")
    print("|---|---|---|---|---|")
    for name, package, direct, n in rows:
        times = {"package": [], "direct": []}
        for _ in range(args.rounds):
            times["package"].append(per_call(package, n))
            times["direct"].append(per_call(direct, n))
        p, d = statistics.median(times["package"]), statistics.median(times["direct"])
        overhead = (p - d) / (d - crossing)
        print(f"| {name} | {p:.1f} | {d:.1f} | {p - d:+.2f} | {100 * overhead:+.3f} % |")


if __name__ == "__main__":
    main()
