#!/usr/bin/env python3
# Holds each trimmed movie to the device file it was made from, as ffmpeg
# reads both: every track's samples are samples of the source's same track,
# byte for byte and in its order, and every picture and sound stream decodes
# without an error line. Prints a line a movie with its samples per track.
#   check-device-fixtures.py FIXTURE SOURCE [FIXTURE SOURCE ...]
import json
import subprocess
import sys


def packets(movie):
    """{stream index: (fourcc, [(pos, size)])}, every sample the index lists."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-ignore_editlist", "1", "-show_streams", "-show_entries",
                            "packet=stream_index,pos,size", "-of", "json", movie],
                           capture_output=True, text=True, check=True)
    found = json.loads(probe.stdout)
    tracks = {s["index"]: (s.get("codec_tag_string", "?"), []) for s in found["streams"]}
    for p in found.get("packets", []):
        tracks[p["stream_index"]][1].append((int(p["pos"]), int(p["size"])))
    return tracks


def decode_errors(movie):
    run = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-map", "0:v?", "-map", "0:a?",
                          "-f", "null", "-"], capture_output=True, text=True)
    return (run.stdout + run.stderr).strip() or ("" if run.returncode == 0 else f"exit {run.returncode}")


def in_order(wanted, source):
    """Whether every sample of `wanted` is the next of `source` that holds its bytes."""
    it = iter(source)
    return all(any(s == w for s in it) for w in wanted)


def check(fixture, source):
    data = {path: open(path, "rb").read() for path in (fixture, source)}
    have, had = packets(fixture), packets(source)
    faults, counts = [], []
    if [t[0] for t in have.values()] != [t[0] for t in had.values()]:
        faults.append("its tracks are not the source's")
    for (fourcc, mine), (_, theirs) in zip(have.values(), had.values()):
        bytes_of = lambda path, ps: [data[path][p:p + n] for p, n in ps]
        if not mine:
            faults.append(f"'{fourcc}' holds no sample")
        elif not in_order(bytes_of(fixture, mine), bytes_of(source, theirs)):
            faults.append(f"'{fourcc}' holds samples that are not the source's, in its order")
        counts.append(f"{fourcc} {len(mine)}/{len(theirs)}")
    said = decode_errors(fixture)
    if said:
        faults.append("decoding: " + said.splitlines()[0])
    print(f"{fixture.rsplit('/', 1)[-1]:32} {len(data[fixture]):>9} bytes  {', '.join(counts)}"
          + ("".join(f"\n  FAULT {f}" for f in faults)))
    return not faults


def main():
    paths = sys.argv[1:]
    if not paths or len(paths) % 2:
        sys.exit(__doc__ or "usage: check-device-fixtures.py FIXTURE SOURCE ...")
    results = [check(paths[i], paths[i + 1]) for i in range(0, len(paths), 2)]
    if not all(results):
        sys.exit("some fixtures do not hold")


if __name__ == "__main__":
    main()
