// The host services on Windows: file handles opened with the argument's
// ANSI bytes, the ANSI code page's lead-byte table, and a console that is
// written in UTF-16 so that the Japanese texts read right in any code page.
#include <windows.h>

#include <cstring>

#include "host/charset_host.h"
#include "host/host.h"
#include "host/name_copies.h"

namespace tavro::host {
namespace {

// The code page the fixed message texts are written in (Shift_JIS).
constexpr UINT MESSAGE_CODE_PAGE = 932;
constexpr std::string_view LINE_BREAK = "\r\n";
// Larger reads and writes are split so that each count fits a DWORD.
constexpr size_t IO_CHUNK_MAX = 1u << 30;

// Every share mode, so that the job's own names can be checked, replaced
// and removed while a file is open.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE g_output = INVALID_HANDLE_VALUE;
bool g_output_is_console = false;
// Whether standard input and standard output had no handle at start.
bool g_input_closed = false;
bool g_output_closed = false;

bool is_no_handle(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

HANDLE handle_of(file f) { return reinterpret_cast<HANDLE>(f.value); }

// Appends `bytes` of `code_page` to chars[*used] on, as UTF-16, within
// `capacity` characters in all. False when they cannot be converted.
bool append_wide(wchar_t* chars, size_t capacity, size_t* used, UINT code_page,
                 std::string_view bytes) {
  if (bytes.empty()) return true;
  int room = static_cast<int>(capacity - *used);
  // A room of 0 would ask for the needed size instead of converting.
  int n = room == 0 ? 0
                    : MultiByteToWideChar(code_page, 0, bytes.data(),
                                          static_cast<int>(bytes.size()), chars + *used, room);
  if (n <= 0) return false;
  *used += static_cast<size_t>(n);
  return true;
}

// Writes the line to the console as UTF-16: the fixed texts from the
// message code page, the argument from the ANSI one. False only when it
// could not be converted whole, so that the caller writes the bytes instead;
// a failed console write counts as done, as console errors are ignored.
bool show_on_console(const console_line& line) {
  // No byte becomes more than one UTF-16 character.
  wchar_t chars[sizeof line.bytes];
  size_t used = 0;
  std::string_view bytes(line.bytes, line.size);
  size_t start = line.argument_start;
  size_t end = line.argument_end;
  if (!append_wide(chars, sizeof line.bytes, &used, MESSAGE_CODE_PAGE, bytes.substr(0, start)) ||
      !append_wide(chars, sizeof line.bytes, &used, CP_ACP, bytes.substr(start, end - start)) ||
      !append_wide(chars, sizeof line.bytes, &used, MESSAGE_CODE_PAGE, bytes.substr(end))) {
    return false;
  }
  const wchar_t* next = chars;
  size_t left = used;
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(g_output, next, static_cast<DWORD>(left), &written, nullptr) ||
        written == 0) {
      return true;
    }
    next += written;
    left -= written;
  }
  return true;
}

bool write_all(HANDLE handle, const void* bytes, size_t size) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(size < IO_CHUNK_MAX ? size : IO_CHUNK_MAX);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

}  // namespace

void start() {
  // Windows never hands a closed standard handle's number to a file the
  // program opens, and a broken pipe is only a failed write: only which
  // standard handles are missing and the console are to be looked at.
  g_input_closed = is_no_handle(GetStdHandle(STD_INPUT_HANDLE));
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  g_output_closed = is_no_handle(output);
  if (g_output_closed) return;
  g_output = output;
  DWORD mode = 0;
  g_output_is_console = GetConsoleMode(output, &mode) != 0;
}

size_t lead_byte_table(lead_byte_range* out, size_t max) {
  CPINFO info;
  if (!GetCPInfo(CP_ACP, &info)) return 0;
  size_t count = 0;
  for (size_t i = 0; i + 1 < MAX_LEADBYTES && count < max; i += 2) {
    if (info.LeadByte[i] == 0 && info.LeadByte[i + 1] == 0) break;
    out[count++] = lead_byte_range{info.LeadByte[i], info.LeadByte[i + 1]};
  }
  return count;
}

bool open_for_reading(const char* path, file* out) {
  HANDLE handle = CreateFileA(path, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // CON, NUL, AUX, COM1, pipes: only a file on a disk is read.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return false;
  }
  out->value = reinterpret_cast<intptr_t>(handle);
  return true;
}

char directory_separator() { return '\\'; }

// Windows files have no permission bits of their own to copy.
permissions permissions_of(file) { return permissions{}; }

bool create_new_file(const char* path, permissions, file* out) {
  // CREATE_NEW fails on any existing name, a link included.
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  out->value = reinterpret_cast<intptr_t>(handle);
  return true;
}

bool rewind_file(file f) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  return SetFilePointerEx(handle_of(f), start, nullptr, FILE_BEGIN) != 0;
}

uint64_t file_size(file f) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_of(f), &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

int64_t read_file(file f, unsigned char* buffer, size_t capacity) {
  DWORD chunk = static_cast<DWORD>(capacity < IO_CHUNK_MAX ? capacity : IO_CHUNK_MAX);
  DWORD got = 0;
  if (!ReadFile(handle_of(f), buffer, chunk, &got, nullptr)) {
    // A pipe whose writer has closed it has come to its end.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return got;
}

bool write_file(file f, const unsigned char* bytes, size_t size) {
  return write_all(handle_of(f), bytes, size);
}

bool flush_file(file f) { return FlushFileBuffers(handle_of(f)) != 0; }

bool close_file(file f) { return CloseHandle(handle_of(f)) != 0; }

bool remove_file(const char* path) {
  // wine's DeleteFileA, and a handle of the name marked for deletion, delete
  // what a symbolic link of the Linux side points to, and renaming the name
  // moves that file. So a new empty file of our own takes the name
  // (replacing a link, never following it) and is deleted through its
  // handle: only the name goes, whatever it named.
  char full[MAX_PATH + 1];
  char* file_part = nullptr;
  DWORD length = GetFullPathNameA(path, sizeof full, full, &file_part);
  if (length == 0 || length >= sizeof full || file_part == nullptr) return false;
  // The new file's name, in the same directory: "~tavro" and a number.
  char own[MAX_PATH + 1];
  size_t directory_length = static_cast<size_t>(file_part - full);
  constexpr std::string_view OWN_PREFIX = "~tavro";
  constexpr size_t OWN_NAME_MAX = OWN_PREFIX.size() + 8 + 4 + 1;
  if (directory_length + OWN_NAME_MAX > MAX_PATH) return false;
  std::memcpy(own, full, directory_length);
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD number = GetCurrentProcessId() * 16;
  for (int tries = 0; tries < 16 && handle == INVALID_HANDLE_VALUE; ++tries, ++number) {
    char* p = own + directory_length;
    std::memcpy(p, OWN_PREFIX.data(), OWN_PREFIX.size());
    p += OWN_PREFIX.size();
    for (int shift = 28; shift >= 0; shift -= 4) *p++ = "0123456789abcdef"[(number >> shift) & 15];
    std::memcpy(p, ".tmp", 5);
    handle =
        CreateFileA(own, DELETE, SHARE_ALL, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Renamed within its directory over the name, then deleted. A name that
  // named nothing ends the same way: wine cannot tell it from a link to
  // nothing, which it shows to no other call.
  union {
    FILE_RENAME_INFO info;
    unsigned char bytes[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(WCHAR)];
  } target = {};
  target.info.ReplaceIfExists = TRUE;
  int chars = MultiByteToWideChar(CP_ACP, 0, file_part, -1, target.info.FileName, MAX_PATH);
  target.info.FileNameLength = chars > 1 ? static_cast<DWORD>((chars - 1) * sizeof(WCHAR)) : 0;
  bool renamed =
      chars > 1 && SetFileInformationByHandle(handle, FileRenameInfo, &target, sizeof target);
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  bool deleted =
      SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(handle);
  return renamed && deleted;
}

// A console window's Ctrl-C ends the program at once; the files it leaves
// are replaced by the next run.
void remove_on_interrupt(const char*, const char*) {}

bool names_file(const char* path, file f) {
  // Opened for no access at all, which any file allows, only to be told
  // which file it is: the same volume and file index are the same file.
  HANDLE named =
      CreateFileA(path, 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = GetFileInformationByHandle(named, &a) &&
              GetFileInformationByHandle(handle_of(f), &b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
              a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

bool names_directory(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool name_exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void name_as_opened(const char* name, char* out) {
  // After a colon comes the name of a stream of the file before it.
  if (std::strchr(name, ':') != nullptr) {
    out[0] = '\0';
    return;
  }
  // The system's own rules make the full path: trailing dots and spaces go.
  char full[OPENED_NAME_MAX + 1];
  char* last = nullptr;
  DWORD n = GetFullPathNameA(name, sizeof full, full, &last);
  put_opened_name(n > 0 && n < sizeof full && last != nullptr ? last : name, out);
}

bool replace_file(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void show_message(std::string_view before, std::string_view argument, std::string_view after) {
  if (g_output == INVALID_HANDLE_VALUE) return;
  console_line line;
  compose_console_line(before, argument, after, LINE_BREAK, &line);
  // A console window would take a name's ESC or CR for its own controls.
  if (g_output_is_console) mark_control_bytes(&line);
  if (g_output_is_console && show_on_console(line)) return;
  write_all(g_output, line.bytes, line.size);
}

bool console_is_a_file() {
  return g_output != INVALID_HANDLE_VALUE && GetFileType(g_output) == FILE_TYPE_DISK;
}

bool console_writes_into(file f) {
  if (!console_is_a_file()) return false;
  BY_HANDLE_FILE_INFORMATION console;
  if (GetFileInformationByHandle(g_output, &console)) {
    return is_same_file(file{reinterpret_cast<intptr_t>(g_output)}, f);
  }
  // A file whose volume cannot be read (standard output redirected by a
  // Unix shell, under wine) is told from `f` by its index alone; one whose
  // index cannot be read either may be `f` itself, and is taken to be it.
  FILE_ID_INFO console_id, folder_id;
  if (!GetFileInformationByHandleEx(g_output, FileIdInfo, &console_id, sizeof console_id) ||
      !GetFileInformationByHandleEx(handle_of(f), FileIdInfo, &folder_id, sizeof folder_id)) {
    return true;
  }
  return std::memcmp(&console_id.FileId, &folder_id.FileId, sizeof console_id.FileId) == 0;
}

void silence_console() { g_output = INVALID_HANDLE_VALUE; }

void show_messages_on_error_output() {
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  g_output = errors == nullptr ? INVALID_HANDLE_VALUE : errors;
  DWORD mode = 0;
  g_output_is_console = g_output != INVALID_HANDLE_VALUE && GetConsoleMode(g_output, &mode) != 0;
}

bool closed_at_start(standard_stream stream) {
  return stream == standard_stream::input ? g_input_closed : g_output_closed;
}

bool standard_input_file(file* out, uint64_t* start) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK) {
    return false;
  }
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(input, zero, &at, FILE_CURRENT) || at.QuadPart < 0) return false;
  out->value = reinterpret_cast<intptr_t>(input);
  *start = static_cast<uint64_t>(at.QuadPart);
  return true;
}

int64_t read_file_at(file f, uint64_t offset, unsigned char* buffer, size_t capacity) {
  // On a handle opened without overlapped I/O, the offset in OVERLAPPED
  // makes this one read positional.
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD chunk = static_cast<DWORD>(capacity < IO_CHUNK_MAX ? capacity : IO_CHUNK_MAX);
  DWORD got = 0;
  if (!ReadFile(handle_of(f), buffer, chunk, &got, &where)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

file standard_output() { return file{reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))}; }

bool is_same_file(file a, file b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return GetFileInformationByHandle(handle_of(a), &first) &&
         GetFileInformationByHandle(handle_of(b), &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

file standard_input() { return file{reinterpret_cast<intptr_t>(GetStdHandle(STD_INPUT_HANDLE))}; }

bool create_temporary_file(file* out) {
  char directory[MAX_PATH + 1];
  char path[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof directory, directory);
  if (length == 0 || length > MAX_PATH || GetTempFileNameA(directory, "tvc", 0, path) == 0) {
    return false;
  }
  // GetTempFileNameA made the file; it goes when this handle is closed.
  HANDLE handle =
      CreateFileA(path, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr, TRUNCATE_EXISTING,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileA(path);
    return false;
  }
  out->value = reinterpret_cast<intptr_t>(handle);
  return true;
}

}  // namespace tavro::host
