// The host services on DOS in real mode: files and the console through the
// INT 21h functions, and the lead-byte table DOS reports (function 63h).
// The program is a .COM: code, data, buffers and stack share one segment,
// so a pointer is the offset DOS wants in DS:DX, and ES equals DS.
#include <cstring>

#include "host/host.h"
#include "host/name_copies.h"

// The INT 23h handler in the start-up code: it calls tavro_dos_interrupted
// with the program's own segment registers.
extern "C" void tavro_dos_break();
extern "C" [[noreturn]] void tavro_dos_interrupted();

namespace tavro::host {
namespace {

constexpr uint16_t CONSOLE_HANDLE = 1;
// Function 44h/00h: bit 7 of DX is set for a character device; for a file
// bits 0-5 are its drive.
constexpr uint16_t DEVICE_FLAG = 0x0080;
constexpr uint16_t DRIVE_BITS = 0x003F;
// Function 43h/00h: bit 4 of CX is set for a directory.
constexpr uint16_t DIRECTORY_ATTRIBUTE = 0x0010;
// Reads and writes of more than this are split; a count must fit 16 bits.
constexpr size_t IO_CHUNK_MAX = 0x8000;

// The buffers and the stack fill most of the 64 KiB segment; 14 KiB to
// read into, 14 KiB to write from and 3 KiB for the text between the
// passes leave room for the code and at least 8 KiB of stack (the linker
// script checks it).
constexpr size_t STREAM_BUFFER_SIZE = 14 * 1024;
constexpr size_t TEXT_BUFFER_SIZE = 3 * 1024;
unsigned char g_input_buffer[STREAM_BUFFER_SIZE];
unsigned char g_output_buffer[STREAM_BUFFER_SIZE];
unsigned char g_text_buffer[TEXT_BUFFER_SIZE];

// Every file the program has open, and its full name when function 60h
// gave one. DOS has no links, so a file has one name: the full name of any
// path to it; names_file compares them. The driver has at most three files
// open at once (the folder, the work file and the new mailbox).
constexpr size_t TRUE_NAME_SIZE = 128;
constexpr size_t OPEN_FILES_MAX = 4;
struct open_file {
  bool used;
  bool named;
  uint16_t handle;
  char true_name[TRUE_NAME_SIZE];
};
open_file g_open_files[OPEN_FILES_MAX];

// What Ctrl-C or Ctrl-Break removes (empty: nothing).
char g_cleanup_paths[2][CLEANUP_PATH_MAX + 1];

// Standard output as start() found it. A file the console has open must
// never be deleted: its handle would go on writing into the clusters DOS
// freed, which the next new file takes, and its close would write the
// deleted directory entry back.
constexpr size_t FCB_NAME_SIZE = 11;
struct console_file {
  bool is_file;
  uint8_t drive;  // 0 for A:
  // Its name from DOS's system file table, in FCB form: 8 bytes of name,
  // 3 of extension, each padded with blanks. Where DOS keeps no such table
  // (DOSBox), the file is told by its drive and length instead.
  bool named;
  char name[FCB_NAME_SIZE];
};
console_file g_console;

struct dos_registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// Calls INT 21h with `r` and leaves there what DOS returned. True when DOS
// cleared the carry flag (success).
__attribute__((noinline)) bool call_dos(dos_registers& r) {
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
                 "+D"(r.di)
               :
               : "memory");
  return !carry;
}

uint16_t offset_of(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

uint16_t handle_of(file f) { return static_cast<uint16_t>(f.value); }

// Seeks (function 42h) by `distance` from `origin` (0 start, 1 current,
// 2 end); the new position goes to `*position`.
bool seek(file f, uint8_t origin, uint32_t distance, uint32_t* position) {
  dos_registers r;
  r.ax = static_cast<uint16_t>(0x4200 | origin);
  r.bx = handle_of(f);
  r.cx = static_cast<uint16_t>(distance >> 16);
  r.dx = static_cast<uint16_t>(distance);
  if (!call_dos(r)) return false;
  *position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
  return true;
}

// The full name of `path` (function 60h): drive, directory from the root
// and name, in upper case.
bool true_name(const char* path, char* out) {
  dos_registers r;
  r.ax = 0x6000;
  r.si = offset_of(path);
  r.di = offset_of(out);
  return call_dos(r);
}

open_file* open_file_of(uint16_t handle) {
  for (open_file& f : g_open_files) {
    if (f.used && f.handle == handle) return &f;
  }
  return nullptr;
}

// Notes a file just opened; without a free slot, names_file answers false
// for it and an interrupt leaves it to DOS to close.
void remember_file(uint16_t handle, const char* path) {
  for (open_file& f : g_open_files) {
    if (!f.used) {
      f.used = true;
      f.named = true_name(path, f.true_name);
      f.handle = handle;
      return;
    }
  }
}

bool is_device(uint16_t handle) {
  dos_registers r;
  r.ax = 0x4400;
  r.bx = handle;
  return !call_dos(r) || (r.dx & DEVICE_FLAG) != 0;
}

// Opens (3Dh) or creates (5Bh) `path` and keeps it only when it is a disk
// file.
bool open_disk_file(uint16_t function, const char* path, file* out) {
  dos_registers r;
  r.ax = function;
  r.dx = offset_of(path);
  if (!call_dos(r)) return false;
  if (is_device(r.ax)) {
    close_file(file{r.ax});
    return false;
  }
  remember_file(r.ax, path);
  out->value = r.ax;
  return true;
}

// Writes up to IO_CHUNK_MAX bytes (function 40h); the count DOS wrote.
// A count of 0 would cut the file at its position, so it is never asked for.
uint16_t write_chunk(uint16_t handle, const unsigned char* bytes, size_t size) {
  dos_registers r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = static_cast<uint16_t>(size);
  r.dx = offset_of(bytes);
  return call_dos(r) ? r.ax : 0;
}

bool write_all(uint16_t handle, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    size_t n = size < IO_CHUNK_MAX ? size : IO_CHUNK_MAX;
    if (write_chunk(handle, bytes, n) != n) return false;
    bytes += n;
    size -= n;
  }
  return true;
}

// Functions 63h and 52h give far pointers into DOS's own memory.
unsigned char far_byte(uint16_t segment, uint16_t offset) {
  unsigned char byte;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(byte)
               : "r"(segment), "r"(static_cast<uint32_t>(offset)));
  return byte;
}

uint16_t far_word(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(far_byte(segment, offset) |
                               far_byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// The system file table entry (DOS 3.1 and later) of the file behind
// `handle`, whose device information word (function 44h/00h) is `info`:
// the job file table (its far pointer at PSP:34h) gives the entry's index,
// and the tables are chained from the list of lists (function 52h). False
// where the entry is not that file's: DOSBox keeps no such tables, and
// answers the call that would read one for it (INT 2Fh AX=1216h) by
// stopping the emulator when the file is on a disk image.
bool file_table_entry(uint16_t handle, uint16_t info, uint16_t* segment, uint16_t* offset) {
  dos_registers r;
  r.ax = 0x3000;
  call_dos(r);
  uint8_t major = static_cast<uint8_t>(r.ax), minor = static_cast<uint8_t>(r.ax >> 8);
  if (major < 3 || (major == 3 && minor < 10)) return false;
  uint16_t entry_size = major == 3 ? 0x35 : 0x3B;
  uint16_t psp;
  asm("movw %%cs, %0" : "=r"(psp));
  if (handle >= far_word(psp, 0x32)) return false;
  unsigned index =
      far_byte(far_word(psp, 0x36), static_cast<uint16_t>(far_word(psp, 0x34) + handle));
  if (index == 0xFF) return false;
  uint16_t list, at;
  asm volatile(
      "pushw %%es\n\t"
      "movb $0x52, %%ah\n\t"
      "int $0x21\n\t"
      "movw %%es, %w0\n\t"
      "popw %%es"
      : "=r"(list), "=b"(at)
      :
      : "ax", "memory");
  uint16_t table_segment = far_word(list, static_cast<uint16_t>(at + 6));
  uint16_t table = far_word(list, static_cast<uint16_t>(at + 4));
  // A table: the far pointer to the next (offset FFFFh after the last), the
  // count of its entries, the entries.
  for (int tables = 0; tables < 16 && table != 0xFFFF; ++tables) {
    uint16_t count = far_word(table_segment, static_cast<uint16_t>(table + 4));
    if (index < count) {
      uint16_t entry = static_cast<uint16_t>(table + 6 + index * entry_size);
      // Its count of handles, the low byte of its device information word
      // (the drive, whether it was written) and its position must be those
      // of the handle.
      uint32_t position;
      if (far_word(table_segment, entry) == 0 ||
          far_byte(table_segment, static_cast<uint16_t>(entry + 5)) != (info & 0xFF) ||
          !seek(file{handle}, 1, 0, &position) ||
          (far_word(table_segment, static_cast<uint16_t>(entry + 0x15)) |
           static_cast<uint32_t>(far_word(table_segment, static_cast<uint16_t>(entry + 0x17)))
               << 16) != position) {
        return false;
      }
      *segment = table_segment;
      *offset = entry;
      return true;
    }
    index -= count;
    uint16_t next = far_word(table_segment, table);
    table_segment = far_word(table_segment, static_cast<uint16_t>(table + 2));
    table = next;
  }
  return false;
}

// The last part of the full name `full` in FCB form.
void fcb_name_of(const char* full, char* out) {
  // A suffix of `full`, so NUL-terminated.
  const char* name = last_part(full).data();
  std::memset(out, ' ', FCB_NAME_SIZE);
  size_t at = 0, end = 8;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '.' && end == 8) {
      at = 8;
      end = FCB_NAME_SIZE;
    } else if (at < end) {
      out[at++] = *p;
    }
  }
}

// Whether `path` names the file the console has open (or, where DOS does
// not tell which file that is, a file on its drive as long as it is now).
bool console_holds(const char* path) {
  char full[TRUE_NAME_SIZE];
  if (!g_console.is_file || !true_name(path, full)) return false;
  if (full[1] == ':' && static_cast<uint8_t>(full[0] - 'A') != g_console.drive) return false;
  if (g_console.named) {
    char name[FCB_NAME_SIZE];
    fcb_name_of(full, name);
    return std::memcmp(name, g_console.name, FCB_NAME_SIZE) == 0;
  }
  // The console's length first, committed (function 68h) so that its
  // directory entry, which the other handle reads, has it: DOS updates the
  // entry only then, and DOSBox writes what its handle holds back to a
  // directory drive only when it is moved.
  flush_file(file{CONSOLE_HANDLE});
  uint64_t console_length = file_size(file{CONSOLE_HANDLE});
  dos_registers r;
  r.ax = 0x3D00;
  r.dx = offset_of(path);
  if (!call_dos(r)) return false;
  bool same_length = file_size(file{r.ax}) == console_length;
  dos_registers closing;
  closing.ax = 0x3E00;
  closing.bx = r.ax;
  call_dos(closing);
  return same_length;
}

}  // namespace

void start() {
  // Ctrl-C and Ctrl-Break reach the program as INT 23h, which DOS restores
  // when the program ends.
  dos_registers r;
  r.ax = 0x2523;
  r.dx = offset_of(reinterpret_cast<const void*>(&tavro_dos_break));
  call_dos(r);
  dos_registers info;
  info.ax = 0x4400;
  info.bx = CONSOLE_HANDLE;
  if (!call_dos(info) || (info.dx & DEVICE_FLAG) != 0) return;
  g_console.is_file = true;
  g_console.drive = static_cast<uint8_t>(info.dx & DRIVE_BITS);
  uint16_t segment, offset;
  if (!file_table_entry(CONSOLE_HANDLE, info.dx, &segment, &offset)) return;
  for (size_t i = 0; i < FCB_NAME_SIZE; ++i) {
    g_console.name[i] =
        static_cast<char>(far_byte(segment, static_cast<uint16_t>(offset + 0x20 + i)));
  }
  g_console.named = g_console.name[0] != ' ' && g_console.name[0] != '\0';
}

size_t lead_byte_table(lead_byte_range* out, size_t max) {
  // A DOS without the table may return without touching DS:SI, which then
  // point at an empty table of our own.
  static const unsigned char NO_TABLE[2] = {0, 0};
  uint16_t ax = 0x6300, segment, offset = offset_of(NO_TABLE);
  bool carry;
  // DOS returns the table's address in DS:SI; DS is ours again right after.
  asm volatile(
      "pushw %%ds\n\t"
      "int $0x21\n\t"
      "movw %%ds, %w2\n\t"
      "popw %%ds"
      : "=@ccc"(carry), "+a"(ax), "=r"(segment), "+S"(offset)
      :
      : "memory");
  // Others set the carry flag or return AL = FFh.
  if (carry || (ax & 0xFF) == 0xFF) return 0;
  size_t count = 0;
  while (count < max) {
    unsigned char first = far_byte(segment, static_cast<uint16_t>(offset + 2 * count));
    unsigned char last = far_byte(segment, static_cast<uint16_t>(offset + 2 * count + 1));
    if (first == 0 && last == 0) break;
    out[count++] = lead_byte_range{first, last};
  }
  return count;
}

char directory_separator() { return '\\'; }

stream_buffers job_buffers() {
  // A buffer this small is better written whole each time.
  return stream_buffers{g_input_buffer, STREAM_BUFFER_SIZE, g_output_buffer, STREAM_BUFFER_SIZE, 1,
                        g_text_buffer,  TEXT_BUFFER_SIZE};
}

bool open_for_reading(const char* path, file* out) { return open_disk_file(0x3D00, path, out); }

// DOS files have no permission bits.
permissions permissions_of(file) { return permissions{}; }

bool create_new_file(const char* path, permissions, file* out) {
  return open_disk_file(0x5B00, path, out);
}

bool rewind_file(file f) {
  uint32_t position;
  return seek(f, 0, 0, &position);
}

uint64_t file_size(file f) {
  uint32_t position, end, restored;
  if (!seek(f, 1, 0, &position)) return 0;
  bool known = seek(f, 2, 0, &end);
  if (!seek(f, 0, position, &restored) || !known) return 0;
  return end;
}

int64_t read_file(file f, unsigned char* buffer, size_t capacity) {
  dos_registers r;
  r.ax = 0x3F00;
  r.bx = handle_of(f);
  r.cx = static_cast<uint16_t>(capacity < IO_CHUNK_MAX ? capacity : IO_CHUNK_MAX);
  r.dx = offset_of(buffer);
  if (!call_dos(r)) return -1;
  return r.ax;
}

bool write_file(file f, const unsigned char* bytes, size_t size) {
  return write_all(handle_of(f), bytes, size);
}

bool flush_file(file f) {
  // Function 68h (commit): the buffers of the file go to the disk, and its
  // directory entry, length included, is brought up to date.
  dos_registers r;
  r.ax = 0x6800;
  r.bx = handle_of(f);
  return call_dos(r);
}

bool close_file(file f) {
  open_file* open = open_file_of(handle_of(f));
  if (open != nullptr) open->used = false;
  dos_registers r;
  r.ax = 0x3E00;
  r.bx = handle_of(f);
  return call_dos(r);
}

bool remove_file(const char* path) {
  if (console_holds(path)) return false;
  dos_registers r;
  r.ax = 0x4100;
  r.dx = offset_of(path);
  return call_dos(r);
}

void remove_on_interrupt(const char* path, const char* also) {
  put_cleanup_path(path, g_cleanup_paths[0]);
  put_cleanup_path(also, g_cleanup_paths[1]);
}

bool names_file(const char* path, file f) {
  const open_file* open = open_file_of(handle_of(f));
  char name[TRUE_NAME_SIZE];
  if (open == nullptr || !open->named || !true_name(path, name) ||
      std::strcmp(name, open->true_name) != 0) {
    return false;
  }
  // The name must still be there: the file may have been deleted or
  // renamed since it was opened.
  dos_registers r;
  r.ax = 0x4300;
  r.dx = offset_of(path);
  return call_dos(r) && (r.cx & DIRECTORY_ATTRIBUTE) == 0;
}

bool names_directory(const char* path) {
  dos_registers r;
  r.ax = 0x4300;
  r.dx = offset_of(path);
  return call_dos(r) && (r.cx & DIRECTORY_ATTRIBUTE) != 0;
}

bool name_exists(const char* path) {
  dos_registers r;
  r.ax = 0x4300;
  r.dx = offset_of(path);
  return call_dos(r);
}

void name_as_opened(const char* name, char* out) {
  // The full name (function 60h) is in the 8.3 form DOS opens; its last
  // part is the name.
  char full[TRUE_NAME_SIZE];
  const char* opened = name;
  if (true_name(name, full)) opened = last_part(full).data();
  put_opened_name(opened, out);
}

bool replace_file(const char* from, const char* to) {
  // DOS renames only to a name that is free; a file the console has open
  // stays, and so the rename fails.
  remove_file(to);
  dos_registers r;
  r.ax = 0x5600;
  r.dx = offset_of(from);
  r.di = offset_of(to);
  return call_dos(r);
}

bool console_is_a_file() { return g_console.is_file; }

bool console_writes_into(file f) {
  const open_file* open = open_file_of(handle_of(f));
  return open != nullptr && open->named && console_holds(open->true_name);
}

namespace {
bool g_console_silenced = false;
}  // namespace

void silence_console() { g_console_silenced = true; }

void show_message(std::string_view before, std::string_view argument, std::string_view after) {
  if (g_console_silenced) return;
  console_line line;
  compose_console_line(before, argument, after, "\r\n", &line);
  write_all(CONSOLE_HANDLE, reinterpret_cast<const unsigned char*>(line.bytes), line.size);
}

}  // namespace tavro::host

extern "C" void tavro_dos_interrupted() {
  using namespace tavro::host;
  // A file is closed before it is removed: DOS would write the directory
  // entry of a removed file back when it closed it at the end.
  for (open_file& f : g_open_files) {
    if (f.used) close_file(file{f.handle});
  }
  for (const char* path : g_cleanup_paths) {
    if (path[0] != '\0') remove_file(path);
  }
  for (;;) asm volatile("movw $0x4C00, %%ax\n\tint $0x21" : : : "ax");
}
