#!/usr/bin/python3
"""End-to-end tests of TAVRO.COM in DOSBox.

Each case runs DOSBox once on fresh directories, then compares the exact
console bytes (standard output redirected to a file) and the exact set of
files left; every mailbox must hold the same bytes as the native build's
mailbox of the same folder. Usage:

    run_tests.py DOS_BUILD_DIRECTORY NATIVE_TAVRO

The DOS build directory holds TAVRO.COM and tests/dos/ its LEADBYTE.COM (a
resident lead-byte table), HOSTCHK.COM (the host services one by one) and
FILLMEM.COM (leaves 32 KiB of memory free).

The full-disk cases mount a small tmpfs, which takes root: without root
they are skipped with a line that says so, unless CI is "true", where they run
and fail. Closes with "N passed, M failed" (and ", K skipped") and exits 1
on any failure.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
# One DOSBox run takes under a second plus about a second per MiB of
# folders; a run that hangs is stopped after this many seconds, and this
# many more per MiB on its drive.
DOSBOX_TIMEOUT = 20
DOSBOX_TIMEOUT_PER_MIB = 4


def dos_buffer_size():
    """The size of the DOS program's stream buffers, as host_dos.cpp sets it
    (STREAM_BUFFER_SIZE = N * 1024)."""
    source = (REPO / "src" / "host" / "host_dos.cpp").read_text()
    found = re.search(r"STREAM_BUFFER_SIZE = (\d+) \* 1024;", source)
    if not found:
        sys.exit("run_tests.py: no STREAM_BUFFER_SIZE in src/host/host_dos.cpp")
    return int(found.group(1)) * 1024


# The DOS program's stream buffers; the large folders put record headers,
# NULs and "From " lines across their ends.
DOS_BUFFER_SIZE = dos_buffer_size()

DOSBOX_CONF = """\
[sdl]
output=surface
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[midi]
mpu401=none
"""

# Files on drive C: that belong to the tests, not to the job under test.
PROGRAM_FILES = {"TAVRO.COM", "LEADBYTE.COM", "HOSTCHK.COM", "FILLMEM.COM", "RUN.BAT", "OUT.TXT"}


def sjis(text):
    return text.encode("shift_jis")


def program_version():
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(tavro VERSION ([0-9.]+)", text).group(1).encode()


NL = b"\r\n"
BANNER = b"tavro Ver." + program_version() + b"  Copyright (C) 2026 tavro contributors" + NL + NL


def cannot_open(name):
    return sjis("エラー： ") + name + sjis(" を開けません。") + NL


def source(name):
    return sjis("変換元： ") + name + NL


def bad_format():
    return sjis("エラー： ファイルの形式が違います。") + NL


def writing(name):
    return sjis("出力中： ") + name + NL


def cannot_write(name):
    return sjis("エラー： ") + name + sjis(" に書き込めません。") + NL


# Folder files: the signature, an 81-byte header, then the body.
NUL = b"\x00"


def folder(body):
    return b"JMF6" + b"\x01" * 81 + body


def record(number=0):
    return b"\x7f" + bytes((number + i) & 0xFF for i in range(1, 15))


SMALL_BODY = (record() + b"Subject: one" + NUL + NUL + b"From here" + NUL + b"\x82\xa0\x1a" + NUL
              + record(1) + b"Second" + NUL + b"end")


def random_text(rng, size):
    # Plain bytes, Shift_JIS pairs, CRs, 0x1A and 0x7F, but never a NUL.
    pieces = [b"abc", b"From ", b"From", b">From ", b"\x95\x5c", b"\x82\xa0", b"\r", b"\x1a",
              b"\x7f", b" ", b"x" * 40]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(pieces)
    return bytes(out[:size])


def random_body(rng, size, boundary_step=DOS_BUFFER_SIZE):
    """Messages of random lines; where the folder crosses a multiple of
    `boundary_step`, one of the layout's features is put across it."""
    header_size = len(folder(b""))
    features = [record(7), NUL * 3, b"From a line" + NUL, b"\x95\x5c", NUL + record(9) + b"From x",
                b"\r\n" + NUL, b"x" * 300 + NUL]
    body = bytearray()
    next_boundary = boundary_step
    count = 0
    while len(body) < size:
        gap = next_boundary - (header_size + len(body))
        if gap < 4:
            next_boundary += boundary_step
            continue
        if gap < 64:
            # The feature starts 1 to 3 bytes before the boundary, after a
            # line of filler that is no record start.
            filler = gap - 1 - count % 3
            body += random_text(rng, filler - 1).replace(b"\x7f", b"y") + NUL
            body += features[count % len(features)]
            count += 1
            next_boundary += boundary_step
            continue
        if rng.random() < 0.1:
            body += record(count)
        line = random_text(rng, rng.choice([0, 1, 5, 30, 80, 254, 255, 256, 600]))
        body += line + NUL * rng.choice([1, 1, 1, 2, 5])
    return bytes(body)


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def skip(self, name, reason):
        self.skipped += 1
        print(f"skip {name}: {reason}")

    def case(self, name, function, *args):
        problems = []
        try:
            function(problems, *args)
        except (subprocess.SubprocessError, OSError) as error:
            problems.append(f"{type(error).__name__}: {error}")
        if problems:
            self.failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print(f"    {problem}")
        else:
            self.passed += 1
            print(f"ok   {name}")


def show(data, limit=400):
    text = repr(data)
    return text if len(text) <= limit else text[:limit] + "..."


def expect_equal(problems, what, actual, expected):
    if actual != expected:
        if isinstance(actual, bytes) and isinstance(expected, bytes):
            at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b),
                      min(len(actual), len(expected)))
            problems.append(f"{what}: {len(actual)} bytes, expected {len(expected)}; "
                            f"first difference at {at}: {show(actual[at:at + 40])} "
                            f"instead of {show(expected[at:at + 40])}")
        else:
            problems.append(f"{what}: {show(actual)}, expected {show(expected)}")


class Programs:
    def __init__(self, dos_build, native):
        dos_build = Path(dos_build).resolve()
        self.dos_programs = [dos_build / "TAVRO.COM", dos_build / "tests/dos/LEADBYTE.COM",
                             dos_build / "tests/dos/HOSTCHK.COM", dos_build / "tests/dos/FILLMEM.COM"]
        self.native = Path(native).resolve()
        self.top = Path(tempfile.mkdtemp(prefix="tavro-dos-"))
        self.conf = self.top / "dosbox.conf"
        self.conf.write_text(DOSBOX_CONF)
        self.count = 0

    def new_drive(self, files=None):
        """A fresh directory for drive C: with the programs and `files`."""
        self.count += 1
        drive = self.top / f"c{self.count}"
        drive.mkdir()
        for program in self.dos_programs:
            shutil.copy(program, drive / program.name)
        for name, data in (files or {}).items():
            (drive / name).write_bytes(data)
        return drive

    def dos(self, drive, commands, drive_d=None, image_d=None):
        """Runs the batch lines `commands` (bytes) on drive C: and returns
        what went to C:\\OUT.TXT. Drive D: is the directory `drive_d` or
        the floppy image `image_d`."""
        (drive / "RUN.BAT").write_bytes(b"\r\n".join(commands + [b"EXIT"]) + b"\r\n")
        # mount takes a quoted directory, blanks and all.
        arguments = ["dosbox", "-conf", str(self.conf), "-c", f'mount c "{drive}"']
        if drive_d is not None:
            arguments += ["-c", f'mount d "{drive_d}"']
        if image_d is not None:
            arguments += ["-c", f'imgmount d "{image_d}" -t floppy']
        arguments += ["-c", "c:", "-c", "RUN.BAT"]
        mib = sum(p.stat().st_size for p in drive.iterdir() if p.is_file()) / (1 << 20)
        environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                           HOME=str(self.top))
        subprocess.run(arguments, env=environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=DOSBOX_TIMEOUT + DOSBOX_TIMEOUT_PER_MIB * mib, check=False)
        out = drive / "OUT.TXT"
        return out.read_bytes() if out.exists() else b"(no OUT.TXT)"

    def native_mailbox(self, folder_bytes):
        """The native build's mailbox for a folder."""
        with tempfile.TemporaryDirectory(dir=self.top) as work:
            Path(work, "F.MBX").write_bytes(folder_bytes)
            subprocess.run([str(self.native), "F"], cwd=work, env={"LC_ALL": "C"},
                           stdout=subprocess.DEVNULL, timeout=300, check=True)
            mailbox = Path(work, "F")
            return mailbox.read_bytes() if mailbox.exists() else None


def left_files(drive):
    return {p.name for p in drive.iterdir()} - PROGRAM_FILES


def expect_mailboxes(problems, programs, drive, folders):
    for name, data in folders.items():
        mailbox = drive / name
        expected = programs.native_mailbox(data)
        if not mailbox.exists():
            problems.append(f"no mailbox {name}")
        elif expected is None:
            problems.append(f"the native build made no mailbox of {name}.MBX")
        else:
            expect_equal(problems, f"mailbox {name}", mailbox.read_bytes(), expected)


def case_sample(problems, programs):
    sample = (REPO / "examples/SAMPLE.MBX").read_bytes()
    drive = programs.new_drive({"SAMPLE.MBX": sample})
    out = programs.dos(drive, [b"TAVRO.COM > OUT.TXT", b"TAVRO.COM SAMPLE >> OUT.TXT"])
    expect_equal(problems, "console", out, BANNER + BANNER + source(b"SAMPLE.MBX") + writing(b"SAMPLE"))
    expect_equal(problems, "files", left_files(drive), {"SAMPLE.MBX", "SAMPLE"})
    expect_mailboxes(problems, programs, drive, {"SAMPLE": sample})


def case_several_folders(problems, programs):
    one = folder(SMALL_BODY)
    two = folder(record() + b"From the start" + NUL + b"x" * 700 + NUL)
    only_signature = b"JMF6"
    header_only = folder(b"")
    drive = programs.new_drive({"ONE.MBX": one, "TWO.MBX": two, "BAD.MBX": b"JMF5" + b"x" * 100,
                                "SHORT.MBX": b"JM", "SIG.MBX": only_signature,
                                "HEAD.MBX": header_only,
                                # An old mailbox and a stale work file are replaced.
                                "TWO": b"old mailbox " * 200, "ONE.$$$": b"stale " * 100})
    (drive / "DIR.MBX").mkdir()
    out = programs.dos(drive, [b"TAVRO.COM ONE MISSING BAD C:\\TWO.TXT SHORT DIR SIG HEAD > OUT.TXT"])
    expected = (BANNER + source(b"ONE.MBX") + writing(b"ONE") + cannot_open(b"MISSING.MBX")
                + source(b"BAD.MBX") + bad_format() + source(b"C:\\TWO.MBX") + writing(b"TWO")
                + source(b"SHORT.MBX") + bad_format() + cannot_open(b"DIR.MBX"))
    for name in (b"SIG", b"HEAD"):
        # Whatever the native build makes of these, the DOS build must too.
        native = programs.native_mailbox(only_signature if name == b"SIG" else header_only)
        expected += source(name + b".MBX") + (writing(name) if native is not None else b"")
    expect_equal(problems, "console", out, expected)
    expect_equal(problems, "files", left_files(drive),
                 {"ONE.MBX", "TWO.MBX", "BAD.MBX", "SHORT.MBX", "SIG.MBX", "HEAD.MBX", "DIR.MBX",
                  "ONE", "TWO", "SIG", "HEAD"})
    expect_mailboxes(problems, programs, drive,
                     {"ONE": one, "TWO": two, "SIG": only_signature, "HEAD": header_only})


def case_large_folder(problems, programs, name, size, seed):
    data = folder(random_body(random.Random(seed), size))
    drive = programs.new_drive({name + ".MBX": data})
    out = programs.dos(drive, [b"TAVRO.COM " + name.encode() + b" > OUT.TXT"])
    expect_equal(problems, "console", out,
                 BANNER + source(name.encode() + b".MBX") + writing(name.encode()))
    expect_equal(problems, "files", left_files(drive), {name + ".MBX", name})
    expect_mailboxes(problems, programs, drive, {name: data})


def case_lead_bytes(problems, programs):
    # 表 is 95h 5Ch: under a lead-byte table its second byte is no separator.
    # DOSBox cannot create such names, so the names show in the messages.
    hyo = b"\x95\x5c"
    arguments = [hyo, hyo + b"ABCDEFGH", hyo * 5, b"C:\\" + hyo + b"\\IN"]
    japanese = [hyo + b".MBX", hyo + b"ABCDEF.MBX", hyo * 4 + b".MBX", b"C:\\" + hyo + b"\\IN.MBX"]
    single_byte = [hyo + b".MBX", hyo + b"ABCDEFGH.MBX", hyo * 5 + b".MBX",
                   b"C:\\" + hyo + b"\\IN.MBX"]
    sample = (REPO / "examples/SAMPLE.MBX").read_bytes()
    drive = programs.new_drive({"SAMPLE.MBX": sample})
    line = b"TAVRO.COM " + b" ".join(arguments) + b" SAMPLE"
    out = programs.dos(drive, [line + b" > OUT.TXT", b"LEADBYTE.COM", line + b" >> OUT.TXT"])
    tail = source(b"SAMPLE.MBX") + writing(b"SAMPLE")
    expected = (BANNER + b"".join(cannot_open(n) for n in single_byte) + tail
                + BANNER + b"".join(cannot_open(n) for n in japanese) + tail)
    expect_equal(problems, "console without, then with the lead-byte table", out, expected)
    expect_equal(problems, "files", left_files(drive), {"SAMPLE.MBX", "SAMPLE"})
    expect_mailboxes(problems, programs, drive, {"SAMPLE": sample})


def case_devices(problems, programs):
    drive = programs.new_drive()
    out = programs.dos(drive, [b"TAVRO.COM NUL CON AUX PRN NUL.MBX C:\\NUL > OUT.TXT"])
    names = [b"NUL.MBX", b"CON.MBX", b"AUX.MBX", b"PRN.MBX", b"NUL.MBX", b"C:\\NUL.MBX"]
    expect_equal(problems, "console", out, BANNER + b"".join(cannot_open(n) for n in names))
    expect_equal(problems, "files", left_files(drive), set())


def case_quoted_arguments(problems, programs):
    sample = (REPO / "examples/SAMPLE.MBX").read_bytes()
    drive = programs.new_drive({"SAMPLE.MBX": sample})
    out = programs.dos(drive, [b'TAVRO.COM "MY MAIL" "SAMPLE" A\tB"C D"E > OUT.TXT'])
    expected = (BANNER + cannot_open(b"MY MAIL.MBX") + source(b"SAMPLE.MBX") + writing(b"SAMPLE")
                + cannot_open(b"A.MBX") + cannot_open(b"BC DE.MBX"))
    expect_equal(problems, "console", out, expected)
    expect_equal(problems, "files", left_files(drive), {"SAMPLE.MBX", "SAMPLE"})


def case_too_little_memory(problems, programs):
    # With less than the 64 KiB segment it needs, the program ends at once
    # instead of putting its stack over memory that is not its own.
    sample = (REPO / "examples/SAMPLE.MBX").read_bytes()
    drive = programs.new_drive({"SAMPLE.MBX": sample})
    out = programs.dos(drive, [b"FILLMEM.COM", b"TAVRO.COM SAMPLE > OUT.TXT"])
    expect_equal(problems, "console", out, b"")
    expect_equal(problems, "files", left_files(drive), {"SAMPLE.MBX"})


class SmallDrive:
    """A 1 MiB tmpfs for drive D:, where DOS writes come up short."""

    def __init__(self, programs):
        self.path = Path(tempfile.mkdtemp(prefix="small", dir=programs.top))

    def __enter__(self):
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(self.path)],
                                 capture_output=True, text=True, timeout=30)
        if mounted.returncode != 0:
            raise OSError(f"cannot mount a tmpfs (root is needed): {mounted.stderr.strip()}")
        return self.path

    def __exit__(self, *exc):
        subprocess.run(["umount", str(self.path)], check=False, timeout=30)


def case_full_disk(problems, programs):
    # Neither the mailbox nor the work file fits: the job stops and removes
    # the work file. A folder whose mailbox fits, but not beside a work file
    # of its length: only the mailbox is written, and it is done. A folder
    # whose work file fits but whose mailbox (half as long again: lone LFs
    # get a CR) does not: the work file is kept. Then the console on a full
    # drive.
    big = folder(random_body(random.Random(3), 1536 * 1024))
    mid = folder(random_body(random.Random(4), 640 * 1024))
    wide = folder(record(0) + b"".join(b"From line %d \x82\xa0" % i + b"\n" * 16 + NUL
                                       for i in range(25000)))
    drive = programs.new_drive({"BIG.MBX": big, "MID.MBX": mid, "WIDE.MBX": wide})
    with SmallDrive(programs) as small:
        out = programs.dos(drive, [b"D:", b"C:\\TAVRO.COM C:BIG > C:\\OUT.TXT"], drive_d=small)
        expect_equal(problems, "console, work file on the full drive", out,
                     BANNER + source(b"C:BIG.MBX") + cannot_write(b"BIG.$$$"))
        expect_equal(problems, "files on the full drive", {p.name for p in small.iterdir()}, set())
    with SmallDrive(programs) as small:
        out = programs.dos(drive, [b"D:", b"C:\\TAVRO.COM C:MID > C:\\OUT.TXT"], drive_d=small)
        expect_equal(problems, "console, mailbox alone on the drive", out,
                     BANNER + source(b"C:MID.MBX") + writing(b"MID"))
        expect_equal(problems, "files on the drive, the mailbox alone",
                     {p.name for p in small.iterdir()}, {"MID"})
        expect_equal(problems, "the mailbox alone on the drive", (small / "MID").read_bytes(),
                     programs.native_mailbox(mid))
    with SmallDrive(programs) as small:
        out = programs.dos(drive, [b"D:", b"C:\\TAVRO.COM C:WIDE > C:\\OUT.TXT"], drive_d=small)
        expect_equal(problems, "console, mailbox on the full drive", out,
                     BANNER + source(b"C:WIDE.MBX") + writing(b"WIDE") + cannot_write(b"WIDE"))
        expect_equal(problems, "files on the full drive, the work file kept",
                     {p.name for p in small.iterdir()}, {"WIDE.$$$"})
    # A console that cannot be written to does not stop the job.
    sample = (REPO / "examples/SAMPLE.MBX").read_bytes()
    (drive / "SAMPLE.MBX").write_bytes(sample)
    with SmallDrive(programs) as small:
        filler = os.open(small / "FULL", os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(filler, b"x" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(filler)
        programs.dos(drive, [b"TAVRO.COM SAMPLE > D:\\OUT.TXT"], drive_d=small)
        shown = (small / "OUT.TXT").read_bytes() if (small / "OUT.TXT").exists() else b""
        if len(shown) >= len(BANNER):
            problems.append(f"the console on the full drive took {len(shown)} bytes")
    expect_equal(problems, "files on C:", left_files(drive),
                 {"BIG.MBX", "MID.MBX", "WIDE.MBX", "SAMPLE.MBX", "SAMPLE"})
    expect_mailboxes(problems, programs, drive, {"SAMPLE": sample})


def case_full_disk_whole_counts(problems, programs):
    # Near the end of the room DOSBox reports writes whole and loses their
    # last bytes later: a file then comes out shorter than was written, or
    # empty when read back. Whichever file it hits, the job must end with an
    # error and leave the previous mailbox, or with the whole new one. The
    # room left is set by a file that takes the rest of the drive: the
    # previous mailbox itself, or a file of no concern.
    data = folder(random_body(random.Random(4), 400 * 1024))
    expected = programs.native_mailbox(data)
    previous = b"the previous mailbox\r\n" * 9000
    cases = [("MID", previous[:size]) for size in (200000, 208000, 210000, 212000, 250000)]
    cases += [("FILL", b"f" * size) for size in (208000, 210000, 627000, 630000, 700000)]
    drive = programs.new_drive({"MID.MBX": data})
    for filler, filler_bytes in cases:
        with SmallDrive(programs) as small:
            (small / filler).write_bytes(filler_bytes)
            out = programs.dos(drive, [b"D:", b"C:\\TAVRO.COM C:MID > C:\\OUT.TXT"], drive_d=small)
            what = f"{filler} of {len(filler_bytes)} bytes"
            done = BANNER + source(b"C:MID.MBX") + writing(b"MID")
            left = {p.name for p in small.iterdir()}
            if out == done:
                expect_equal(problems, f"{what}: files", left, {filler, "MID"})
                expect_equal(problems, f"{what}: mailbox", (small / "MID").read_bytes(), expected)
                continue
            if out not in (done + cannot_write(b"MID"),
                           BANNER + source(b"C:MID.MBX") + cannot_write(b"MID.$$$")):
                problems.append(f"{what}: console {show(out)}")
            if filler == "MID":
                expect_equal(problems, f"{what}: previous mailbox", (small / "MID").read_bytes(),
                             filler_bytes)
            else:
                expect_equal(problems, f"{what}: no mailbox", "MID" in left, False)
    expect_equal(problems, "files on C:", left_files(drive), {"MID.MBX"})


class FloppyImage:
    """A FAT floppy image for drive D: (mkfs.fat, mtools), which DOSBox
    writes sector by sector as a DOS would."""

    def __init__(self, programs, files):
        self.path = Path(tempfile.mkdtemp(prefix="fat", dir=programs.top)) / "D.IMG"
        subprocess.run(["mkfs.fat", "-C", str(self.path), "1440"], check=True, timeout=30,
                       stdout=subprocess.DEVNULL)
        for name, data in files.items():
            host_file = self.path.parent / name
            host_file.write_bytes(data)
            subprocess.run(["mcopy", "-i", str(self.path), str(host_file), "::" + name],
                           check=True, timeout=30)
            host_file.unlink()

    def files(self):
        """The files on the image, by name."""
        copy = self.path.parent / "copy"
        copy.mkdir()
        listed = subprocess.run(["mdir", "-i", str(self.path), "-b", "::"], capture_output=True,
                                timeout=30)
        if listed.stdout.strip():
            subprocess.run(["mcopy", "-n", "-i", str(self.path), "::*", str(copy)], check=False,
                           timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = {p.name: p.read_bytes() for p in copy.iterdir()}
        shutil.rmtree(copy)
        return found

    def check(self):
        """fsck.fat's complaints about the image, or None when it is sound."""
        checked = subprocess.run(["fsck.fat", "-n", str(self.path)], capture_output=True,
                                 text=True, timeout=30)
        return None if checked.returncode == 0 else checked.stdout.strip() + checked.stderr.strip()


# The console redirected onto a file of the job's own, on drive D:. DOS
# never deletes a file the console has open: the job stops where it would
# (the cannot-open or cannot-write message, into that very file), the file
# the console holds keeps exactly what the console wrote, and the disk stays
# sound. Each row: the batch line, the files on D: before (a folder A and B,
# the previous mailbox A, stale files), the file the console writes into and
# what it holds after, the files left, the mailboxes made.
OLD_MAILBOX = b"the previous mailbox\r\n" * 150
STALE = {"A.$$$": b"stale " * 100, "A.$$M": b"stale " * 90}
# DOSBox's own ">" onto an existing file of a FAT drive loses that file's
# clusters (fsck.fat finds them unused), so the rows with ">" start without
# a previous mailbox; ">>" keeps the file it appends to.
CONSOLE_ONTO_JOB_FILES = [
    ("work file", b"C:\\TAVRO.COM A > A.$$$", {}, "A.$$$",
     source(b"A.MBX") + cannot_open(b"A.$$$"), {"A.$$$"}, []),
    ("new mailbox", b"C:\\TAVRO.COM A > A.$$M", {}, "A.$$M",
     source(b"A.MBX") + cannot_open(b"A.$$M"), {"A.$$M", "A.$$$"}, []),
    ("mailbox, then another job", b"C:\\TAVRO.COM A B > A", {}, "A",
     source(b"A.MBX") + writing(b"A") + cannot_write(b"A") + source(b"B.MBX") + writing(b"B"),
     {"A", "A.$$$", "B"}, ["B"]),
    ("mailbox twice", b"C:\\TAVRO.COM A A > A", {}, "A",
     (source(b"A.MBX") + writing(b"A") + cannot_write(b"A")) * 2, {"A", "A.$$$"}, []),
    ("appended to the previous mailbox", b"C:\\TAVRO.COM A >> A", {"A": OLD_MAILBOX}, "A",
     source(b"A.MBX") + writing(b"A") + cannot_write(b"A"), {"A", "A.$$$"}, []),
    ("appended to a stale new mailbox", b"C:\\TAVRO.COM A >> A.$$M", STALE, "A.$$M",
     source(b"A.MBX") + cannot_open(b"A.$$M"), {"A.$$M", "A.$$$"}, []),
    ("another file, the stale ones and the previous mailbox replaced",
     b"C:\\TAVRO.COM A > LOG.TXT", dict(STALE, A=OLD_MAILBOX), "LOG.TXT",
     source(b"A.MBX") + writing(b"A"), {"A", "LOG.TXT"}, ["A"]),
]


def case_console_onto_job_files(problems, programs, on_image):
    folders = {"A": (REPO / "examples/SAMPLE.MBX").read_bytes(), "B": folder(SMALL_BODY)}
    for name, line, before, console_name, shown, left, mailboxes in CONSOLE_ONTO_JOB_FILES:
        drive = programs.new_drive()
        files = {n + ".MBX": data for n, data in folders.items()}
        files.update(before)
        if on_image:
            image = FloppyImage(programs, files)
            programs.dos(drive, [b"D:", line], image_d=image.path)
            complaints = image.check()
            if complaints is not None:
                problems.append(f"{name}: fsck.fat: {complaints}")
            after = image.files()
        else:
            drive_d = Path(tempfile.mkdtemp(prefix="d", dir=programs.top))
            for n, data in files.items():
                (drive_d / n).write_bytes(data)
            programs.dos(drive, [b"D:", line], drive_d=drive_d)
            after = {p.name: p.read_bytes() for p in drive_d.iterdir()}
        expected_console = before.get(console_name, b"") if b">>" in line else b""
        expected_console += BANNER + shown
        expect_equal(problems, f"{name}: {console_name}", after.get(console_name), expected_console)
        expect_equal(problems, f"{name}: files", set(after),
                     {n + ".MBX" for n in folders} | left)
        for n, data in folders.items():
            expect_equal(problems, f"{name}: folder {n}", after.get(n + ".MBX"), data)
        for n in mailboxes:
            expect_equal(problems, f"{name}: mailbox {n}", after.get(n),
                         programs.native_mailbox(folders[n]))


def case_console_onto_folder(problems, programs):
    # As on the other hosts, a console redirected onto a folder shows
    # nothing, and the folder stays as it was.
    sample = (REPO / "examples/SAMPLE.MBX").read_bytes()
    drive = programs.new_drive()
    image = FloppyImage(programs, {"A.MBX": sample})
    programs.dos(drive, [b"D:", b"C:\\TAVRO.COM A >> A.MBX"], image_d=image.path)
    complaints = image.check()
    if complaints is not None:
        problems.append(f"fsck.fat: {complaints}")
    after = image.files()
    expect_equal(problems, "files", set(after), {"A.MBX", "A"})
    expect_equal(problems, "folder", after.get("A.MBX"), sample)
    expect_equal(problems, "mailbox", after.get("A"), programs.native_mailbox(sample))


HOST_CHECKS = [
    "create_new_file makes a file", "write_file", "flush_file", "file_size of a written file",
    "rewind_file",
    "write_file of no bytes", "read back after rewind_file", "read_file at the end", "close_file",
    "create_new_file refuses an existing file", "create_new_file refuses a directory",
    "create_new_file refuses a device", "create_new_file refuses a device with an extension",
    "open_for_reading", "file_size after a read", "file_size keeps the position",
    "open_for_reading refuses a missing file", "open_for_reading refuses a directory",
    "open_for_reading refuses NUL", "open_for_reading refuses CON",
    "names_directory of a directory", "names_directory of a file",
    "names_directory of a missing name", "name_exists of a file", "name_exists of a directory",
    "name_exists of a missing name", "names_file of the name it was opened under",
    "names_file of another path to it", "names_file of another file", "names_file of a missing name",
    "replace_file over an existing file", "replace_file leaves the new bytes",
    "replace_file takes the old name away", "replace_file to a free name",
    "replace_file of a missing file fails", "remove_file", "remove_file of a missing file fails",
    "directory_separator", "job_buffers", "memmove", "memset", "memchr", "memcmp",
]


# After the lead-byte table: the console's file as a real DOS's file table
# names it.
CONSOLE_CHECKS = [b"the console named by the file table is kept",
                  b"a file only as long as the console is not it"]


def case_host_services(problems, programs):
    drive = programs.new_drive({"OLD.TMP": b"old bytes, longer than the new ones"})
    (drive / "SUB").mkdir()
    out = programs.dos(drive, [b"HOSTCHK.COM > OUT.TXT", b"DEL B.TMP", b"DEL KEEP.TMP",
                               b"LEADBYTE.COM", b"HOSTCHK.COM >> OUT.TXT"])
    # The names as DOS opens them: DOSBox keeps a trailing dot and cuts an
    # extension to 3 bytes.
    checks = (b"".join(b"ok " + name.encode() + NL for name in HOST_CHECKS)
              + b"opened names: NEW.TMP|A.MBX.|A.MBX|A.MBX .|" + NL)
    console = b"".join(b"ok " + name + NL for name in CONSOLE_CHECKS)
    expect_equal(problems, "checks, then again with the lead-byte table", out,
                 checks + b"lead bytes: end" + NL + console
                 + checks + b"lead bytes: 819F E0FC end" + NL + console)
    # The last check interrupts the program: BREAK.TMP goes, KEEP.TMP stays.
    expect_equal(problems, "files", left_files(drive), {"SUB", "B.TMP", "KEEP.TMP"})
    for name in ("B.TMP", "KEEP.TMP"):
        if (drive / name).exists():
            expect_equal(problems, name, (drive / name).read_bytes(), b"hello world")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    programs = Programs(*sys.argv[1:])
    results = Results()
    try:
        results.case("sample folder", case_sample, programs)
        results.case("several folders, missing, bad and short ones", case_several_folders,
                     programs)
        results.case("folder past 64 KiB, features across the buffer ends", case_large_folder,
                     programs, "PAST64K", 300 * 1024, 1)
        results.case("folder of 3 MiB", case_large_folder, programs, "THREEMB", 3 << 20, 2)
        # Past 16 MiB, where a 24-bit count or position would wrap.
        results.case("folder past 16 MiB", case_large_folder, programs, "PAST16M", 17 << 20, 6)
        results.case("lead-byte table from DOS", case_lead_bytes, programs)
        results.case("device names", case_devices, programs)
        results.case("quoted arguments", case_quoted_arguments, programs)
        full_disk_cases = [("full disk", case_full_disk),
                           ("full disk, writes reported whole", case_full_disk_whole_counts)]
        for name, case in full_disk_cases:
            if os.geteuid() == 0 or os.environ.get("CI") == "true":
                results.case(name, case, programs)
            else:
                results.skip(name, "it mounts a small tmpfs for drive D:, which takes root")
        results.case("console onto the job's files, on a directory", case_console_onto_job_files,
                     programs, False)
        results.case("console onto the job's files, on a FAT floppy",
                     case_console_onto_job_files, programs, True)
        results.case("console onto the folder, on a FAT floppy", case_console_onto_folder,
                     programs)
        results.case("too little memory", case_too_little_memory, programs)
        results.case("host services one by one", case_host_services, programs)
    finally:
        shutil.rmtree(programs.top, ignore_errors=True)
    skipped = f", {results.skipped} skipped" if results.skipped else ""
    print(f"{results.passed} passed, {results.failed} failed{skipped}")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
