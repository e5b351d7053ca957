#!/usr/bin/env python3
"""Whole runs of the builds side by side: the x87 build (build/), the software
arithmetic on x86-64 (build-soft/) and the AArch64 build (build-aarch64/,
under qemu-user), each run with `autocor --count N` on the same series in a
folder of its own. Their result lines, error reports, exit statuses and
autograf.dat must be byte for byte the same, the largest series (16382
points) included.

Usage: scripts/cross_runs.py [--keep DIR]   (from the source tree, after the
default, soft and aarch64 presets are built)
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QEMU = ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"]
BUILDS = {
    "x87": [os.path.join(ROOT, "build", "autocor")],
    "soft": [os.path.join(ROOT, "build-soft", "autocor")],
    "aarch64": QEMU + [os.path.join(ROOT, "build-aarch64", "autocor")],
}


def single(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def text(values):
    return ", ".join(repr(v) if isinstance(v, float) else str(v) for v in values) + "\r\n"


def series():
    """(name, count text, file contents): the example, random series of every
    size up to the largest, several scales and kinds, and failing runs."""
    r = random.Random(16)
    with open(os.path.join(ROOT, "examples", "autocor.dat"), "rb") as f:
        yield "example", "40", f.read()
    for n in (1, 2, 3, 7, 8, 9, 100, 1000, 4097):
        yield f"uniform{n}", str(n), text(round(r.uniform(-1000, 1000), 3) for _ in range(n)).encode()
    for n in (16382,):
        yield f"largest-uniform", str(n), text(round(r.uniform(-1000, 1000), 3) for _ in range(n)).encode()
    yield "largest-gauss", "16382", text(r.gauss(5.0, 2.0) for _ in range(16382)).encode()
    yield "largest-integers", "16382", text(r.randint(0, 9) for _ in range(16382)).encode()
    yield "largest-trend", "16382", text(i * 0.001 + r.random() for i in range(16382)).encode()
    # Random single bit patterns of every exponent whose squares and sums
    # stay singles: samples, deviations and products of every binade.
    patterns = []
    while len(patterns) < 16382:
        bits = r.getrandbits(32)
        if 127 - 60 <= (bits >> 23) & 0xFF <= 127 + 55:
            patterns.append("%.9g" % single(bits))
    yield "largest-bit-patterns", "16382", (", ".join(patterns) + "\r\n").encode()
    # Squares and products in the subnormal singles; then all subnormal.
    yield "tiny", "2000", text("%.9g" % (r.uniform(-1, 1) * 1e-20) for _ in range(2000)).encode()
    yield "subnormal", "2000", text("%.9g" % single(r.getrandbits(23)) for _ in range(2000)).encode()
    # Sums beyond the singles: the run fails with its code.
    yield "huge", "500", text("%.9g" % (r.uniform(1.0, 3.4) * 1e38) for _ in range(500)).encode()
    yield "mixed-scale", "5000", text("%.9g" % (r.uniform(-1, 1) * 10.0 ** r.randint(-15, 15)) for _ in range(5000)).encode()
    yield "overflowing-squares", "100", text("%.9g" % (r.uniform(-1, 1) * 10.0 ** r.randint(-30, 30)) for _ in range(100)).encode()
    yield "constant", "999", text(7 for _ in range(999)).encode()
    yield "fraction-count", "10.5", text(range(11)).encode()
    yield "too-many", "16383", text(range(10)).encode()
    yield "negative", "-5", b"1, 2, 3\r\n"
    yield "radix", "8", b"&HFFFF, &O17, &B101, 1E2, 2D-1, .5, -0, 12abc\r\n"


def run(build, workdir, count, contents):
    os.makedirs(workdir)
    with open(os.path.join(workdir, "autocor.dat"), "wb") as f:
        f.write(contents)
    done = subprocess.run(BUILDS[build] + ["--count", count], cwd=workdir, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600)
    graph = os.path.join(workdir, "autograf.dat")
    data = open(graph, "rb").read() if os.path.exists(graph) else None
    return done.returncode, done.stdout, done.stderr, data


def main():
    keep = sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--keep" else None
    for build, command in BUILDS.items():
        if not os.path.exists(command[-1]):
            print(f"cross_runs: {command[-1]} is not built (cmake --build --preset {'default' if build == 'x87' else build})",
                  file=sys.stderr)
            return 2
    if shutil.which("qemu-aarch64") is None:
        print("cross_runs: qemu-aarch64 (qemu-user) is needed", file=sys.stderr)
        return 2
    scratch = keep or tempfile.mkdtemp(prefix="autocor-cross-")
    failures = 0
    runs = 0
    for name, count, contents in series():
        results = {b: run(b, os.path.join(scratch, name, b), count, contents) for b in BUILDS}
        reference = results["x87"]
        for build, result in results.items():
            if result != reference:
                failures += 1
                what = [k for k, a, b in zip(("status", "output", "errors", "autograf.dat"), result, reference) if a != b]
                print(f"cross_runs: {name}: {build} differs from x87 in {', '.join(what)}", file=sys.stderr)
        runs += 1
        if name.startswith("largest") and (reference[0] != 0 or reference[3].count(b"\n") != 4096):
            failures += 1
            print(f"cross_runs: {name}: the largest series ran no whole lag loop (status {reference[0]})", file=sys.stderr)
        lines = reference[3].count(b"\n") if reference[3] is not None else 0
        print(f"{name}: status {reference[0]}, {lines} lines of autograf.dat, the same in {len(BUILDS)} builds"
              if all(r == reference for r in results.values()) else f"{name}: DIFFERENT")
    if not keep:
        shutil.rmtree(scratch)
    if failures:
        print(f"cross_runs: {failures} differences", file=sys.stderr)
        return 1
    print(f"cross_runs: {runs} series, every run byte for byte the same in {', '.join(BUILDS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
