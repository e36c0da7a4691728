#!/usr/bin/env python3
"""Records a program's output on a pseudo-terminal as a terminal_stream seed.

The program runs on an 80x24 pty with TERM=xterm-256color; the keys given are typed after
the given pauses. Each read from the pty becomes one read step of the seed, so the seed keeps
the real read boundaries; a resize step and a step that feeds the terminal's replies back
follow the recording.

    fuzz/record-seed.py OUT [--keys 'DELAY:TEXT' ...] [--max-bytes N] -- COMMAND ARGS...

TEXT takes Python escapes (\\r, \\x1b). Output beyond --max-bytes (default 48 KiB) is dropped:
short seeds keep the fuzzer fast.
"""

import argparse
import fcntl
import os
import pty
import select
import signal
import struct
import termios
import time

COLS, ROWS = 80, 24


def header(cols, rows, flags):
    # The target reads columns as 2 + b % 100 and rows as 1 + b % 40.
    return bytes([cols - 2, rows - 1, flags])


def read_step(chunk):
    length = len(chunk) - 1
    assert 0 <= length < 0x2000
    return bytes([length >> 8, length & 0xFF]) + chunk


def record(command, keys, max_bytes, timeout):
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ["COLUMNS"], os.environ["LINES"] = str(COLS), str(ROWS)
        os.execvp(command[0], command)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    start = time.monotonic()
    pending = sorted(keys)
    reads, total = [], 0
    while time.monotonic() - start < timeout:
        while pending and time.monotonic() - start >= pending[0][0]:
            os.write(master, pending.pop(0)[1])
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        if total < max_bytes:
            chunk = chunk[: max_bytes - total]
            reads.append(chunk)
            total += len(chunk)
    try:
        os.kill(pid, signal.SIGHUP)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(master)
    return reads


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--keys", action="append", default=[])
    parser.add_argument("--max-bytes", type=int, default=48 * 1024)
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--flags", type=int, default=0x80 | 2)  # echo replies, 200 lines
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    keys = []
    for item in args.keys:
        delay, _, text = item.partition(":")
        keys.append((float(delay), text.encode().decode("unicode_escape").encode("latin-1")))
    reads = record(args.command, keys, args.max_bytes, args.timeout)
    seed = bytearray(header(COLS, ROWS, args.flags))
    for index, chunk in enumerate(reads):
        seed += read_step(chunk)
        if index == len(reads) // 2:
            seed += bytes([0xE0])  # feed back the replies so far
    seed += bytes([0xA0, 60 - 2, 20 - 1])  # a narrower window
    seed += bytes([0xE0])
    with open(args.out, "wb") as out:
        out.write(seed)
    print(f"{args.out}: {len(reads)} reads, {sum(map(len, reads))} bytes")


if __name__ == "__main__":
    main()
