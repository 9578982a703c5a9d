#!/usr/bin/env python3
"""Writes examples/SAMPLE.MBX, the sample folder that comes with tavro.

The folder holds three messages with headers and Japanese text in Shift_JIS,
a body line that begins with "From " (the mailbox must quote it), a line
longer than 255 bytes, and a last line without a terminator. Run it again to
rewrite the file; the bytes come out the same every time.
"""

import os
import struct
import sys

SIGNATURE = b"JMF6"
FOLDER_HEADER_SIZE = 81
RECORD_MARKER = b"\x7f"
NUL = b"\x00"


def folder_header(name):
    # The decoder skips these bytes; they are filled the way a mail program
    # might: the folder name, a message count, padding.
    header = name.encode("ascii").ljust(16, b"\x00") + struct.pack("<I", 3)
    return header.ljust(FOLDER_HEADER_SIZE, b"\x00")


def record_header(number, size):
    # 14 bytes after the marker: a message number, a size, flags; all skipped.
    return RECORD_MARKER + struct.pack("<IIHI", number, size, 0x0001, 0x33000000 + number)


def message(number, lines, last):
    # Folder text ends each line with a NUL, and a run of NULs ends only one
    # line, so an empty line is stored as a CR LF of the text itself.
    text = b""
    for line in lines:
        text += line.encode("shift_jis") + NUL if line else b"\r\n"
    if not last:
        # A record marker counts only at the start of a line.
        text = text if text.endswith(NUL) else text + NUL
    else:
        text = text.rstrip(NUL)
    return record_header(number, len(text)) + text


MESSAGES = [
    [
        "From: Taro Yamada <taro@example.jp>",
        "To: Hanako Suzuki <hanako@example.jp>",
        "Subject: 会議の件",
        "Date: Sat, 3 May 1997 10:15:00 +0900",
        "",
        "鈴木様",
        "",
        "来週の会議は五月十日（土）の午後二時からです。",
        "From the minutes of last week: the budget was approved.",
        "表計算の資料を添付します。",
        "",
        "山田",
    ],
    [
        "From: Hanako Suzuki <hanako@example.jp>",
        "To: Taro Yamada <taro@example.jp>",
        "Subject: Re: 会議の件",
        "Date: Sun, 4 May 1997 09:02:00 +0900",
        "",
        "山田様、承知しました。",
        "From now on I will send the reports on Fridays.",
        ">From an earlier mail: this line was quoted already.",
        "長い行: " + "あいうえおかきくけこ" * 14,
        "",
    ],
    [
        "From: info@example.com",
        "To: taro@example.jp",
        "Subject: Welcome",
        "Date: Mon, 5 May 1997 12:00:00 +0000",
        "",
        "This message ends without a line terminator.",
    ],
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "SAMPLE.MBX")
    body = b"".join(
        message(n + 1, lines, n + 1 == len(MESSAGES)) for n, lines in enumerate(MESSAGES)
    )
    with open(path, "wb") as out:
        out.write(SIGNATURE + folder_header("SAMPLE") + body)


if __name__ == "__main__":
    main()
