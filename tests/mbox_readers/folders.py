"""Makes folder files with every kind of message tavro meets, from a seed, and
says what each message must look like in the converted mailbox. Used by the
mail reader test; the same seed gives the same bytes every time.
"""

import random

SIGNATURE = b"JMF6"
FOLDER_HEADER_SIZE = 81
RECORD_MARKER = b"\x7f"
RECORD_HEADER_SIZE = 14  # after the marker; all discarded
NUL = b"\x00"
CRLF = b"\r\n"
SEPARATOR = b"From tavro Sat May  3 01:00:00 1997"
LONG_LINE_SIZE = 100 * 1024

# Shift_JIS text to draw from: kana, kanji (表, ソ, 能 and 十 have 0x5C, the
# byte of "\", as their second byte), full-width signs, half-width katakana
# (single bytes 0xA1-0xDF) and ASCII.
JAPANESE = (
    "あいうえおかきくけこさしすせそがぎぐ表ソ能十予申暴貼"
    "会議資料添付送信受信確認返事連絡東京大阪山田鈴木"
    "、。「」（）！？ー・ｱｲｳｴｵｶﾞﾊﾟ"
    "Mail 1997 abc XYZ "
)
NAMES = ["山田太郎", "鈴木花子", "佐藤", "ﾔﾏﾀﾞ", "表ソ能"]

# Body lines that begin like a separator, or nearly: each must come out with
# exactly one more ">" when it begins with "From ", unchanged otherwise.
FROM_LIKE_LINES = [
    b"From the minutes of last week",
    SEPARATOR,
    SEPARATOR + b" and more",
    b"From ",
    b">From an earlier mail",
    b">>From deeper still",
    b"From",
    b"From:not a header here",
    b"from lower case",
    b"FROM upper case",
    " From 東京".encode("shift_jis"),
    "From 山田".encode("shift_jis"),
]


def is_field(line):
    """Whether a line reads as a header field: a name, then a colon."""
    name, colon, _ = line.partition(b":")
    return bool(colon) and bool(name) and all(33 <= c <= 126 for c in name)


def quoted(line):
    return b">" + line if line.startswith(b"From ") else line


class Message:
    """One record: its lines as the mailbox must show them (before quoting),
    and how they are stored in the folder."""

    def __init__(self, kind, lines, stored):
        self.kind = kind
        self.lines = lines
        self.stored = stored

    def content(self):
        """The mailbox bytes between the separator line and the empty line
        that ends the message."""
        return b"".join(quoted(line) + CRLF for line in self.lines)

    def has_header(self):
        return bool(self.lines) and is_field(self.lines[0])


ENCODED = [c.encode("shift_jis") for c in JAPANESE]


def japanese_text(rng, size):
    """Shift_JIS text of at most `size` bytes, never ending inside a
    character."""
    chars = rng.choices(ENCODED, k=size)
    total = 0
    for count, char in enumerate(chars):
        total += len(char)
        if total > size:
            return b"".join(chars[:count])
    return b"".join(chars)


def header(rng, number):
    sender = rng.choice(NAMES)
    return [
        f"From: {sender} <user{number}@example.jp>".encode("shift_jis"),
        b"To: taro@example.jp",
        # No space at either end: readers rebuild "Name: value" from the field.
        b"Subject: " + (japanese_text(rng, rng.randint(3, 20)).strip() or b"-"),
        f"Date: Sat, 3 May 1997 {number % 24:02}:{number % 60:02}:00 +0900".encode(),
        f"Message-ID: <{number}.{rng.randrange(10**9)}@example.jp>".encode(),
    ]


def store_lines(lines, last):
    """The folder bytes of a record's lines. A NUL ends a line, but a NUL at
    a line start ends nothing, so an empty line after the first is stored as
    the text CR LF, and an empty last line only as a pair of them."""
    out = b""
    for i, line in enumerate(lines):
        if line:
            out += line + NUL
        elif i == 0:
            out += NUL  # right after the record header a NUL gives an empty line
        elif i + 1 == len(lines):
            raise ValueError("a lone empty last line cannot be stored")
        elif i + 2 == len(lines) and not lines[i + 1]:
            return out + CRLF + NUL
        else:
            out += CRLF
    if last and out.endswith(NUL) and lines and lines[-1]:
        out = out[:-1]  # the last message ends without a line end
    return out


def plain_message(rng, number, kind):
    body = [japanese_text(rng, rng.randint(0, 70)) or b"ok" for _ in range(rng.randint(1, 12))]
    return header(rng, number) + [b""] + body


def make_message(rng, number, kind, last):
    if kind == "japanese":
        lines = plain_message(rng, number, kind)
        lines[-1:-1] = [b"", japanese_text(rng, 40), b"", b""]
        lines.append(b"\x95\x5c\x83\x5c\x94\x5c")  # 表ソ能 alone on a line
    elif kind == "from_lines":
        lines = header(rng, number) + [b""]
        for from_line in rng.sample(FROM_LIKE_LINES, len(FROM_LIKE_LINES)):
            # Half of them follow an empty line, where a reader that did not
            # see the quoting would start a new message.
            if rng.random() < 0.5:
                lines.append(b"")
            lines.append(from_line)
    elif kind == "long_line":
        lines = header(rng, number) + [b""]
        lines.append(b"From " + japanese_text(rng, LONG_LINE_SIZE - 5))
        lines.append(b"after the long line")
        lines.append(b"xyz" + japanese_text(rng, LONG_LINE_SIZE - 3))
    elif kind == "one_empty_line":
        # The smallest record that can stand before another: one empty line.
        lines = [b""]
    elif kind == "header_only":
        lines = header(rng, number)
    elif kind == "no_header":
        lines = [japanese_text(rng, 30), b"", b"no header above this line"]
    elif kind == "bytes":
        # Ctrl-Z, DEL inside a line and 8-bit bytes go through unchanged.
        lines = header(rng, number) + [b""]
        lines.append(b"ctrl-z \x1a in the middle, then more")
        lines.append(b"a DEL \x7f inside")
        lines.append(bytes(range(0x80, 0x100)))
        lines.append(bytes(c for c in range(0x01, 0x80) if c not in (0x0A, 0x0D)))
    else:
        raise ValueError(kind)
    if last and kind != "one_empty_line" and lines[-1] == b"":
        lines.append(b"end")
    if not last and lines[-1] == b"" and len(lines) > 1 and lines[-2] != b"":
        lines.append(b"")  # an empty last line is stored as two
    return Message(kind, lines, store_lines(lines, last))


def odd_line_ends_message(rng, number):
    """Lines stored with a bare LF or with stray CR bytes inside: the
    mailbox has every CR dropped and every LF made a CR LF line end."""
    lines = header(rng, number) + [b""]
    stored_lines = list(lines)
    # (lines in the mailbox, as stored): a record marker counts only after a
    # NUL, and quoting looks at a line once its CRs are gone.
    for shown, stored in [
        ([b"before a bare LF", b"From after a bare LF"], b"before a bare LF\nFrom after a bare LF"),
        ([b"CR inside"], b"CR\r ins\rid\re\r"),
        ([b"From with a CR inside"], b"Fr\rom with a CR inside"),
        ([b"From after a CR"], b"\rFrom after a CR"),
        ([b"a bare LF, then DEL", b"\x7f and more"], b"a bare LF, then DEL\n\x7f and more"),
    ]:
        lines += shown
        stored_lines.append(stored)
    stored = store_lines(stored_lines, last=False)
    return Message("odd_line_ends", lines, stored)


KINDS = ["japanese", "from_lines", "long_line", "one_empty_line", "header_only", "no_header",
         "bytes", "odd_line_ends"]


def record_header(rng):
    # Any 14 bytes: NULs, markers, CRs and LFs in them are skipped too.
    return RECORD_MARKER + bytes(rng.choice((0x00, 0x7F, 0x0D, 0x0A, rng.randrange(256)))
                                 for _ in range(RECORD_HEADER_SIZE))


def make_folder(seed, count, ending):
    """A folder of `count` messages that holds every kind, the rest drawn at
    random. `ending` is "empty" (the last record has no lines at all, which
    only the last one can have) or "no_line_end" (the last message's last
    line has no line end). Returns the folder bytes and the messages."""
    rng = random.Random(seed)
    kinds = KINDS + [rng.choice(KINDS) for _ in range(count - 1 - len(KINDS))]
    rng.shuffle(kinds)
    messages = []
    for number, kind in enumerate(kinds, 1):
        if kind == "odd_line_ends":
            messages.append(odd_line_ends_message(rng, number))
        else:
            messages.append(make_message(rng, number, kind, last=False))
    if ending == "empty":
        messages.append(Message("empty", [], b""))
    elif ending == "no_line_end":
        messages.append(make_message(rng, count, "japanese", last=True))
    else:
        raise ValueError(ending)
    header_bytes = bytes(rng.randrange(256) for _ in range(FOLDER_HEADER_SIZE))
    body = b"".join(record_header(rng) + m.stored for m in messages)
    return SIGNATURE + header_bytes + body, messages
