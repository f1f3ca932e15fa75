"""The PNG floor: zlib inflate of every PNG's image data (its IDAT chunks),
one process per usable core, nothing else."""
import multiprocessing
import os
import struct
import sys
import zlib


def inflate(path):
    with open(path, "rb") as file:
        data = file.read()
    at, chunks = 8, []
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            chunks.append(data[at + 8:at + 8 + length])
        at += 12 + length
    return len(zlib.decompress(b"".join(chunks)))


if __name__ == "__main__":
    paths = [os.path.join(sys.argv[1], name) for name in os.listdir(sys.argv[1]) if name.endswith(".png")]
    with multiprocessing.Pool(len(os.sched_getaffinity(0))) as pool:
        sum(pool.imap_unordered(inflate, paths))
