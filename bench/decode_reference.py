#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A straightforward decoder of the report stream, written from the frame format alone: the yardstick
for `kestro-cli decode --format jsonl` in scripts/bench. It prints the same JSON lines.

Usage: decode_reference.py FILE > lines.jsonl
"""

import json
import sys

HEADER = b"\xf4\xf3\xf2\xf1"
TRAILER = b"\xf8\xf7\xf6\xf5"
MAX_LENGTH = 61


def decode(data, out):
    # Fields persist from report to report: a short payload updates only those it holds.
    fields = {"state": 0, "moving_distance": 0, "moving_energy": 0,
              "motionless_distance": 0, "motionless_energy": 0}
    i = 0
    size = len(data)
    while i + 10 <= size:
        if data[i:i + 4] != HEADER:
            i += 1
            continue
        length = data[i + 4] | data[i + 5] << 8
        # No report is longer than an engineering report of 24 gates on each side; a damaged
        # header costs only its own bytes.
        if length > MAX_LENGTH:
            i += 1
            continue
        if i + length + 10 > size:
            break
        if data[i + length + 6:i + length + 10] != TRAILER:
            i += 1
            continue
        if length < 4 or data[i + 7] != 0xAA or data[i + length + 4] != 0x55:
            i += length + 10
            continue
        engineering = data[i + 6] == 1
        payload = data[i + 8:i + 4 + length]
        i += length + 10
        n = len(payload)
        if n >= 1:
            fields["state"] = payload[0]
        if n >= 3:
            fields["moving_distance"] = payload[1] | payload[2] << 8
        if n >= 4:
            fields["moving_energy"] = payload[3]
        if n >= 6:
            fields["motionless_distance"] = payload[4] | payload[5] << 8
        if n >= 7:
            fields["motionless_energy"] = payload[6]
        else:
            continue
        report = {"type": "basic"}
        report.update(fields)
        if engineering and n >= 9 and n == payload[7] + payload[8] + 11:
            moving = payload[7] + 1
            report["type"] = "engineering"
            report["moving_gates"] = list(payload[9:9 + moving])
            report["motionless_gates"] = list(payload[9 + moving:])
        out.write(json.dumps(report, separators=(",", ":")))
        out.write("\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    decode(data, sys.stdout)


if __name__ == "__main__":
    main()
