"""Files a second of PublicKey.seal_many (one SealingTable for all) against
PublicKey.seal_stream a file, on files of one size in a scratch directory
under $TMPDIR; rounds alternate the two.  Run by hand:

    KOLVANE_LIBRARY=$PWD/build/default/src/libkolvane.so.0.2 PYTHONPATH=python/src \\
        taskset -c 3 python3 bench/python_seal_many.py [files (2000)] [bytes (1024)] [rounds (3)]
"""

import os
import statistics
import sys
import tempfile
import time

import kolvane


def main() -> None:
    defaults = [2000, 1024, 3]
    files, size, rounds = (int(a) for a in sys.argv[1:4] + defaults[len(sys.argv[1:4]) :])
    key = kolvane.PrivateKey.generate(bits=1824)
    with tempfile.TemporaryDirectory() as work:
        sources = []
        for i in range(files):
            sources.append(os.path.join(work, f"f{i}"))
            with open(sources[-1], "wb") as f:
                f.write(os.urandom(size))
        each_count = min(files, 200)

        def many(out: str) -> float:
            t0 = time.perf_counter()
            failures = key.public_key.seal_many(sources, out)
            t = time.perf_counter() - t0
            assert not failures, failures
            return files / t

        def each(out: str) -> float:
            t0 = time.perf_counter()
            for source in sources[:each_count]:
                with open(source, "rb") as i, open(os.path.join(out, os.path.basename(source) + ".sealed"), "wb") as o:
                    key.public_key.seal_stream(i, o)
            return each_count / (time.perf_counter() - t0)

        results = {"seal_many": [], "seal_stream": []}
        for r in range(rounds):
            order = [("seal_many", many), ("seal_stream", each)]
            for name, run in order if r % 2 == 0 else order[::-1]:
                out = os.path.join(work, f"out-{name}-{r}")
                os.mkdir(out)
                results[name].append(run(out))
            print(f"round {r}: " + ", ".join(f"{n} {v[-1]:.1f} files/s" for n, v in results.items()))
        with open(os.path.join(work, "out-seal_many-0/f0.sealed"), "rb") as sealed, open(sources[0], "rb") as plain:
            assert key.open(sealed.read()) == plain.read()
        print("median: " + ", ".join(f"{n} {statistics.median(v):.1f} files/s" for n, v in results.items())
              + f" ({files} files of {size} bytes)")


if __name__ == "__main__":
    main()
