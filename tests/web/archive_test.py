#!/usr/bin/python3
"""Reads archives made with the page's zip headers (by make_zip) with
Python's zipfile and checks every entry's name, size, flags and bytes: plain
entries, a Japanese name, an empty entry, an entry past 4 GiB and one that
begins past 4 GiB (the ZIP64 fields), and more entries than the plain end
record can count.

Usage: archive_test.py MAKE_ZIP SCRATCH_DIRECTORY
"""

import os
import shutil
import subprocess
import sys
import zipfile
import zlib

GIB = 1024 * 1024 * 1024
UTF8_NAME = 0x800
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def pattern(size):
    return bytes((i * 7 + 3) % 251 for i in range(size))


def crc_of_zeros(size):
    crc, piece = 0, bytes(1 << 20)
    while size > 0:
        crc = zlib.crc32(piece[:min(size, len(piece))], crc)
        size -= len(piece)
    return crc


def main():
    make_zip, scratch = sys.argv[1], os.path.abspath(sys.argv[2])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    try:
        # (name, size, zeros): the big entries are holes, read only in part.
        cases = [("SAMPLE", 1114, False), ("受信箱", 70000, False), ("EMPTY", 0, False),
                 ("BIG", 4 * GIB + 1, True), ("AFTER", 300, False)]
        path = os.path.join(scratch, "big.zip")
        subprocess.run([make_zip, path] +
                       [f"{n}:{s}" + (":zeros" if z else "") for n, s, z in cases], check=True)
        with zipfile.ZipFile(path) as archive:
            infos = archive.infolist()
            check([i.filename for i in infos] == [n for n, _, _ in cases], "names, in order")
            check([i.file_size for i in infos] == [s for _, s, _ in cases] and
                  all(i.compress_size == i.file_size and i.compress_type == zipfile.ZIP_STORED
                      for i in infos), "sizes, stored")
            check([bool(i.flag_bits & UTF8_NAME) for i in infos] ==
                  [not n.isascii() for n, _, _ in cases], "only the Japanese name is marked UTF-8")
            check(infos[4].header_offset > 4 * GIB, "the last entry begins past 4 GiB")
            for info, (name, size, zeros) in zip(infos, cases):
                if zeros:
                    check(info.CRC == crc_of_zeros(size), f"{name}: CRC-32")
                    with archive.open(info) as f:
                        check(f.read(1 << 20) == bytes(1 << 20), f"{name}: its bytes begin right")
                else:
                    check(archive.read(info) == pattern(size), f"{name}: bytes and CRC-32")
            check(all(i.external_attr >> 16 == 0o100644 for i in infos), "rw-r--r-- files")
        # More entries than the 16-bit count of the plain end record holds.
        count = 70000
        path = os.path.join(scratch, "many.zip")
        names = [f"M{i:05}:1" for i in range(count)]
        subprocess.run([make_zip, path] + names, check=True)
        with zipfile.ZipFile(path) as archive:
            infos = archive.infolist()
            check(len(infos) == count and infos[-1].filename == f"M{count - 1:05}" and
                  archive.read(infos[-1]) == pattern(1), f"{count} entries")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
