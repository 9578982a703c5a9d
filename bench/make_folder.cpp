// Writes a folder file of a chosen size and shape for the benchmark. The
// default shape is mail-like: records with their binary headers, mail header
// lines, Shift_JIS text, long lines and body lines that begin "From "; the
// others each stress one rule (see SHAPES). The same seed gives the same
// bytes on every platform.
//
// Usage: make_folder PATH SIZE [SEED [SHAPE]]   (SIZE in bytes, or with K/M)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t MIB = 1024 * 1024;
constexpr size_t LINE_MAX = 2048;

// splitmix64: small, fast, and the same sequence everywhere.
struct random_bytes {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [low, high].
  size_t between(size_t low, size_t high) {
    return low + static_cast<size_t>(next() % (high - low + 1));
  }
  bool chance(unsigned percent) { return next() % 100 < percent; }
};

// Output collected in one block and written when full.
struct folder_writer {
  FILE* file = nullptr;
  uint64_t left = 0;  // bytes still to write before the folder has its size
  unsigned char block[MIB];
  size_t used = 0;
  bool failed = false;

  void put(const void* bytes, size_t size) {
    if (size > left) size = static_cast<size_t>(left);
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
      size_t n = size < sizeof block - used ? size : sizeof block - used;
      std::memcpy(block + used, p, n);
      used += n;
      p += n;
      size -= n;
      left -= n;
      if (used == sizeof block) flush();
    }
  }
  void put_text(const char* text) { put(text, std::strlen(text)); }
  void flush() {
    if (used > 0 && std::fwrite(block, 1, used, file) != used) failed = true;
    used = 0;
  }
};

const char* const WORDS[] = {"the",     "meeting", "report", "schedule", "please", "thanks",
                             "project", "review",  "draft",  "attached", "update", "tomorrow",
                             "mail",    "server",  "office", "release",  "notes",  "question"};
const char* const NAMES[] = {"tanaka",   "suzuki", "sato",    "takahashi",
                             "watanabe", "ito",    "yamamoto"};
const char* const HOSTS[] = {"example.jp", "mail.example.co.jp", "example.ne.jp", "example.or.jp"};

template <typename T, size_t N>
const T& pick(random_bytes& rng, const T (&items)[N]) {
  return items[rng.next() % N];
}

// Appends one double-byte Shift_JIS character: lead 0x81-0x9F or 0xE0-0xEF,
// trail 0x40-0x7E or 0x80-0xFC (0x5C included, as in real text).
size_t put_shift_jis_char(random_bytes& rng, char* out) {
  unsigned lead = rng.chance(80) ? static_cast<unsigned>(rng.between(0x81, 0x9F))
                                 : static_cast<unsigned>(rng.between(0xE0, 0xEF));
  unsigned trail = static_cast<unsigned>(rng.between(0x40, 0xFB));
  if (trail >= 0x7F) ++trail;
  out[0] = static_cast<char>(lead);
  out[1] = static_cast<char>(trail);
  return 2;
}

// Fills `line` with about `length` bytes of text: English words or
// Shift_JIS characters with some ASCII between. Returns the length.
size_t make_text(random_bytes& rng, char* line, size_t length) {
  size_t n = 0;
  bool japanese = rng.chance(60);
  while (n + 16 < length) {
    if (japanese && !rng.chance(10)) {
      n += put_shift_jis_char(rng, line + n);
    } else {
      const char* word = pick(rng, WORDS);
      size_t w = std::strlen(word);
      std::memcpy(line + n, word, w);
      n += w;
      line[n++] = ' ';
    }
  }
  return n;
}

// A folder line ends with a NUL; some carry the CR LF of the original text
// instead, and an empty line can only be stored that way.
void end_line(random_bytes& rng, folder_writer& out) {
  if (rng.chance(10)) {
    out.put("\r\n", 2);
  } else {
    out.put("", 1);
  }
}

void put_record_header(random_bytes& rng, folder_writer& out, uint32_t number) {
  // The marker and 14 binary bytes: number, size, flags, a date; all skipped.
  unsigned char header[15];
  header[0] = 0x7F;
  for (size_t i = 1; i < sizeof header; ++i) header[i] = static_cast<unsigned char>(rng.next());
  for (size_t i = 0; i < 4; ++i) header[1 + i] = static_cast<unsigned char>(number >> (8 * i));
  out.put(header, sizeof header);
}

void put_record(random_bytes& rng, folder_writer& out, uint32_t number) {
  put_record_header(rng, out, number);

  char line[LINE_MAX];
  std::snprintf(line, sizeof line, "From: %s@%s", pick(rng, NAMES), pick(rng, HOSTS));
  out.put_text(line);
  out.put("", 1);
  std::snprintf(line, sizeof line, "To: %s@%s", pick(rng, NAMES), pick(rng, HOSTS));
  out.put_text(line);
  out.put("", 1);
  out.put_text("Subject: ");
  out.put(line, make_text(rng, line, rng.between(20, 60)));
  out.put("", 1);
  std::snprintf(line, sizeof line, "Date: Sat, %u May 1997 %02u:%02u:00 +0900",
                static_cast<unsigned>(rng.between(1, 31)),
                static_cast<unsigned>(rng.between(0, 23)),
                static_cast<unsigned>(rng.between(0, 59)));
  out.put_text(line);
  out.put("", 1);
  std::snprintf(line, sizeof line, "Message-ID: <%08x.%u@%s>", static_cast<unsigned>(rng.next()),
                number, pick(rng, HOSTS));
  out.put_text(line);
  out.put("", 1);
  out.put_text("Content-Type: text/plain; charset=Shift_JIS");
  out.put("", 1);
  out.put("\r\n", 2);  // the empty line between header and body

  size_t lines = rng.between(5, 80);
  for (size_t i = 0; i < lines; ++i) {
    if (rng.chance(3)) {
      // A body line that a mailbox reader would take for a separator.
      out.put_text("From ");
      out.put(line, make_text(rng, line, rng.between(10, 60)));
    } else if (rng.chance(2)) {
      out.put(line, make_text(rng, line, rng.between(256, LINE_MAX - 1)));
    } else {
      out.put(line, make_text(rng, line, rng.between(20, 76)));
    }
    end_line(rng, out);
  }
  out.put("", 1);  // a record marker counts only at the start of a line
}

// 2.7 million messages of 100 bytes in a 256 MiB folder: a record header and
// three short lines.
void put_short_message(random_bytes& rng, folder_writer& out, uint32_t number) {
  put_record_header(rng, out, number);
  char line[LINE_MAX];
  std::snprintf(line, sizeof line, "From: %s@%s", pick(rng, NAMES), pick(rng, HOSTS));
  size_t n = std::strlen(line);
  out.put(line, n + 1);
  out.put("Subject: ", 9);
  // make_text stops up to 16 bytes short of the length it is given.
  size_t left = 100 - 15 - (n + 1) - 9 - 1 - 3 + 12;
  out.put(line, make_text(rng, line, left));
  out.put("", 1);
  out.put("ok", 2);
  out.put("", 1);
}

// Mail of short lines: about 35 bytes a line and 10 to 120 lines a message,
// with MIME headers and a subject in raw Shift_JIS or as an encoded word.
void put_short_line_record(random_bytes& rng, folder_writer& out, uint32_t number) {
  static const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  put_record_header(rng, out, number);
  char line[LINE_MAX];
  auto header = [&](const char* text) {
    out.put_text(text);
    out.put("", 1);
  };
  std::snprintf(line, sizeof line, "From: %s@%s", pick(rng, NAMES), pick(rng, HOSTS));
  header(line);
  std::snprintf(line, sizeof line, "To: %s@%s", pick(rng, NAMES), pick(rng, HOSTS));
  header(line);
  if (rng.chance(50)) {
    out.put_text("Subject: ");
    out.put(line, make_text(rng, line, rng.between(20, 40)));
    out.put("", 1);
  } else {
    size_t n = static_cast<size_t>(std::snprintf(line, sizeof line, "Subject: =?ISO-2022-JP?B?"));
    for (size_t i = rng.between(4, 10) * 4; i > 0; --i) line[n++] = pick(rng, BASE64);
    std::memcpy(line + n, "?=", 3);
    header(line);
  }
  std::snprintf(line, sizeof line, "Date: Sat, %u May 1997 %02u:%02u:00 +0900",
                static_cast<unsigned>(rng.between(1, 31)),
                static_cast<unsigned>(rng.between(0, 23)),
                static_cast<unsigned>(rng.between(0, 59)));
  header(line);
  std::snprintf(line, sizeof line, "Message-ID: <%08x.%u@%s>", static_cast<unsigned>(rng.next()),
                number, pick(rng, HOSTS));
  header(line);
  header("MIME-Version: 1.0");
  header(rng.chance(50) ? "Content-Type: text/plain; charset=Shift_JIS"
                        : "Content-Type: text/plain; charset=ISO-2022-JP");
  header(rng.chance(50) ? "Content-Transfer-Encoding: 8bit" : "Content-Transfer-Encoding: 7bit");
  out.put("\r\n", 2);  // the empty line between header and body

  // Nine header lines and the empty one, then the body.
  for (size_t i = rng.between(0, 110); i > 0; --i) {
    if (rng.chance(3)) {
      out.put_text("From ");
      out.put(line, make_text(rng, line, rng.between(30, 50)));
    } else if (rng.chance(10)) {
      out.put("> ", 2);
      out.put(line, make_text(rng, line, rng.between(33, 55)));
    } else {
      out.put(line, make_text(rng, line, rng.between(36, 62)));
    }
    end_line(rng, out);
  }
  out.put("", 1);
}

// Runs of 20,000 short messages, each run followed by a message of 1 to 64
// KiB of short lines, so that the short messages fill the 1 MiB buffers of
// the passes at a different place each time.
void put_short_block(random_bytes& rng, folder_writer& out, uint32_t number) {
  for (uint32_t i = 0; i < 20000 && out.left > 0; ++i) put_short_message(rng, out, number + i);
  put_record_header(rng, out, number);
  char line[LINE_MAX];
  for (size_t left = rng.between(1024, 64 * 1024); left > 0 && out.left > 0;) {
    size_t n = make_text(rng, line, rng.between(30, 56));
    if (n > left) n = left;
    out.put(line, n);
    out.put("", 1);
    left -= n;
  }
}

// Text bytes that never hold a NUL, a CR, an LF or a record marker.
void put_plain_bytes(random_bytes& rng, folder_writer& out, size_t count) {
  char block[256];
  while (count > 0) {
    size_t n = count < sizeof block ? count : sizeof block;
    for (size_t i = 0; i < n; ++i) block[i] = static_cast<char>('a' + rng.next() % 26);
    out.put(block, n);
    count -= n;
  }
}

// One record whose text is a single line without a line end.
void put_long_line(random_bytes& rng, folder_writer& out) {
  put_record_header(rng, out, 1);
  while (out.left > 0) put_plain_bytes(rng, out, MIB);
}

// Text with a lone CR or a lone LF every 4 to 12 bytes, and a NUL line end
// now and then.
void put_lone_breaks(random_bytes& rng, folder_writer& out, uint32_t number) {
  put_record_header(rng, out, number);
  for (int i = 0; i < 400; ++i) {
    put_plain_bytes(rng, out, rng.between(3, 11));
    out.put(rng.chance(50) ? "\r" : "\n", 1);
    if (rng.chance(10)) out.put("", 1);
  }
  out.put("", 1);
}

// Every line of every message begins "From ".
void put_from_lines(random_bytes& rng, folder_writer& out, uint32_t number) {
  put_record_header(rng, out, number);
  char line[LINE_MAX];
  for (size_t i = rng.between(5, 60); i > 0; --i) {
    out.put("From ", 5);
    out.put(line, make_text(rng, line, rng.between(20, 76)));
    out.put("", 1);
  }
}

// Uniformly random bytes after the folder header.
void put_random_bytes(random_bytes& rng, folder_writer& out) {
  while (out.left > 0) {
    uint64_t word = rng.next();
    out.put(&word, sizeof word);
  }
}

// Records of a few lines, each followed by 64 KiB of NULs.
void put_nul_run(random_bytes& rng, folder_writer& out, uint32_t number) {
  static const unsigned char NULS[64 * 1024] = {};
  put_record_header(rng, out, number);
  char line[LINE_MAX];
  for (int i = 0; i < 8; ++i) {
    out.put(line, make_text(rng, line, rng.between(20, 76)));
    out.put("", 1);
  }
  out.put(NULS, sizeof NULS);
}

enum class shape {
  mail,
  short_lines,
  short_messages,
  short_blocks,
  long_line,
  lone_breaks,
  from_lines,
  random,
  nul_runs
};

struct shape_name {
  const char* name;
  shape value;
};
const shape_name SHAPES[] = {
    {"mail", shape::mail},
    {"short-lines", shape::short_lines},
    {"short", shape::short_messages},
    {"short-blocks", shape::short_blocks},
    {"long-line", shape::long_line},
    {"lone-breaks", shape::lone_breaks},
    {"from-lines", shape::from_lines},
    {"random", shape::random},
    {"nul-runs", shape::nul_runs},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s PATH SIZE [SEED [SHAPE]]\n", argv[0]);
    return 2;
  }
  char* unit = nullptr;
  uint64_t size = std::strtoull(argv[2], &unit, 10);
  if (*unit == 'K') size *= 1024;
  if (*unit == 'M') size *= MIB;
  uint64_t seed = argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 1;
  shape kind = shape::mail;
  if (argc == 5) {
    const shape_name* found = nullptr;
    for (const shape_name& s : SHAPES) {
      if (std::strcmp(s.name, argv[4]) == 0) found = &s;
    }
    if (found == nullptr) {
      std::fprintf(stderr, "%s: unknown shape %s\n", argv[0], argv[4]);
      return 2;
    }
    kind = found->value;
  }
  FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  static folder_writer out;
  out.file = file;
  out.left = size;
  random_bytes rng{seed};

  unsigned char header[85] = {'J', 'M', 'F', '6'};
  std::memcpy(header + 4, "BENCH", 5);
  out.put(header, sizeof header);
  if (kind == shape::long_line) put_long_line(rng, out);
  if (kind == shape::random) put_random_bytes(rng, out);
  for (uint32_t number = 1; out.left > 0; ++number) {
    switch (kind) {
      case shape::mail:
        put_record(rng, out, number);
        break;
      case shape::short_lines:
        put_short_line_record(rng, out, number);
        break;
      case shape::short_messages:
        put_short_message(rng, out, number);
        break;
      case shape::short_blocks:
        put_short_block(rng, out, number);
        number += 20000;
        break;
      case shape::lone_breaks:
        put_lone_breaks(rng, out, number);
        break;
      case shape::from_lines:
        put_from_lines(rng, out, number);
        break;
      case shape::nul_runs:
        put_nul_run(rng, out, number);
        break;
      case shape::long_line:
      case shape::random:
        break;
    }
  }
  out.flush();
  if (std::fclose(file) != 0 || out.failed) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
