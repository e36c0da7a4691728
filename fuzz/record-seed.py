#!/usr/bin/env python3
"""Records a program's output through orvik-run as a terminal_stream seed.

The program runs under `script` inside orvik-run, so that it talks to the real engine (its
queries get the engine's answers) while `script` logs what it wrote and the size of each
read. Each read becomes one read step of the seed; a step that feeds the terminal's replies
back, a resize and another echo step follow.

    fuzz/record-seed.py OUT [--keys TEXT] [--runner PATH] [--max-bytes N] -- COMMAND ARGS...

TEXT takes Python escapes (\\r, \\x1b) and is typed ahead, all at once. Output beyond
--max-bytes (default 48 KiB) is dropped: short seeds keep the fuzzer fast.
"""

import argparse
import os
import shlex
import subprocess
import tempfile

COLS, ROWS = 80, 24


def header(cols, rows, flags):
    # The target reads columns as 2 + b % 100 and rows as 1 + b % 40.
    return bytes([cols - 2, rows - 1, flags])


def read_step(chunk):
    length = len(chunk) - 1
    assert 0 <= length < 0x2000
    return bytes([length >> 8, length & 0xFF]) + chunk


def record(runner, command, keys, timeout):
    with tempfile.TemporaryDirectory() as folder:
        raw, timing, typed = (os.path.join(folder, name) for name in ("raw", "timing", "keys"))
        with open(typed, "wb") as out:
            out.write(keys)
        subprocess.run(
            [runner, "--cols", str(COLS), "--rows", str(ROWS), "--timeout", str(timeout),
             "--input", typed, "--dump", "none", "--",
             "script", "-q", "-O", raw, "-T", timing, "-c", shlex.join(command)],
            check=False, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(raw, "rb") as log:
            data = log.read()
        with open(timing) as log:
            sizes = [int(line.split()[1]) for line in log if line.strip()]
    # The log opens with script's own header line; the reads follow.
    data = data[data.index(b"\n") + 1:]
    reads = []
    for size in sizes:
        reads.append(data[:size])
        data = data[size:]
    return [chunk for chunk in reads if chunk]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--keys", default="")
    parser.add_argument("--runner", default="build/release/tools/orvik-run/orvik-run")
    parser.add_argument("--max-bytes", type=int, default=48 * 1024)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--flags", type=int, default=0x80 | 2)  # echo replies, 200 lines
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    keys = args.keys.encode().decode("unicode_escape").encode("latin-1")
    reads, total = [], 0
    for chunk in record(args.runner, args.command, keys, args.timeout):
        chunk = chunk[: args.max_bytes - total]
        if not chunk:
            break
        reads.append(chunk)
        total += len(chunk)
    seed = bytearray(header(COLS, ROWS, args.flags))
    for index, chunk in enumerate(reads):
        seed += read_step(chunk)
        if index == len(reads) // 2:
            seed += bytes([0xE0])  # feed back the replies so far
    seed += bytes([0xA0, 60 - 2, 20 - 1])  # a narrower window
    seed += bytes([0xE0])
    with open(args.out, "wb") as out:
        out.write(seed)
    print(f"{args.out}: {len(reads)} reads, {total} bytes")


if __name__ == "__main__":
    main()
