// HOSTCHK.COM: runs the DOS host's file services on a DOSBox drive and shows
// one line per check, "ok NAME" or "FAIL NAME", then the lead-byte table as
// DOS reports it. run_tests.py prepares the drive and compares the lines.
#include <cstring>

#include "host/host.h"

namespace tavro::host {
namespace {

const unsigned char TEXT[] = "hello world";
// The terminating NUL is left out, so the size is the 11 bytes of "hello world".
constexpr size_t TEXT_SIZE = sizeof TEXT - 1;

// A failed check only shows its line and the run goes on, so later checks may meet the files an
// earlier failure left.
void check(const char* name, bool passed) { show_message(passed ? "ok " : "FAIL ", name, ""); }

bool write_text(const char* path) {
  file f;
  if (!create_new_file(path, permissions{}, &f)) return false;
  bool written = write_file(f, TEXT, TEXT_SIZE);
  // close_file stands first in the && so that the file is closed even when the write failed.
  return close_file(f) && written;
}

// Whether `path` holds exactly TEXT.
bool holds_text(const char* path) {
  file f;
  if (!open_for_reading(path, &f)) return false;
  // One byte more than TEXT: a file that has extra bytes reads as 12 instead of 11 and is told
  // apart from an exact copy.
  unsigned char bytes[TEXT_SIZE + 1];
  int64_t n = read_file(f, bytes, sizeof bytes);
  close_file(f);
  return n == static_cast<int64_t>(TEXT_SIZE) && std::memcmp(bytes, TEXT, TEXT_SIZE) == 0;
}

// Leaves NEW.TMP behind, holding TEXT; check_reading and check_names both work on that file.
void check_new_file() {
  file f;
  bool created = create_new_file("NEW.TMP", permissions{}, &f);
  check("create_new_file makes a file", created);
  if (!created) return;
  check("write_file", write_file(f, TEXT, TEXT_SIZE));
  check("flush_file", flush_file(f));
  check("file_size of a written file", file_size(f) == TEXT_SIZE);
  check("rewind_file", rewind_file(f));
  // A write of no bytes must not cut the file at its position.
  check("write_file of no bytes", write_file(f, TEXT, 0));
  unsigned char bytes[TEXT_SIZE + 1];
  int64_t n = read_file(f, bytes, sizeof bytes);
  check("read back after rewind_file",
        n == static_cast<int64_t>(TEXT_SIZE) && std::memcmp(bytes, TEXT, TEXT_SIZE) == 0);
  check("read_file at the end", read_file(f, bytes, sizeof bytes) == 0);
  check("close_file", close_file(f));
  file again;
  check("create_new_file refuses an existing file",
        !create_new_file("NEW.TMP", permissions{}, &again));
  check("create_new_file refuses a directory", !create_new_file("SUB", permissions{}, &again));
  check("create_new_file refuses a device", !create_new_file("NUL", permissions{}, &again));
  check("create_new_file refuses a device with an extension",
        !create_new_file("NUL.$$$", permissions{}, &again));
}

void check_reading() {
  file f;
  bool opened = open_for_reading("NEW.TMP", &f);
  check("open_for_reading", opened);
  if (!opened) return;
  unsigned char bytes[4];
  // Takes "hell", so the position is 4 when file_size is called. The next read must give "o wo",
  // the bytes from TEXT + 4; a file_size that moved to the end and stayed there would make that
  // read come back empty.
  read_file(f, bytes, sizeof bytes);
  check("file_size after a read", file_size(f) == TEXT_SIZE);
  int64_t n = read_file(f, bytes, sizeof bytes);
  check("file_size keeps the position", n == 4 && std::memcmp(bytes, TEXT + 4, 4) == 0);
  close_file(f);
  file other;
  check("open_for_reading refuses a missing file", !open_for_reading("MISSING.TMP", &other));
  check("open_for_reading refuses a directory", !open_for_reading("SUB", &other));
  check("open_for_reading refuses NUL", !open_for_reading("NUL", &other));
  check("open_for_reading refuses CON", !open_for_reading("CON", &other));
}

// The names as DOS opens them, one line: a name with a trailing dot, and
// with an extension longer than DOS keeps.
void show_opened_names() {
  char text[3 * (OPENED_NAME_MAX + 1)];
  size_t used = 0;
  for (const char* name : {"new.tmp", "A.MBX.", "A.MBXZ", "A.MBX ."}) {
    char opened[OPENED_NAME_MAX + 1];
    name_as_opened(name, opened);
    size_t n = std::strlen(opened);
    // The name and its bar must fit with a byte to spare; otherwise the line ends at the names
    // already copied instead of running past `text`.
    if (used + n + 1 >= sizeof text) break;
    std::memcpy(text + used, opened, n);
    used += n;
    // The bar marks where a name ends, so a trailing dot or blank kept in it would show.
    text[used++] = '|';
  }
  show_message("opened names: ", std::string_view(text, used), "");
}

void check_names() {
  check("names_directory of a directory", names_directory("SUB"));
  check("names_directory of a file", !names_directory("NEW.TMP"));
  check("names_directory of a missing name", !names_directory("MISSING"));
  check("name_exists of a file", name_exists("NEW.TMP"));
  check("name_exists of a directory", name_exists("SUB"));
  check("name_exists of a missing name", !name_exists("MISSING"));
  file f;
  bool opened = open_for_reading("NEW.TMP", &f);
  // With `opened` inside each condition, a failed open gives FAIL lines here instead of leaving
  // the lines out.
  check("names_file of the name it was opened under", opened && names_file("NEW.TMP", f));
  // This path means NEW.TMP only when the program runs in the root of drive C: and SUB exists
  // there.
  check("names_file of another path to it", opened && names_file("C:\\SUB\\..\\new.tmp", f));
  check("names_file of another file", opened && !names_file("OLD.TMP", f));
  check("names_file of a missing name", opened && !names_file("MISSING.TMP", f));
  if (opened) close_file(f);
  // OLD.TMP exists before the run, with other bytes.
  check("replace_file over an existing file", replace_file("NEW.TMP", "OLD.TMP"));
  check("replace_file leaves the new bytes", holds_text("OLD.TMP"));
  // holds_text is also false for a file that cannot be opened, which is how a missing name passes
  // here.
  check("replace_file takes the old name away", !holds_text("NEW.TMP"));
  // The && makes A.TMP before it is renamed. B.TMP stays on the drive afterwards.
  check("replace_file to a free name", write_text("A.TMP") && replace_file("A.TMP", "B.TMP"));
  check("replace_file of a missing file fails", !replace_file("MISSING.TMP", "C.TMP"));
  check("remove_file", remove_file("OLD.TMP") && !holds_text("OLD.TMP"));
  check("remove_file of a missing file fails", !remove_file("OLD.TMP"));
  check("directory_separator", directory_separator() == '\\');
  stream_buffers buffers = job_buffers();
  check("job_buffers", buffers.input_size >= 4096 && buffers.output_size >= buffers.write_unit &&
                           buffers.input != buffers.output);
}

void show_lead_bytes() {
  lead_byte_range ranges[LEAD_BYTE_RANGES_MAX];
  size_t count = lead_byte_table(ranges, LEAD_BYTE_RANGES_MAX);
  // Each range takes five characters, four hex digits and a blank: 0x81 to 0x9F would be shown as
  // "819F ". Six are reserved for each.
  char text[LEAD_BYTE_RANGES_MAX * 6 + 1];
  size_t used = 0;
  const char* digits = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    for (unsigned char byte : {ranges[i].first, ranges[i].last}) {
      text[used++] = digits[byte >> 4];
      text[used++] = digits[byte & 15];
    }
    text[used++] = ' ';
  }
  // The closing "end" shows that the list was finished, even when there are no ranges.
  show_message("lead bytes: ", std::string_view(text, used), "end");
}

// The C functions runtime_dos.c supplies, called through volatile pointers
// so that the compiler cannot work the results out itself.
void check_runtime() {
  void* (*volatile move)(void*, const void*, size_t) = std::memmove;
  void* (*volatile set)(void*, int, size_t) = std::memset;
  const void* (*volatile find)(const void*, int, size_t) = std::memchr;
  int (*volatile compare)(const void*, const void*, size_t) = std::memcmp;
  char up[] = "abcdefgh";
  // Source and destination overlap in both directions. Copying upwards from the first byte would
  // give "abababah" here, and copying the move below from its last byte would give "gfgfgfgh", so
  // memmove has to choose its direction.
  move(up + 2, up, 5);
  char down[] = "abcdefgh";
  move(down, down + 2, 5);
  check("memmove", std::string_view(up) == "ababcdeh" && std::string_view(down) == "cdefgfgh");
  char zeros[] = "abcdefgh";
  set(zeros + 1, 'z', 6);
  // The first and last letters must survive: six bytes are set, starting at the second.
  check("memset", std::string_view(zeros) == "azzzzzzh");
  const char* text = "abcabc";
  // The count bounds the search: 'c' is at index 2, so it is found within 6 bytes but not within
  // 2. The last search needs bytes compared as unsigned, since 0xE3 in a signed char is negative.
  check("memchr", find(text, 'c', 6) == text + 2 && find(text, 'c', 2) == nullptr &&
                      find(text, 'a', 0) == nullptr && find(text, 0xE3, 6) == nullptr &&
                      find("\xE3", 0xE3, 1) != nullptr);
  // 0xE0 must rank above 0x10, which fails if bytes are compared as signed. With a count of 2 the
  // differing third byte is not looked at.
  check("memcmp", compare("abc", "abd", 3) < 0 && compare("abd", "abc", 3) > 0 &&
                      compare("ab\xE0", "ab\x10", 3) > 0 && compare("abc", "abd", 2) == 0);
}

// Far memory, for a system file table of the kind DOS keeps.
unsigned char far_load(uint16_t segment, uint16_t offset) {
  unsigned char byte;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(byte)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return byte;
}

void far_store(uint16_t segment, uint16_t offset, unsigned char byte) {
  asm volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%2)"
               :
               : "r"(segment), "q"(byte), "r"(static_cast<uint32_t>(offset))
               : "memory");
}

uint16_t far_load_word(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(far_load(segment, offset) |
                               far_load(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void far_store_word(uint16_t segment, uint16_t offset, uint16_t word) {
  far_store(segment, offset, static_cast<unsigned char>(word));
  far_store(segment, static_cast<uint16_t>(offset + 1), static_cast<unsigned char>(word >> 8));
}

// INT 21h with AX and BX (CX = DX = 0); AX and DX as DOS left them.
void dos(uint16_t* ax, uint16_t bx, uint16_t* dx) {
  uint16_t cx = 0;
  *dx = 0;
  asm volatile("int $0x21" : "+a"(*ax), "+b"(bx), "+c"(cx), "+d"(*dx) : : "memory");
}

// Where DOS (3.1 and later) keeps the system file table entry of handle 1,
// which a real DOS fills in: the entry's index in the job file table (its
// far pointer at PSP:34h), the first table from the list of lists
// (function 52h). DOSBox keeps no entries there; this one gets the table
// one entry long enough to hold it.
void console_file_table_entry(uint16_t* segment, uint16_t* offset) {
  uint16_t ax = 0x3000, dx;
  dos(&ax, 0, &dx);
  uint16_t entry_size = (ax & 0xFF) >= 4 ? 0x3B : 0x35;
  uint16_t psp;
  asm("movw %%cs, %0" : "=r"(psp));
  uint8_t index =
      far_load(far_load_word(psp, 0x36), static_cast<uint16_t>(far_load_word(psp, 0x34) + 1));
  uint16_t list, at;
  asm volatile("pushw %%es\n\tmovb $0x52, %%ah\n\tint $0x21\n\tmovw %%es, %w0\n\tpopw %%es"
               : "=r"(list), "=b"(at)
               :
               : "ax", "memory");
  *segment = far_load_word(list, static_cast<uint16_t>(at + 6));
  uint16_t table = far_load_word(list, static_cast<uint16_t>(at + 4));
  far_store_word(*segment, table, 0xFFFF);
  if (far_load_word(*segment, static_cast<uint16_t>(table + 4)) <= index) {
    far_store_word(*segment, static_cast<uint16_t>(table + 4), static_cast<uint16_t>(index + 1));
  }
  *offset = static_cast<uint16_t>(table + 6 + index * entry_size);
}

// With the console's file (OUT.TXT) in the system file table, as on a real
// DOS, the host tells it by its name: it keeps OUT.TXT and removes a file
// that is only as long as it. Without the entry it goes by the length.
void check_console_by_file_table() {
  uint64_t length = file_size(file{1});
  file same;
  bool made = create_new_file("SAME.TMP", permissions{}, &same);
  unsigned char bytes[256];
  std::memset(bytes, 'x', sizeof bytes);
  for (uint64_t left = length; made && left > 0;) {
    size_t n = left < sizeof bytes ? static_cast<size_t>(left) : sizeof bytes;
    made = write_file(same, bytes, n);
    left -= n;
  }
  if (made) close_file(same);
  uint16_t segment, entry;
  console_file_table_entry(&segment, &entry);
  uint16_t ax = 0x4400, info;
  dos(&ax, 1, &info);
  ax = 0x4201;
  uint16_t position_high;
  dos(&ax, 1, &position_high);
  far_store_word(segment, entry, 1);
  far_store_word(segment, static_cast<uint16_t>(entry + 5), info);
  far_store_word(segment, static_cast<uint16_t>(entry + 0x15), ax);
  far_store_word(segment, static_cast<uint16_t>(entry + 0x17), position_high);
  for (int i = 0; i < 11; ++i) {
    far_store(segment, static_cast<uint16_t>(entry + 0x20 + i), "OUT     TXT"[i]);
  }
  start();
  bool kept = !remove_file("OUT.TXT");
  bool removed = made && remove_file("SAME.TMP");
  // Without the entry, SAME.TMP would have been taken for the console.
  far_store_word(segment, entry, 0);
  start();
  check("the console named by the file table is kept", kept);
  check("a file only as long as the console is not it", removed);
}

// Ctrl-C as DOS delivers it: INT 23h. The program ends there, having
// removed the file named last and kept the other.
void check_interrupt() {
  file keep, removed;
  // Both files are still open when the interrupt comes; nothing here closes them.
  if (!create_new_file("KEEP.TMP", permissions{}, &keep) || !write_file(keep, TEXT, TEXT_SIZE) ||
      !create_new_file("BREAK.TMP", permissions{}, &removed) ||
      !write_file(removed, TEXT, TEXT_SIZE)) {
    check("files for the interrupt", false);
    return;
  }
  remove_on_interrupt("KEEP.TMP");
  // This call must take the place of the one before it, not add to it: KEEP.TMP has to outlive the
  // interrupt.
  remove_on_interrupt("BREAK.TMP");
  // The "memory" clobber makes the compiler finish pending stores before the interrupt and assume
  // nothing about memory after it.
  asm volatile("int $0x23" : : : "memory");
  // Reached only if the interrupt returns, so this line appearing at all is the failure.
  check("the interrupt ends the program", false);
}

}  // namespace
}  // namespace tavro::host

extern "C" void tavro_dos_main() {
  tavro::host::start();
  tavro::host::check_new_file();
  tavro::host::check_reading();
  tavro::host::check_names();
  tavro::host::check_runtime();
  tavro::host::show_opened_names();
  tavro::host::show_lead_bytes();
  tavro::host::check_console_by_file_table();
  tavro::host::check_interrupt();
}
