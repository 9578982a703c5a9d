// The host services on POSIX systems: file descriptors, the locale's
// character set for the lead-byte table and the console, and iconv to show
// the Shift_JIS message texts in that set.
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "host/host.h"
#include "path/code_set.h"

namespace tavro::host {
namespace {

constexpr int CONSOLE_FD = 1;

bool g_console_is_shift_jis = true;
iconv_t g_to_console = reinterpret_cast<iconv_t>(-1);

const char* locale_code_set() {
  const char* name = nl_langinfo(CODESET);
  return name ? name : "";
}

void keep_standard_streams_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int null_fd = open("/dev/null", O_RDWR);
      // open() takes the lowest free descriptor, which is `fd` itself.
      if (null_fd >= 0 && null_fd != fd) close(null_fd);
    }
  }
}

bool clear_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

// Converts Shift_JIS `text` into the console's set, appending to `out`.
// False when any byte cannot be converted exactly or the room runs out.
bool convert_for_console(std::string_view text, char* out, size_t capacity, size_t* used) {
  char* in_ptr = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out_ptr = out + *used;
  size_t out_left = capacity - *used;
  iconv(g_to_console, nullptr, nullptr, nullptr, nullptr);
  if (iconv(g_to_console, &in_ptr, &in_left, &out_ptr, &out_left) != 0) return false;
  if (iconv(g_to_console, nullptr, nullptr, &out_ptr, &out_left) != 0) return false;
  *used = capacity - out_left;
  return true;
}

void write_console(const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(CONSOLE_FD, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void append_bytes(std::string_view text, char* out, size_t capacity, size_t* used) {
  size_t n = text.size() < capacity - *used ? text.size() : capacity - *used;
  if (n == 0) return;  // an empty view may hold a null pointer, which memcpy must not get
  std::memcpy(out + *used, text.data(), n);
  *used += n;
}

}  // namespace

void start() {
  keep_standard_streams_open();
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit then makes a write fail, like a full disk, instead of
  // killing the process in the middle of a job.
  signal(SIGXFSZ, SIG_IGN);
  setlocale(LC_ALL, "");
  const char* code_set = locale_code_set();
  g_console_is_shift_jis = is_shift_jis_code_set(code_set);
  if (!g_console_is_shift_jis) g_to_console = iconv_open(code_set, "SHIFT_JIS");
}

size_t lead_byte_table(lead_byte_range* out, size_t max) {
  if (!is_shift_jis_code_set(locale_code_set())) return 0;
  size_t count = std::size(SHIFT_JIS_LEAD_BYTES) < max ? std::size(SHIFT_JIS_LEAD_BYTES) : max;
  for (size_t i = 0; i < count; ++i) out[i] = SHIFT_JIS_LEAD_BYTES[i];
  return count;
}

bool open_for_reading(const char* path, file* out) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !clear_nonblocking(fd)) {
    close(fd);
    return false;
  }
  out->value = fd;
  return true;
}

char directory_separator() { return '/'; }

bool create_new_file(const char* path, file* out) {
  // O_EXCL fails on any existing name, a symlink included, so nothing that
  // is already there is ever opened or truncated.
  int fd =
      open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (!clear_nonblocking(fd)) {
    close(fd);
    unlink(path);
    return false;
  }
  out->value = fd;
  return true;
}

bool rewind_file(file f) { return lseek(static_cast<int>(f.value), 0, SEEK_SET) == 0; }

uint64_t file_size(file f) {
  struct stat info;
  if (fstat(static_cast<int>(f.value), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<uint64_t>(info.st_size);
}

#if defined(__linux__)

void reserve_space(file* f, uint64_t size) {
  if (size == 0) return;
  // Even a failed call may have set some space aside, so it is always given
  // back at close.
  fallocate(static_cast<int>(f->value), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  f->space_reserved = true;
}

#else

void reserve_space(file*, uint64_t) {}

#endif

int64_t read_file(file f, unsigned char* buffer, size_t capacity) {
  while (true) {
    ssize_t n = read(static_cast<int>(f.value), buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool write_file(file f, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(static_cast<int>(f.value), bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool close_file(file f) {
  int fd = static_cast<int>(f.value);
  if (f.space_reserved) {
    // Cut the file at its own length, which gives back what was set aside
    // beyond it. A device or FIFO has nothing to give back.
    off_t written = lseek(fd, 0, SEEK_CUR);
    if (written >= 0) (void)ftruncate(fd, written);
  }
  // On Linux the descriptor is released even when close() fails with EINTR.
  return close(fd) == 0;
}

bool remove_file(const char* path) { return unlink(path) == 0; }

bool names_file(const char* path, file f) {
  struct stat named, open_file;
  if (stat(path, &named) != 0 || fstat(static_cast<int>(f.value), &open_file) != 0) return false;
  return named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

bool names_directory(const char* path) {
  // A link is not followed: a link named like the mailbox is replaced.
  struct stat info;
  return lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool replace_file(const char* from, const char* to) { return rename(from, to) == 0; }

void show_message(std::string_view before, std::string_view argument, std::string_view after) {
  char line[CONSOLE_LINE_MAX];
  size_t used = 0;
  bool converted = !g_console_is_shift_jis && g_to_console != reinterpret_cast<iconv_t>(-1);
  if (converted) {
    converted = convert_for_console(before, line, sizeof line, &used);
    if (converted) append_bytes(argument, line, sizeof line, &used);
    converted = converted && convert_for_console(after, line, sizeof line, &used);
  }
  if (!converted) {
    used = 0;
    append_bytes(before, line, sizeof line, &used);
    append_bytes(argument, line, sizeof line, &used);
    append_bytes(after, line, sizeof line, &used);
  }
  append_bytes("\n", line, sizeof line, &used);
  write_console(line, used);
}

}  // namespace tavro::host
