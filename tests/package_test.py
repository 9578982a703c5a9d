#!/usr/bin/python3
"""The packages of dist/ as a user takes them.

The Debian package is unpacked with dpkg-deb, the zips with unzip; each
program converts the sample folder (and is given a missing and a bad
folder) in a fresh directory: its console bytes must be the messages of
this version, and the mailbox the same bytes as the build tree's tavro
makes. The Linux program runs under a Shift_JIS locale, tavro.exe under
wine with code page 932 (redirected, so Shift_JIS with CR LF), TAVRO.COM in
DOSBox. The web page's zip must hold the page's files whole (the page
itself runs in tests/web/page_test.py). Usage:

    package_test.py DIST BUILD_TREE_TAVRO LOCPATH WINE

LOCPATH holds ja_JP.SJIS and ja_JP.UTF-8 (tests/make_locales.sh); WINE is
the wine64 program, with WINEPREFIX set to a prefix made beforehand.

Closes with "N passed, M failed" and exits 1 on any failure.
"""

import base64
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
# The DOSBox runner is imported from the source tree, which gets no
# __pycache__ of it.
sys.dont_write_bytecode = True
sys.path.insert(0, str(REPO / "tests/dos"))
import run_tests as dos  # noqa: E402  (the DOSBox runner and the message bytes)

VERSION = dos.program_version().decode()
SAMPLE = (REPO / "examples/SAMPLE.MBX").read_bytes()
# What each program is given, and the files it must leave.
FOLDERS = {"SAMPLE.MBX": SAMPLE, "BAD.MBX": b"JMF5" + b"x" * 100}
ARGUMENTS = ["SAMPLE", "MISSING", "BAD"]
LEFT = {"SAMPLE.MBX", "BAD.MBX", "SAMPLE"}
# The console of that run, lines ended by CR LF (as on Windows and DOS).
CONSOLE = (dos.BANNER + dos.source(b"SAMPLE.MBX") + dos.writing(b"SAMPLE")
           + dos.cannot_open(b"MISSING.MBX") + dos.source(b"BAD.MBX") + dos.bad_format())
MESSAGES = ["変換元： ", "出力中： ", "エラー： NAME を開けません。", "エラー： ファイルの形式が違います。",
            "エラー： NAME を読み込めません。", "エラー： NAME に書き込めません。"]


class Run:
    """A fresh directory with the folders, where a program runs once."""

    def __init__(self, top, name):
        self.path = Path(tempfile.mkdtemp(prefix=name, dir=top))
        for file_name, data in FOLDERS.items():
            (self.path / file_name).write_bytes(data)

    def run(self, command, environment):
        done = subprocess.run(command + ARGUMENTS, cwd=self.path, env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return done.stdout, done.stderr

    def left(self):
        return {p.name for p in self.path.iterdir()}

    def mailbox(self):
        path = self.path / "SAMPLE"
        return path.read_bytes() if path.exists() else None


def linux_environment(locpath):
    return {"PATH": "/usr/bin:/bin", "LOCPATH": locpath, "LC_ALL": "ja_JP.SJIS"}


def reference(context):
    """The build tree's console and mailbox; computed once."""
    if "reference" not in context:
        run = Run(context["top"], "reference")
        out, _ = run.run([context["build_tavro"]], linux_environment(context["locpath"]))
        context["reference"] = (out, run.mailbox())
    return context["reference"]


def expect_run(problems, context, run, out, err, console):
    dos.expect_equal(problems, "console", out, console)
    dos.expect_equal(problems, "standard error", err, b"")
    dos.expect_equal(problems, "files", run.left(), LEFT)
    expected = reference(context)[1]
    if expected is None:
        problems.append("the build tree's tavro made no mailbox")
    else:
        dos.expect_equal(problems, "mailbox", run.mailbox(), expected)


# The lines tavro-charset adds to each message of the sample mailbox that
# holds Japanese text, and to no other.
LABELS = b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=Shift_JIS\r\n"


def expect_labelled(problems, command, run, environment):
    """tavro-charset run on the mailbox of `run`: the copy is the mailbox with
    the labels in the two messages with Japanese text, after their header."""
    mailbox = run.mailbox()
    if mailbox is None:
        return
    with open(run.path / "SAMPLE", "rb") as box:
        done = subprocess.run(command, stdin=box, env=environment, capture_output=True,
                              timeout=120)
    dos.expect_equal(problems, "tavro-charset's standard error", done.stderr, b"")
    dos.expect_equal(problems, "tavro-charset's exit status", done.returncode, 0)
    expected, at = b"", 0
    for _ in range(2):  # the first two messages hold Japanese text, the third none
        end = mailbox.index(b"\r\n\r\n", mailbox.index(b"From tavro ", at)) + 2
        expected += mailbox[at:end] + LABELS
        at = end
    expected += mailbox[at:]
    dos.expect_equal(problems, "tavro-charset's copy", done.stdout, expected)


def unzip(problems, archive, into, names):
    """Unpacks the zip with unzip; its members must be `names`, in order."""
    with zipfile.ZipFile(archive) as opened:
        dos.expect_equal(problems, f"members of {archive.name}", opened.namelist(), names)
    into.mkdir()
    subprocess.run(["unzip", "-q", str(archive), "-d", str(into)], check=True, timeout=60)


def check_user_text(problems, data, charset, what):
    """A text for Windows or DOS: CR LF lines in `charset`, this version,
    every message of the console, at most 79 columns a line."""
    try:
        text = data.decode(charset)
    except UnicodeDecodeError as error:
        problems.append(f"{what} is not {charset}: {error}")
        return
    lines = text.split("\r\n")
    if lines[-1] != "" or any("\r" in line or "\n" in line for line in lines):
        problems.append(f"{what}: a line that does not end in CR LF")
    if "@VERSION@" in text or VERSION not in text:
        problems.append(f"{what} does not name version {VERSION}")
    for message in MESSAGES:
        if message not in text:
            problems.append(f"{what} lacks the message {message!r}")
    for number, line in enumerate(lines, 1):
        width = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
        if width > 79:
            problems.append(f"{what} line {number} is {width} columns wide")


def case_file_names(problems, context):
    dist = context["dist"]
    names = [f"tavro_{VERSION}-1_amd64.deb", f"tavro-{VERSION}-windows-x86_64.zip",
             f"tavro-{VERSION}-dos.zip", f"tavro-{VERSION}-web.zip"]
    sums = "".join(f"{hashlib.sha256((dist / n).read_bytes()).hexdigest()}  {n}\n"
                   for n in names if (dist / n).exists())
    dos.expect_equal(problems, "SHA256SUMS", (dist / "SHA256SUMS").read_text(), sums)
    dos.expect_equal(problems, "files of dist/", sorted(p.name for p in dist.iterdir()),
                     sorted(names + ["SHA256SUMS"]))


def case_deb(problems, context):
    deb = context["dist"] / f"tavro_{VERSION}-1_amd64.deb"

    def field(name):
        return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                              check=True, timeout=60).stdout.strip()

    dos.expect_equal(problems, "Package", field("Package"), "tavro")
    dos.expect_equal(problems, "Version", field("Version"), f"{VERSION}-1")
    dos.expect_equal(problems, "Architecture", field("Architecture"), "amd64")
    if not re.fullmatch(r"libc6 \(>= [0-9.]+\)", field("Depends")):
        problems.append(f"Depends: {field('Depends')!r}, expected libc6 alone")
    listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True,
                             check=True, timeout=60).stdout
    # Mode, owner and path of every member.
    members = [(line.split()[0], line.split()[1], line.split()[-1]) for line in listing.splitlines()]
    directories = ["./", "./usr/", "./usr/bin/", "./usr/share/", "./usr/share/doc/",
                   "./usr/share/doc/tavro/", "./usr/share/lintian/",
                   "./usr/share/lintian/overrides/", "./usr/share/man/", "./usr/share/man/man1/"]
    files = {"./usr/bin/tavro": "-rwxr-xr-x", "./usr/bin/tavro-charset": "-rwxr-xr-x",
             "./usr/share/doc/tavro/changelog.Debian.gz": "-rw-r--r--",
             "./usr/share/doc/tavro/copyright": "-rw-r--r--",
             "./usr/share/lintian/overrides/tavro": "-rw-r--r--",
             "./usr/share/man/man1/tavro.1.gz": "-rw-r--r--",
             "./usr/share/man/man1/tavro-charset.1.gz": "-rw-r--r--"}
    expected = sorted([("drwxr-xr-x", "root/root", d) for d in directories]
                      + [(mode, "root/root", f) for f, mode in files.items()])
    dos.expect_equal(problems, "members", sorted(members), expected)

    root = context["top"] / "deb root"
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True, timeout=60)
    changelog = gzip.decompress((root / "usr/share/doc/tavro/changelog.Debian.gz").read_bytes())
    if not changelog.startswith(f"tavro ({VERSION}-1) ".encode()):
        problems.append(f"changelog.Debian.gz begins {changelog[:40]!r}")
    copyright_text = (root / "usr/share/doc/tavro/copyright").read_text()
    if not copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                     "copyright-format/1.0/\n") or "License: Expat\n" not in copyright_text:
        problems.append("copyright is not in the machine-readable format with the Expat license")

    run = Run(context["top"], "deb")
    out, err = run.run([str(root / "usr/bin/tavro")], linux_environment(context["locpath"]))
    expect_run(problems, context, run, out, err, CONSOLE.replace(b"\r\n", b"\n"))
    dos.expect_equal(problems, "console of the build tree's tavro", reference(context)[0], out)

    expect_labelled(problems, [str(root / "usr/bin/tavro-charset")], run,
                    linux_environment(context["locpath"]))

    # The manual pages as they are installed, through man -l as a user
    # reads them, with every check of the pages in the source tree.
    for name in ["tavro.1", "tavro-charset.1"]:
        page = context["top"] / name
        page.write_bytes(gzip.decompress((root / f"usr/share/man/man1/{name}.gz").read_bytes()))
        checked = subprocess.run(["sh", str(REPO / "tests/man_page_test.sh"), str(page),
                                  context["locpath"]], capture_output=True, text=True, timeout=120)
        if checked.returncode != 0:
            problems.append(f"man -l of {name}.gz: {checked.stderr.strip()}")
        dos.expect_equal(problems, f"installed manual page {name}", page.read_bytes(),
                         (REPO / "man" / name).read_bytes())


def case_windows(problems, context):
    unpacked = context["top"] / "windows zip"
    unzip(problems, context["dist"] / f"tavro-{VERSION}-windows-x86_64.zip", unpacked,
          ["tavro.exe", "tavro-charset.exe", "README.txt", "LICENSE.txt"])
    readme = (unpacked / "README.txt").read_bytes()
    if not readme.startswith(b"\xef\xbb\xbf"):
        problems.append("README.txt does not begin with the UTF-8 byte order mark")
    check_user_text(problems, readme[3:], "utf-8", "README.txt")
    license_text = (unpacked / "LICENSE.txt").read_bytes()
    dos.expect_equal(problems, "LICENSE.txt", license_text,
                     (REPO / "LICENSE").read_bytes().replace(b"\n", b"\r\n"))
    run = Run(context["top"], "windows")
    environment = dict(os.environ, LOCPATH=context["locpath"], LANG="ja_JP.UTF-8",
                       LC_ALL="ja_JP.UTF-8", WINEDEBUG="-all")
    out, err = run.run([context["wine"], str(unpacked / "tavro.exe")], environment)
    expect_run(problems, context, run, out, err, CONSOLE)
    expect_labelled(problems, [context["wine"], str(unpacked / "tavro-charset.exe")], run,
                    environment)


def case_dos(problems, context):
    unpacked = context["top"] / "dos zip"
    unzip(problems, context["dist"] / f"tavro-{VERSION}-dos.zip", unpacked,
          ["TAVRO.COM", "README.TXT", "LICENSE.TXT"])
    check_user_text(problems, (unpacked / "README.TXT").read_bytes(), "shift_jis", "README.TXT")
    dos.expect_equal(problems, "LICENSE.TXT", (unpacked / "LICENSE.TXT").read_bytes(),
                     (REPO / "LICENSE").read_bytes().replace(b"\n", b"\r\n"))
    programs = dos.Programs(unpacked, context["build_tavro"])
    try:
        programs.dos_programs = [unpacked / "TAVRO.COM"]
        drive = programs.new_drive(FOLDERS)
        out = programs.dos(drive, [b"TAVRO.COM " + " ".join(ARGUMENTS).encode() + b" > OUT.TXT"])
        dos.expect_equal(problems, "console", out, CONSOLE)
        dos.expect_equal(problems, "files", dos.left_files(drive), LEFT)
        dos.expect_equal(problems, "mailbox", (drive / "SAMPLE").read_bytes(),
                         reference(context)[1])
    finally:
        shutil.rmtree(programs.top, ignore_errors=True)


def case_web(problems, context):
    """The page's files, whole: the page loads its script, the module is a
    WebAssembly module, and the copy for the page opened from the disk is
    the same module. (tests/web/page_test.py runs the page itself.)"""
    unpacked = context["top"] / "web zip"
    unzip(problems, context["dist"] / f"tavro-{VERSION}-web.zip", unpacked,
          ["index.html", "tavro.js", "tavro.wasm", "tavro-wasm.js", "README.txt", "LICENSE.txt"])
    if b'<script src="tavro.js">' not in (unpacked / "index.html").read_bytes():
        problems.append("index.html does not load tavro.js")
    module = (unpacked / "tavro.wasm").read_bytes()
    if not module.startswith(b"\0asm"):
        problems.append("tavro.wasm is not a WebAssembly module")
    embedded = (unpacked / "tavro-wasm.js").read_text()
    encoded = embedded.split("'")[1] if embedded.count("'") == 2 else ""
    dos.expect_equal(problems, "the module in tavro-wasm.js", base64.b64decode(encoded), module)
    readme = (unpacked / "README.txt").read_text()
    if "@VERSION@" in readme or VERSION not in readme:
        problems.append(f"README.txt does not name version {VERSION}")
    dos.expect_equal(problems, "LICENSE.txt", (unpacked / "LICENSE.txt").read_bytes(),
                     (REPO / "LICENSE").read_bytes())


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    top = Path(tempfile.mkdtemp(prefix="tavro-package-"))
    context = {"dist": Path(sys.argv[1]).resolve(), "build_tavro": str(Path(sys.argv[2]).resolve()),
               "locpath": str(Path(sys.argv[3]).resolve()), "wine": sys.argv[4], "top": top}
    results = dos.Results()
    try:
        results.case("file names and SHA256SUMS", case_file_names, context)
        results.case("Debian package", case_deb, context)
        results.case("Windows zip under wine", case_windows, context)
        results.case("DOS zip in DOSBox", case_dos, context)
        results.case("web page zip", case_web, context)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print(f"{results.passed} passed, {results.failed} failed")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
