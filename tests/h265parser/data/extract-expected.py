#!/usr/bin/env python3
"""Turns the output of `ffmpeg -bsf:v trace_headers` into the expected-values
text that the H.265 parser tests read, on standard output.

One block per NAL unit of the stream, in file order (the copy that the demuxer
shows as extradata is left out):
    unit NAL_UNIT_TYPE
    NAME VALUE            every syntax element that trace_headers prints
    sei_message TYPE SIZE for each SEI message, in place of its framing bytes
The NAL unit header itself is left out.
"""
import re
import sys

ELEMENT = re.compile(r"^(\d+)\s+(\S+)\s+[01]*\s*=\s+(-?\d+)$")
PREFIX = re.compile(r"^.*?\[trace_headers @ [0-9a-fx]+\] ")
HEADER_FIELDS = {"forbidden_zero_bit", "nal_unit_type", "nuh_layer_id", "nuh_temporal_id_plus1"}


def main():
    out = []
    in_packets = False
    sei = None  # framing state of the SEI message being read
    for raw in sys.stdin:
        if "[trace_headers @" not in raw:
            continue
        line = PREFIX.sub("", raw.rstrip("\n")).strip()
        if line.startswith("Packet:"):
            in_packets = True
            continue
        if not in_packets:
            continue
        match = ELEMENT.match(line)
        if not match:
            continue
        position, name, value = int(match.group(1)), match.group(2), int(match.group(3))
        if position == 0 and name == "forbidden_zero_bit":
            sei = None
            continue
        if name == "nal_unit_type":
            out.append(f"unit {value}")
            if value in (39, 40):
                sei = {"ff": 0, "type": None}
            continue
        if name in HEADER_FIELDS:
            continue
        if sei is not None and name in ("ff_byte", "last_payload_type_byte", "last_payload_size_byte"):
            if name == "ff_byte":
                sei["ff"] += 1
            elif name == "last_payload_type_byte":
                sei["type"] = 255 * sei["ff"] + value
                sei["ff"] = 0
            else:
                out.append(f"sei_message {sei['type']} {255 * sei['ff'] + value}")
                sei = {"ff": 0, "type": None}
            continue
        out.append(f"{name} {value}")
    if not out:
        sys.exit("extract-expected: no NAL unit in the trace")
    print("\n".join(out))


main()
