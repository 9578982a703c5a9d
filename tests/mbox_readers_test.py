#!/usr/bin/env python3
"""Converts folders with tavro and opens each mailbox with the real mail
readers of Debian: Python's mailbox, dovecot, Mail::Box, mutt, neomutt,
Email::Folder, formail, GNU mailutils (on the LF copy) and mb2md. Each must
see every message, with the bytes the mailbox holds, apart from the
differences named for that reader, and leave the mailbox byte for byte as
it was.

The README's commands for mutt, neomutt and GNU mailutils, as written,
must show the sample's Japanese as text and leave the mailbox unchanged.

Also writes a labelled copy of each mailbox with tavro-charset and checks
that it differs from the mailbox by exactly the added lines.

Usage: mbox_readers_test.py TAVRO TAVRO_CHARSET SAMPLE_FOLDER
"""

import getpass
import mailbox
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The helper module is imported from the source tree, which gets no
# __pycache__ of it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "mbox_readers"))
import folders  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CRLF = b"\r\n"
SEPARATOR_LINE = folders.SEPARATOR + CRLF
# Every reader run must end within this many seconds, so a reader that hangs
# fails the test instead of stopping CI.
TIME_LIMIT = 300
IN_CI = os.environ.get("CI") == "true"


class ReaderFailed(Exception):
    pass


def run(command, **options):
    """Runs a reader with the time limit; returns its standard output."""
    try:
        done = subprocess.run(command, capture_output=True, timeout=TIME_LIMIT, **options)
    except subprocess.TimeoutExpired:
        raise ReaderFailed(f"{command[0]} did not finish within {TIME_LIMIT} s")
    if done.returncode != 0:
        raise ReaderFailed(f"{command[0]} exited with {done.returncode}: {done.stderr[-2000:]!r}")
    return done.stdout


def framed(output):
    """Splits what the Perl readers print: for each message its length in
    bytes, a LF, then its bytes."""
    messages, at = [], 0
    while at < len(output):
        newline = output.index(b"\n", at)
        size = int(output[at:newline])
        messages.append(output[newline + 1 : newline + 1 + size])
        at = newline + 1 + size
    return messages


def saved_files(directory):
    names = sorted(os.listdir(directory))
    result = []
    for name in names:
        with open(os.path.join(directory, name), "rb") as f:
            result.append(f.read())
    return result


# A pipe command for mutt and formail: each message it is handed goes into
# the next numbered file of the directory $1.
SAVE_SCRIPT = 'n=$(ls "$1" | wc -l)\nexec cat > "$1/$(printf %05d "$n")"\n'


def save_command(work):
    script = os.path.join(work, "save.sh")
    with open(script, "w") as f:
        f.write(SAVE_SCRIPT)
    out = os.path.join(work, "out")
    os.mkdir(out)
    return ["sh", script, out], out


# ---- The readers: how each is run, and what it is expected to show. ----
#
# Each `read` returns the messages as the reader hands them out; each `shown`
# turns the mailbox's own messages (the bytes from a separator line to the
# empty line that ends the message, both left out) into what that reader must
# show. Every way in which the two may differ is named in `allowed`.


def read_python(path, work):
    box = mailbox.mbox(path, create=False)
    return [b"From " + box.get_message(key).get_from().encode("ascii") + b"\n" +
            box.get_bytes(key) for key in box.keys()]


def shown_python(contents):
    return [SEPARATOR_LINE + c + CRLF for c in contents]


def read_dovecot(path, work):
    # dovecot rewrites an mbox it may write to, so it gets a copy it can
    # only read, a home and a configuration of its own; under root it reads
    # as nobody, since it refuses to open mail as root.
    box = os.path.join(work, "box")
    shutil.copy(path, box)
    os.chmod(box, 0o444)
    home = os.path.join(work, "home")
    os.mkdir(home)
    config = os.path.join(work, "dovecot.conf")
    settings = "ssl = no\nlog_path = /dev/stderr\n"
    user = getpass.getuser()
    if os.geteuid() == 0:
        user = "nobody"
        settings += "mail_uid = nobody\nmail_gid = nogroup\n"
        shutil.chown(home, "nobody", "nogroup")
    with open(config, "w") as f:
        f.write(settings)
    env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "USER": user}
    doveadm = ["doveadm", "-c", config, "-o", f"mail_location=mbox:{home}/mail:INBOX={box}"]
    uids = run(doveadm + ["-f", "flow", "fetch", "uid", "all"], env=env).split()
    messages = []
    for uid in uids:
        uid = uid.split(b"=")[1].decode()
        # One message a run: the pager output of several could not be split
        # for certain. Not "size.physical": it makes dovecot misread the
        # last message.
        out = run(doveadm + ["-f", "pager", "fetch", "text", "uid", uid], env=env)
        if not out.startswith(b"text:\n"):
            raise ReaderFailed(f"doveadm fetch printed {out[:40]!r}")
        messages.append(out[len(b"text:\n") :])
    return messages


def header_with_lf(content):
    """The message with the line ends of its header section, up to and
    including the empty line after it, made bare LFs."""
    lines = content.split(CRLF)
    out = []
    for i, line in enumerate(lines[:-1]):
        out.append(line + b"\n")
        if line == b"":
            return b"".join(out) + CRLF.join(lines[i + 1 :])
    return b"".join(out) + lines[-1]


def shown_dovecot(contents):
    return [header_with_lf(c) for c in contents]


def read_mail_box(path, work):
    return framed(run(["perl", os.path.join(HERE, "mbox_readers", "mail_box.pl"), path]))


MAIL_BOX_UNQUOTE = re.compile(rb"^>(>*From\s)", re.MULTILINE)


def header_size(lines):
    """How many of the lines, from the first, are header fields."""
    count = 0
    while count < len(lines) and folders.is_field(lines[count]):
        count += 1
    return count


def shown_mail_box(contents):
    shown = []
    for c in contents:
        lines = c.split(CRLF)
        fields = header_size(lines[:-1])
        body = fields + 1 if fields + 1 < len(lines) and lines[fields] == b"" else fields
        head = b"".join(line + b"\n" for line in lines[:fields]) + b"\n"
        shown.append(head + MAIL_BOX_UNQUOTE.sub(rb"\1", CRLF.join(lines[body:])))
    return shown


def read_mutt(path, work, program="mutt"):
    command, out = save_command(work)
    home = os.path.join(work, "home")
    # Without ~/Mail mutt asks whether to create it, and takes the keys
    # pushed below for the answer.
    os.makedirs(os.path.join(home, "Mail"))
    settings = ("set sort=mailbox-order pipe_decode=no pipe_split=yes pipe_sep='' "
                "wait_key=no quit=yes")
    keys = ("<tag-pattern>~A<enter><tag-prefix><pipe-message>" + " ".join(command) +
            "<enter><quit>")
    env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "TERM": "vt100"}
    on_pseudo_terminal([program, "-n", "-F", "/dev/null", "-R", "-f", path, "-e", settings,
                        "-e", f"push '{keys}'"], env)
    return saved_files(out)


def read_neomutt(path, work):
    return read_mutt(path, work, "neomutt")


def on_pseudo_terminal(command, env):
    """Runs a full-screen program on a pseudo-terminal of its own until it
    ends; ends it and fails when it runs past the time limit."""
    master, slave = os.openpty()
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env,
                               start_new_session=True)
    os.close(slave)
    deadline = time.monotonic() + TIME_LIMIT
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                os.killpg(process.pid, signal.SIGKILL)
                raise ReaderFailed(f"{command[0]} did not finish within {TIME_LIMIT} s")
            ready, _, _ = select.select([master], [], [], min(left, 1.0))
            if ready:
                try:
                    if not os.read(master, 65536):
                        break
                except OSError:  # the terminal is gone: the program has ended
                    break
        try:
            status = process.wait(timeout=max(deadline - time.monotonic(), 1))
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            raise ReaderFailed(f"{command[0]} did not end after closing its terminal")
        if status != 0:
            raise ReaderFailed(f"{command[0]} exited with {status}")
    finally:
        os.close(master)


def shown_mutt(contents):
    shown = []
    for c in contents:
        block = c + CRLF  # up to the next separator
        fields = header_size(block.split(CRLF))
        size = sum(len(line) + len(CRLF) for line in block.split(CRLF)[:fields])
        rest = block[size:]
        if rest.startswith(CRLF):
            rest = rest[len(CRLF):]  # the empty line after the header
        shown.append(SEPARATOR_LINE + block[:size] + b"\n" + rest[:-1])
    return shown


def read_email_folder(path, work):
    return framed(run(["perl", os.path.join(HERE, "mbox_readers", "email_folder.pl"), path]))


def shown_email_folder(contents):
    return [c + CRLF for c in contents]


def read_formail(path, work):
    command, out = save_command(work)
    with open(path, "rb") as box:
        run(["formail", "-e", "-s"] + command, stdin=box)
    return saved_files(out)


def shown_formail(contents):
    # A message without a header line stays part of the one before; the
    # first one always starts a message, at the file's first line.
    groups = []
    for c in contents:
        lines = c.split(CRLF)
        if groups and not header_size(lines[:1]):
            groups[-1] += SEPARATOR_LINE + c + CRLF
            continue
        fields = header_size(lines[:-1])
        head = SEPARATOR_LINE + b"".join(line + CRLF for line in lines[:fields])
        groups.append(head + b"\n" + CRLF.join(lines[fields:]) + CRLF)
    return [g + b"\n" for g in groups]


def lf_copy(path, work):
    """The LF copy the README gives for readers that want LF line ends."""
    copy = os.path.join(work, "box.lf")
    with open(path, "rb") as box, open(copy, "wb") as out:
        if subprocess.run(["sed", "s/\\r$//"], stdin=box, stdout=out).returncode != 0:
            raise ReaderFailed("sed could not make the LF copy")
    return copy


def maildir_files(directory):
    """The messages of a Maildir, in the order they were delivered: by the
    sequence number in each name (".Q<n>." or ".<n>.")."""
    names = []
    for sub in ("new", "cur"):
        for name in os.listdir(os.path.join(directory, sub)):
            number = re.search(r"Q(\d+)|\.(\d+)\.", name)
            if number is None:
                raise ReaderFailed(f"a Maildir file name without a number: {name}")
            names.append((int(number.group(1) or number.group(2)), os.path.join(sub, name)))
    result = []
    for _, name in sorted(names):
        with open(os.path.join(directory, name), "rb") as f:
            result.append(f.read())
    return result


def read_mailutils(path, work):
    # movemail empties the mailbox it moves from: it gets the LF copy.
    maildir = os.path.join(work, "maildir")
    env = {"PATH": os.environ.get("PATH", ""), "HOME": work}
    run(["movemail", lf_copy(path, work), "maildir:" + maildir], env=env)
    return maildir_files(maildir)


def lf_lines(content):
    return content.replace(CRLF, b"\n")


MBOXRD_UNQUOTE = re.compile(rb"^>(>*From )", re.MULTILINE)


def shown_mailutils(contents):
    shown, i = [], 0
    while i < len(contents):
        lines = lf_lines(contents[i]).split(b"\n")[:-1]
        if b"" in lines:
            # A Maildir file: the header, an empty line, the body.
            blank = lines.index(b"")
            head = b"".join(line + b"\n" for line in lines[:blank] if folders.is_field(line))
            text = head + b"\n" + b"".join(line + b"\n" for line in lines[blank + 1 :])
        elif i + 1 < len(contents):
            # No empty line of its own: the one that ends the message ends
            # its header, and the next separator line is taken for body text.
            text = (lf_lines(contents[i]) + b"\n" + folders.SEPARATOR + b"\n" +
                    lf_lines(contents[i + 1]))
            i += 1
        else:
            text = lf_lines(contents[i]) + b"\n"
        shown.append(MBOXRD_UNQUOTE.sub(rb"\1", text))
        i += 1
    return shown


def read_mb2md(path, work):
    maildir = os.path.join(work, "maildir")
    run(["mb2md", "-s", path, "-d", maildir],
        env={"PATH": os.environ.get("PATH", ""), "HOME": work})
    return maildir_files(maildir)


MB2MD_UNQUOTE = re.compile(rb"^>(From )", re.MULTILINE)


def shown_mb2md(contents):
    return [MB2MD_UNQUOTE.sub(rb"\1", lf_lines(c)) + b"\n" for c in contents]


READERS = [
    {
        "name": "Python mailbox",
        "package": "python3",
        "present": lambda: True,
        "read": read_python,
        "shown": shown_python,
        # Python on Linux takes only a bare LF line for the empty line before
        # a separator, so the CR LF empty line stays in the message.
        "allowed": "each message keeps its empty line",
    },
    {
        "name": "dovecot (doveadm)",
        "package": "dovecot-core",
        "present": lambda: shutil.which("doveadm") is not None,
        "read": read_dovecot,
        "shown": shown_dovecot,
        # Its mbox code passes the header through a filter that hides the
        # headers dovecot keeps there itself (X-UID, Status, ...), and that
        # filter writes each line of the header section (every line up to
        # the first empty one, field or not) back with a bare LF.
        "allowed": "the lines up to the first empty line, and that line, end in LF",
    },
    {
        "name": "Mail::Box",
        "package": "libmail-box-perl",
        "present": lambda: perl_has("Mail::Box::Mbox"),
        "read": read_mail_box,
        "shown": shown_mail_box,
        # It parses the header into fields without their CRs and writes them
        # back with LF, then an LF empty line (also where a message has no
        # header or no empty line after it). In the body it reads ">From "
        # as a quoted "From " and takes one ">" off (also off ">From" before
        # other white space): its reading of the quoting, reported below.
        "allowed": "header lines and the empty line after them are LF lines; one '>' taken off"
        " each body line '>From '",
        # No header line begins with ">", so every match is a body line.
        "note": lambda contents: (
            f"it took one '>' off {sum(len(MAIL_BOX_UNQUOTE.findall(c)) for c in contents)}"
            " body lines"),
    },
    {
        "name": "mutt",
        "package": "mutt",
        "present": lambda: shutil.which("mutt") is not None,
        "read": read_mutt,
        "shown": shown_mutt,
        # mutt takes the byte before each separator and the file's last byte
        # for the LF of the empty line; with CR LF lines the CR of that line
        # is left in the message. It writes the separator line and the
        # header fields as they are, then an LF line of its own in place of
        # the empty line after them (also where a message has none).
        "allowed": "one CR is left of the empty line at each message's end; the empty line"
        " after the header is an LF line",
    },
    {
        "name": "neomutt",
        "package": "neomutt",
        "present": lambda: shutil.which("neomutt") is not None,
        "read": read_neomutt,
        "shown": shown_mutt,
        # It reads the mailbox as mutt does, with the same result.
        "allowed": "as mutt: one CR is left of the empty line at each message's end; the empty"
        " line after the header is an LF line",
    },
    {
        "name": "Email::Folder",
        "package": "libemail-folder-perl",
        "present": lambda: perl_has("Email::Folder"),
        "read": read_email_folder,
        "shown": shown_email_folder,
        # With eol => "\r\n" it stops at the empty line before a separator,
        # but then adds that line to the message all the same.
        "allowed": "each message keeps its empty line",
    },
    {
        "name": "formail",
        "package": "procmail",
        "present": lambda: shutil.which("formail") is not None,
        "read": read_formail,
        "shown": shown_formail,
        # With -e it splits at every "From " line but starts a message only
        # where a header line follows, so a message with none (an empty
        # one, or one that starts with text) stays in the one before. It
        # takes no CR LF line for an empty one, so it ends the header
        # (the separator line and the fields after it) with an LF line of
        # its own, and ends each message it hands out with another.
        "allowed": "a message without a header line stays in the one before; an LF line is"
        " added after the header and at the end",
    },
    {
        "name": "GNU mailutils (movemail, LF copy)",
        "package": "mailutils",
        "present": lambda: shutil.which("movemail") is not None,
        "read": read_mailutils,
        "shown": shown_mailutils,
        # It refuses the CR LF file itself ("could not create mailbox"), so
        # it reads the LF copy. Each Maildir file is the message's header,
        # an LF empty line and its body, without the empty line that ends
        # the message. Lines before the first empty line that are not header
        # fields (the text a message without a header begins with) are
        # taken for broken header lines and dropped. A separator line right
        # after the empty line that ends a header is body text to it, so a
        # message with a header and no empty line of its own (a header
        # only) takes the next message in as its body. In the body it reads
        # mboxrd quoting: one '>' comes off each line '>From ', '>>From ', ...
        "allowed": "LF line ends; text lines above a message's first empty line dropped; a"
        " header-only message holds the next one; one '>' taken off each line '>...From '",
    },
    {
        "name": "mb2md",
        "package": "mb2md",
        "present": lambda: shutil.which("mb2md") is not None,
        "read": read_mb2md,
        "shown": shown_mb2md,
        # One Maildir file a message, with LF line ends and the empty line
        # that ends the message; it reads '>From ' (but not '>>From ') as
        # a quoted 'From ' and takes the '>' off.
        "allowed": "LF line ends; each message keeps its empty line; one '>' taken off each"
        " line '>From '",
    },
]


def perl_has(module):
    if shutil.which("perl") is None:
        return False
    return subprocess.run(["perl", f"-M{module}", "-e", "1"], capture_output=True).returncode == 0


# ---- The mailbox's own messages ----


def split_mailbox(data):
    """The mailbox's messages: the bytes from each separator line (left out)
    to the empty line that ends the message (left out). Fails unless the
    mailbox is exactly: for each message the separator line, its lines each
    ending in CR LF, one empty line."""
    contents, at = [], 0
    boundary = CRLF + CRLF + SEPARATOR_LINE
    while at < len(data):
        if not data.startswith(SEPARATOR_LINE, at):
            raise ReaderFailed(f"no separator line at byte {at}: {data[at:at + 40]!r}")
        start = at + len(SEPARATOR_LINE)
        found = data.find(boundary, start - len(CRLF))
        if found < 0:
            if not data.endswith(CRLF) or len(data) - len(CRLF) < start:
                raise ReaderFailed("the mailbox does not end with an empty line")
            contents.append(data[start : len(data) - len(CRLF)])
            break
        contents.append(data[start : found + len(CRLF)])
        at = found + 2 * len(CRLF)
    for i, c in enumerate(contents):
        if c and not c.endswith(CRLF):
            raise ReaderFailed(f"message {i + 1} does not end with a line end")
    return contents


def first_difference(expected, got):
    for i, (a, b) in enumerate(zip(expected, got)):
        if a != b:
            return i
    return min(len(expected), len(got))


def describe_difference(index, expected, got):
    at = first_difference(expected, got)
    around = slice(max(at - 20, 0), at + 20)
    return (f"message {index + 1} differs at byte {at} of {len(expected)} (got {len(got)}):"
            f" expected {expected[around]!r}, got {got[around]!r}")


# ---- The test ----


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def record(self, name, problem, note=""):
        if problem:
            self.failed += 1
            print(f"FAIL {name}: {problem}")
        else:
            self.passed += 1
            print(f"ok   {name}" + (f" ({note})" if note else ""))


def convert(program, folder_bytes, name, work):
    with open(os.path.join(work, name + ".MBX"), "wb") as f:
        f.write(folder_bytes)
    env = {"LC_ALL": "C", "PATH": os.environ.get("PATH", "")}
    done = subprocess.run([program, name], cwd=work, env=env, capture_output=True,
                          timeout=TIME_LIMIT)
    if done.returncode != 0 or sorted(os.listdir(work)) != [name, name + ".MBX"]:
        raise ReaderFailed(f"tavro: {done!r}, left {os.listdir(work)}")
    with open(os.path.join(work, name), "rb") as f:
        return f.read()


def check_folder(results, program, charset_program, label, folder_bytes, messages, count):
    """Converts one folder and hands the mailbox to every reader. `messages`
    (from the generator) says what each message must hold, when known."""
    work = tempfile.mkdtemp(prefix="tavro-readers-")
    os.chmod(work, 0o755)  # dovecot reads the mailbox as nobody
    try:
        data = convert(program, folder_bytes, "BOX", work)
        path = os.path.join(work, "BOX")
        try:
            contents = split_mailbox(data)
            problem = None if len(contents) == count else f"{len(contents)} messages, not {count}"
            if messages and not problem:
                for i, (c, m) in enumerate(zip(contents, messages)):
                    if c != m.content():
                        problem = describe_difference(i, m.content(), c)
                        break
        except ReaderFailed as e:
            problem = str(e)
        what = "as stored" if messages else "in the layout"
        results.record(f"{label}: the mailbox holds {count} messages {what}", problem)
        if problem:
            return
        check_labelled(results, label, charset_program, path, contents)
        for reader in READERS:
            name = f"{label}: {reader['name']}"
            if not reader["present"]():
                if IN_CI:
                    results.record(name, f"not installed (Debian package {reader['package']})")
                else:
                    results.skipped += 1
                    print(f"skip {name}: not installed (Debian package {reader['package']})")
                continue
            reader_work = tempfile.mkdtemp(prefix="reader-", dir=work)
            os.chmod(reader_work, 0o755)
            try:
                got = reader["read"](path, reader_work)
            except ReaderFailed as e:
                results.record(name, str(e))
                continue
            except Exception as e:  # a reader's output that cannot be taken apart
                results.record(name, repr(e))
                continue
            finally:
                shutil.rmtree(reader_work, ignore_errors=True)
            expected = reader["shown"](contents)
            problem = None
            with open(path, "rb") as f:
                changed = f.read() != data
            if changed:
                problem = "the mailbox changed"
            elif len(got) != len(expected):
                problem = f"{len(got)} messages seen, not {len(expected)}"
            else:
                for i, (e, g) in enumerate(zip(expected, got)):
                    if e != g:
                        problem = describe_difference(i, e, g)
                        break
            note = f"{len(got)} of {count} messages; allowed: {reader['allowed']}"
            if "note" in reader:
                note += "; " + reader["note"](contents)
            results.record(name, problem, note)
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ---- The labelled copy ----


def labelled_mailbox(contents, charset=b"Shift_JIS"):
    """The mailbox of `contents` as tavro-charset must write it: a message
    that holds a byte above 0x7F and no Content-Type field gets the two
    lines where its header ends, and an empty line after them unless the
    header ends at one."""
    out = b""
    for c in contents:
        lines = (c + CRLF).split(CRLF)[:-1]  # with the empty line that ends it
        fields = header_size(lines)
        named_type = any(line.split(b":")[0].lower() == b"content-type" for line in lines[:fields])
        added = []
        if not named_type and any(byte > 0x7F for byte in c):
            added = [b"MIME-Version: 1.0", b"Content-Type: text/plain; charset=" + charset]
            if lines[fields] != b"":
                added.append(b"")
        out += SEPARATOR_LINE + b"".join(line + CRLF for line in lines[:fields] + added +
                                         lines[fields:])
    return out


def check_labelled(results, label, charset_program, path, contents):
    """tavro-charset on the mailbox (a file) and on its LF copy (through a
    pipe): each differs from its input by exactly the added lines, and
    Python's email parser finds the charset in every message that got
    them."""
    problems = []
    expected = labelled_mailbox(contents)
    work = os.path.dirname(path)
    # The CR LF mailbox as a file, the LF copy through a pipe.
    with open(lf_copy(path, work), "rb") as f:
        lf_bytes = f.read()
    with open(path, "rb") as box:
        from_file = subprocess.run([charset_program], stdin=box, capture_output=True,
                                   timeout=TIME_LIMIT, env={"LC_ALL": "C"})
    from_pipe = subprocess.run([charset_program], input=lf_bytes, capture_output=True,
                               timeout=TIME_LIMIT, env={"LC_ALL": "C"})
    for form, done, want in [("CR LF", from_file, expected),
                             ("LF", from_pipe, expected.replace(CRLF, b"\n"))]:
        if done.returncode != 0 or done.stderr:
            problems.append(f"{form}: exit {done.returncode}, {done.stderr!r}")
        elif done.stdout != want:
            at = first_difference(want, done.stdout)
            problems.append(f"{form}: differs at byte {at}: expected {want[at - 20:at + 40]!r},"
                            f" got {done.stdout[at - 20:at + 40]!r}")
        elif form == "CR LF":
            with open(os.path.join(work, "labelled"), "wb") as f:
                f.write(done.stdout)
            box = mailbox.mbox(os.path.join(work, "labelled"), create=False)
            for i, (c, message) in enumerate(zip(contents, box)):
                if any(byte > 0x7F for byte in c) and message.get_content_charset() != "shift_jis":
                    problems.append(f"message {i + 1}: charset {message.get_content_charset()}")
                    break
    results.record(f"{label}: tavro-charset adds exactly the charset lines, CR LF and LF (piped)",
                   "; ".join(problems) or None)


def read_decoded_mutt(path, work, program):
    """The guide's command for mutt or neomutt (read-only, Shift_JIS assumed
    for text without a charset), with the messages piped out as the reader
    shows them: decoded, in UTF-8."""
    command, out = save_command(work)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "Mail"))
    settings = "set sort=mailbox-order pipe_decode=yes pipe_split=yes wait_key=no quit=yes"
    keys = ("<tag-pattern>~A<enter><tag-prefix><pipe-message>" + " ".join(command) +
            "<enter><quit>")
    env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "TERM": "vt100", "LANG": "C.UTF-8"}
    on_pseudo_terminal([program, "-n", "-F", "/dev/null", "-R", "-e",
                        "set assumed_charset=shift_jis", "-f", path, "-e", settings,
                        "-e", f"push '{keys}'"], env)
    return saved_files(out)


def read_decoded_mail(path, work):
    """The guide's commands for GNU mailutils: the LF copy opened with
    `mail -f`, its list and its messages through iconv."""
    copy = lf_copy(path, work)
    env = {"PATH": os.environ.get("PATH", ""), "HOME": work}
    shown = []
    for option in ["-H", "-p"]:
        raw = run(["mail", "-n", option, "-f", copy], env=env, stdin=subprocess.DEVNULL)
        shown.append(run(["iconv", "-f", "SHIFT_JIS", "-t", "UTF-8"], input=raw))
    return shown


# What the guide's commands must show of the sample's first message: its
# subject, its sender and its text.
GUIDE_TEXT = ["会議の件", "Taro Yamada", "来週の会議は五月十日"]


def check_guide_commands(results, program, sample):
    """The commands the README gives for reading a mailbox, as written: each
    shows the sample's Japanese as UTF-8 text, and the mailbox stays byte
    for byte as tavro wrote it."""
    work = tempfile.mkdtemp(prefix="tavro-guide-")
    try:
        with open(sample, "rb") as f:
            data = convert(program, f.read(), "SAMPLE", work)
        path = os.path.join(work, "SAMPLE")
        for name, present, read in [
            ("mutt -R -e 'set assumed_charset=shift_jis' -f", shutil.which("mutt"),
             lambda w: read_decoded_mutt(path, w, "mutt")),
            ("neomutt -R -e 'set assumed_charset=shift_jis' -f", shutil.which("neomutt"),
             lambda w: read_decoded_mutt(path, w, "neomutt")),
            ("mail -H / -p -f on the LF copy, through iconv", shutil.which("mail"),
             lambda w: read_decoded_mail(path, w)),
        ]:
            label = f"the guide's {name}"
            if not present:
                if IN_CI:
                    results.record(label, "not installed")
                else:
                    results.skipped += 1
                    print(f"skip {label}: not installed")
                continue
            reader_work = tempfile.mkdtemp(prefix="reader-", dir=work)
            try:
                shown = read(reader_work)
                text = b"\n".join(shown).decode("utf-8", "replace")
                missing = [t for t in GUIDE_TEXT if t not in text]
                problem = None
                if missing:
                    problem = f"{len(shown)} outputs; missing {missing}: {text[:300]!r}"
            except ReaderFailed as e:
                problem = str(e)
            finally:
                shutil.rmtree(reader_work, ignore_errors=True)
            with open(path, "rb") as f:
                if f.read() != data:
                    problem = "the mailbox changed"
            results.record(f"{label}: Japanese reads right and the mailbox is unchanged", problem)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_sample(results, program, sample):
    """The sample folder as Python's mailbox reads it: who sent each message,
    and the quoted body lines."""
    work = tempfile.mkdtemp(prefix="tavro-sample-")
    problem = None
    try:
        with open(sample, "rb") as f:
            convert(program, f.read(), "SAMPLE", work)
        messages = list(mailbox.mbox(os.path.join(work, "SAMPLE"), create=False))
        senders = [m["From"] for m in messages]
        first = messages[0].get_payload(decode=True)
        second = messages[1].get_payload(decode=True)
        checks = [
            (senders == ["Taro Yamada <taro@example.jp>", "Hanako Suzuki <hanako@example.jp>",
                         "info@example.com"], f"senders {senders}"),
            (messages[2]["Subject"] == "Welcome", "third subject"),
            (all(m.get_from() == "tavro Sat May  3 01:00:00 1997\r" for m in messages),
             "separator lines"),
            (b">From the minutes of last week" in first, "quoted line in the first message"),
            (">会議".encode("shift_jis") not in first and
             "来週の会議".encode("shift_jis") in first, "Shift_JIS text in the first message"),
            (b"\r\n>From now on I will send" in second, "quoted line in the second message"),
            (b"\r\n>From an earlier mail" in second and b">>From" not in second,
             "a line quoted already is not quoted again"),
            # The last message ends with its empty line, which Python keeps.
            (messages[2].get_payload().endswith("without a line terminator.\r\n\r\n"),
             "end of the last message"),
        ]
        problem = "; ".join(what for ok, what in checks if not ok) or None
    except ReaderFailed as e:
        problem = str(e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    results.record("sample folder: Python mailbox sees its senders, subjects and quoting", problem)


def main():
    program, charset_program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    sample = sys.argv[3]
    results = Results()
    check_sample(results, program, sample)
    check_guide_commands(results, program, sample)
    with open(sample, "rb") as f:
        check_folder(results, program, charset_program, "sample folder", f.read(), None, 3)
    for label, seed, count, ending in [
        ("200 messages, the last one empty", 1, 200, "empty"),
        ("30 messages, the last line without a line end", 2, 30, "no_line_end"),
    ]:
        folder_bytes, messages = folders.make_folder(seed, count, ending)
        check_folder(results, program, charset_program, label, folder_bytes, messages, count)
    if results.skipped:
        print(f"{results.skipped} skipped: install the readers named above (scripts/test does)")
    print(f"{results.passed} passed, {results.failed} failed")
    sys.exit(1 if results.failed else 0)


if __name__ == "__main__":
    main()
