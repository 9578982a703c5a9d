#!/usr/bin/env python3
"""Hands the converted sample folder to a real mbox reader, Python's mailbox
module, and checks what it sees: three messages, their headers, and the
quoted body lines.

Usage: mbox_reader_test.py TAVRO SAMPLE_FOLDER
"""

import mailbox
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    program, sample = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tavro-mbox-")
    try:
        shutil.copy(sample, os.path.join(work, "SAMPLE.MBX"))
        env = {"LC_ALL": "C", "PATH": os.environ.get("PATH", "")}
        run = subprocess.run([program, "SAMPLE"], cwd=work, env=env, capture_output=True)
        assert run.returncode == 0, run
        assert sorted(os.listdir(work)) == ["SAMPLE", "SAMPLE.MBX"], os.listdir(work)

        box = mailbox.mbox(os.path.join(work, "SAMPLE"), create=False)
        messages = list(box)
        assert len(messages) == 3, len(messages)
        senders = [m["From"] for m in messages]
        assert senders == [
            "Taro Yamada <taro@example.jp>",
            "Hanako Suzuki <hanako@example.jp>",
            "info@example.com",
        ], senders
        assert messages[2]["Subject"] == "Welcome"
        for m in messages:
            assert m.get_from().rstrip("\r") == "tavro Sat May 3 01:00:00 1997", m.get_from()

        first = messages[0].get_payload(decode=True)
        second = messages[1].get_payload(decode=True)
        assert b">From the minutes of last week" in first, first
        assert ">会議".encode("shift_jis") not in first
        assert "来週の会議".encode("shift_jis") in first
        assert b"\r\n>From now on I will send" in second, second
        assert b"\r\n>From an earlier mail" in second and b">>From" not in second, second
        # The last message ends with its empty line, which Python keeps in the
        # content (it only takes a bare LF line for the empty line).
        assert messages[2].get_payload().endswith("without a line terminator.\r\n\r\n")
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
