// The host services on POSIX systems: file descriptors, the locale's
// character set for the lead-byte table and the console, and the conversion
// of the Shift_JIS message texts into the console's set (built in for UTF-8,
// iconv for the other sets, opened only when a text needs it). Files without
// a name and room set aside for them are Linux's; the other systems link
// fallback_unnamed.cpp and fallback_space.cpp for those calls.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/statfs.h>
#include <sys/statvfs.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/charset_host.h"
#include "host/console_text.h"
#include "host/host.h"
#include "host/io_sizes.h"
#include "host/name_copies.h"
#include "path/code_set.h"
#include "path/path.h"

namespace tavro::host {
namespace {

// Where messages go: standard output, or standard error for tavro-charset.
int g_console_fd = 1;

constexpr size_t CODE_SET_NAME_MAX = 64;
const iconv_t NO_ICONV = reinterpret_cast<iconv_t>(-1);

console_form g_console_form = console_form::shift_jis;
char g_console_code_set[CODE_SET_NAME_MAX] = "";
bool g_locale_set_tried = false;
iconv_t g_to_console = NO_ICONV;

const char* locale_code_set() {
  const char* name = nl_langinfo(CODESET);
  return name ? name : "";
}

// Which of the descriptors 0, 1 and 2 were closed at start.
bool g_closed_at_start[3] = {false, false, false};

// Takes each of the descriptors 0, 1 and 2 that is closed, so that no file
// the program opens gets one of them and console messages are written into
// it. /dev/null where it can be opened; else (a bare chroot or container)
// a directory, which no write can reach a file through.
void keep_standard_streams_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_closed_at_start[fd] = true;
    // open() takes the lowest free descriptor, which is `fd` itself.
    int taken = open("/dev/null", O_RDWR | O_NOCTTY);
    if (taken < 0) taken = open("/", O_RDONLY | O_DIRECTORY);
    if (taken < 0) taken = open(".", O_RDONLY | O_DIRECTORY);
    if (taken >= 0 && taken != fd) close(taken);
  }
}

// The files an interrupt removes, NUL-terminated; empty for none. Written
// only while `g_cleanup_armed` is 0, so the handler never sees half a name.
char g_cleanup_paths[2][CLEANUP_PATH_MAX + 1];
volatile sig_atomic_t g_cleanup_armed = 0;

void remove_and_end(int signal_number) {
  if (g_cleanup_armed) {
    for (const char* path : g_cleanup_paths) {
      if (path[0] != '\0') unlink(path);
    }
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// From a new file's creation until remove_on_interrupt names it, the
// interrupts wait: one that came in between would leave the file behind.
// The mask the program had before is kept and given back.
sigset_t g_mask_before_hold;
bool g_interrupts_held = false;

void hold_interrupts() {
  if (g_interrupts_held) return;
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal_number);
  g_interrupts_held = sigprocmask(SIG_BLOCK, &interrupts, &g_mask_before_hold) == 0;
}

void release_interrupts() {
  if (!g_interrupts_held) return;
  g_interrupts_held = false;
  sigprocmask(SIG_SETMASK, &g_mask_before_hold, nullptr);
}

// Interrupts remove the files named by remove_on_interrupt, then end the
// program as they would have. A signal ignored at start (SIGINT in a
// background job, SIGHUP under nohup) stays ignored.
void handle_interrupts() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    if (action.sa_handler == SIG_IGN) continue;
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
  }
}

// Takes the character set from the environment the first time it is
// needed: only it matters (names and console texts), and a run that shows
// only the ASCII banner never loads the locale at all.
void use_locale() {
  static bool done = false;
  if (done) return;
  done = true;
  setlocale(LC_CTYPE, "");
  const char* code_set = locale_code_set();
  g_console_form = console_form_for_code_set(code_set);
  size_t length = std::strlen(code_set);
  if (length >= sizeof g_console_code_set) {
    // A name too long to keep: shown as for a set that cannot hold the texts.
    g_console_form = console_form::utf8;
  } else {
    std::memcpy(g_console_code_set, code_set, length + 1);
  }
}

// Converts Shift_JIS `text` into the locale's set with g_to_console,
// appending to `out`. False when any byte cannot be converted exactly or the
// room runs out.
bool convert_to_locale_set(std::string_view text, char* out, size_t capacity, size_t* used) {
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

// Opens the conversion into the locale's set, the first time a text needs
// it, and keeps it only when that set holds every character of the texts.
// The answer holds for the whole run, so that a console never gets texts in
// two sets.
bool locale_set_holds_texts() {
  if (g_locale_set_tried) return g_to_console != NO_ICONV;
  g_locale_set_tried = true;
  iconv_t to_locale = iconv_open(g_console_code_set, "SHIFT_JIS");
  if (to_locale == NO_ICONV) return false;
  char probe[2 * TEXT_CHARACTER_COUNT];
  for (size_t i = 0; i < TEXT_CHARACTER_COUNT; ++i) {
    probe[2 * i] = static_cast<char>(TEXT_CHARACTERS[i].shift_jis >> 8);
    probe[2 * i + 1] = static_cast<char>(TEXT_CHARACTERS[i].shift_jis & 0xFF);
  }
  g_to_console = to_locale;
  char converted[CONSOLE_LINE_MAX];
  size_t used = 0;
  if (!convert_to_locale_set(std::string_view(probe, sizeof probe), converted, sizeof converted,
                             &used)) {
    iconv_close(to_locale);
    g_to_console = NO_ICONV;
    return false;
  }
  return true;
}

// Appends Shift_JIS `text` in the console's form; false when it cannot be
// written in that form.
bool append_text(console_form form, std::string_view text, char* out, size_t capacity,
                 size_t* used) {
  if (form == console_form::utf8) return append_utf8_from_shift_jis(text, out, capacity, used);
  return convert_to_locale_set(text, out, capacity, used);
}

// Whether the console is a terminal, asked once for each descriptor it is
// written to: a file or a pipe gets a name's bytes as they are.
bool console_is_a_terminal() {
  static int asked_fd = -1;
  static bool terminal = false;
  if (g_console_fd < 0) return false;
  if (asked_fd != g_console_fd) {
    asked_fd = g_console_fd;
    terminal = isatty(g_console_fd) == 1;
  }
  return terminal;
}

void write_console(const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(g_console_fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

void start() {
  keep_standard_streams_open();
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit then makes a write fail, like a full disk, instead of
  // killing the process in the middle of a job.
  signal(SIGXFSZ, SIG_IGN);
  handle_interrupts();
}

size_t lead_byte_table(lead_byte_range* out, size_t max) {
  use_locale();
  if (!is_shift_jis_code_set(locale_code_set())) return 0;
  size_t count = std::size(SHIFT_JIS_LEAD_BYTES) < max ? std::size(SHIFT_JIS_LEAD_BYTES) : max;
  for (size_t i = 0; i < count; ++i) out[i] = SHIFT_JIS_LEAD_BYTES[i];
  return count;
}

namespace {

// The longest path component looked up without regard to case; a folder
// path is far shorter.
constexpr size_t COMPONENT_MAX = 255;

// Finds the entry of the directory `dir_fd` that `name` stands for, as DOS
// finds it, and puts its name, NUL-terminated, in `found`: `name` itself
// when it exists, else the one entry that matches it without regard to the
// case of ASCII letters (names_match_ignoring_case). False when no entry
// matches, or several do.
bool find_entry(int dir_fd, std::string_view name, char (&found)[COMPONENT_MAX + 1]) {
  if (name.size() > COMPONENT_MAX) return false;
  std::memcpy(found, name.data(), name.size());
  found[name.size()] = '\0';
  struct stat info;
  if (fstatat(dir_fd, found, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return true;
  int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return false;
  DIR* dir = fdopendir(list_fd);
  if (dir == nullptr) {
    close(list_fd);
    return false;
  }
  // A listing cut short by an error could hide a second match.
  size_t matches = 0;
  bool listed = false;
  while (matches < 2) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      listed = errno == 0;
      break;
    }
    if (!names_match_ignoring_case(entry->d_name, name)) continue;
    std::memcpy(found, entry->d_name, name.size());
    ++matches;
  }
  closedir(dir);
  return listed && matches == 1;
}

// Opens `path` for reading the way DOS would find it: component by
// component, each directory and the file itself by find_entry; -1 when it
// cannot.
int open_ignoring_case(const char* path) {
  const std::string_view whole(path);
  // As on DOS, a "\\" that is no second byte of a double-byte character
  // separates directories too.
  auto is_separator = [&](size_t i) {
    return whole[i] == '/' || (whole[i] == '\\' && is_single_byte_at(whole, i));
  };
  size_t at = 0;
  int dir_fd = AT_FDCWD;
  if (!whole.empty() && is_separator(0)) {
    dir_fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
  }
  int fd = -1;
  char found[COMPONENT_MAX + 1];
  while (true) {
    while (at < whole.size() && is_separator(at)) ++at;
    size_t end = at;
    while (end < whole.size() && !is_separator(end)) ++end;
    if (!find_entry(dir_fd, whole.substr(at, end - at), found)) break;
    if (end == whole.size()) {
      fd = openat(dir_fd, found, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      break;
    }
    int next = openat(dir_fd, found, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) break;
    if (dir_fd != AT_FDCWD) close(dir_fd);
    dir_fd = next;
    at = end;
  }
  if (dir_fd != AT_FDCWD) close(dir_fd);
  return fd;
}

// What the program knows of the files it opened or created itself, by
// descriptor: their device and inode, which never change while a file is
// open, so that the checks that a name is still a file's own ask the
// system only for the name; and a folder's permission bits, group, length
// and room on the disk as it was opened, the length for the first
// file_size, which comes right after. Forgotten when the file is closed.
struct own_file {
  bool open = false;
  bool identified = false;
  bool size_as_opened = false;
  bool unnamed = false;        // made by create_unnamed_file and given no name yet
  bool reserved = false;       // reserve_space set room aside that may be unused
  uint64_t room = UINT64_MAX;  // a folder's room on the disk as it was opened
  dev_t device = 0;
  ino_t inode = 0;
  uint32_t mode = 0;
  gid_t group = 0;
  uint64_t size = 0;
};
own_file g_own_files[64];

// The slot of `fd`; null for a descriptor past the table.
own_file* slot_of(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= sizeof g_own_files / sizeof g_own_files[0]) {
    return nullptr;
  }
  return &g_own_files[fd];
}

own_file* own_file_of(int fd) {
  own_file* own = slot_of(fd);
  return own != nullptr && own->open ? own : nullptr;
}

// Starts what the program knows of `fd`, just opened or created.
own_file* note_own_file(int fd) {
  own_file* own = slot_of(fd);
  if (own != nullptr) {
    *own = own_file{};
    own->open = true;
  }
  return own;
}

// Keeps what `info`, just asked of `fd`, says of a file of the program's own.
void note_identity(int fd, const struct stat& info) {
  if (own_file* own = own_file_of(fd)) {
    own->identified = true;
    own->device = info.st_dev;
    own->inode = info.st_ino;
    own->mode = static_cast<uint32_t>(info.st_mode);
    own->group = info.st_gid;
  }
}

// The device and inode of the open file `fd`; false where it cannot tell.
bool identity_of(int fd, dev_t* device, ino_t* inode) {
  own_file* own = own_file_of(fd);
  if (own == nullptr || !own->identified) {
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    note_identity(fd, info);
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
  }
  *device = own->device;
  *inode = own->inode;
  return true;
}

// Whether `a` and `b` are the same file.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives back whatever reserve_space set aside for `fd` beyond its length.
void give_back_space(int fd) {
  own_file* own = own_file_of(fd);
  if (own == nullptr || !own->reserved) return;
  own->reserved = false;
  // Cut the file at its own length, which gives back what was set aside
  // beyond it; not at the position, which lies before the end of a file
  // that was read back in part. A device or FIFO has nothing to give back.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)ftruncate(fd, st.st_size);
}

// Whether `path` names the open file `fd` (a link to it is not followed
// where `follow` is false).
bool path_names(const char* path, int fd, bool follow) {
  struct stat named;
  if ((follow ? stat(path, &named) : lstat(path, &named)) != 0) return false;
  dev_t device;
  ino_t inode;
  return identity_of(fd, &device, &inode) && named.st_dev == device && named.st_ino == inode;
}

}  // namespace

bool open_for_reading(const char* path, file* out) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // Folders come from DOS, whose file systems take names in any letter
  // case: a path that names nothing as written is looked up as DOS would.
  if (fd < 0 && errno == ENOENT) fd = open_ignoring_case(path);
  if (fd < 0) return false;
  // Opened without blocking, so that a FIFO cannot hold the open; on a
  // regular file the flag changes nothing, so it may stay.
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  if (own_file* own = note_own_file(fd)) {
    note_identity(fd, info);
    own->size_as_opened = true;
    own->size = static_cast<uint64_t>(info.st_size);
    own->room = static_cast<uint64_t>(info.st_blocks) * 512;
  }
  out->value = fd;
  return true;
}

char directory_separator() { return '/'; }

permissions permissions_of(file f) {
  int fd = static_cast<int>(f.value);
  uint32_t mode = 0;
  gid_t group = 0;
  if (own_file* own = own_file_of(fd); own != nullptr && own->identified) {
    mode = own->mode;
    group = own->group;
  } else {
    struct stat info;
    if (fstat(fd, &info) != 0) return permissions{};
    mode = static_cast<uint32_t>(info.st_mode);
    group = info.st_gid;
  }
  // Only the read, write and execute bits, as cp gives a copy.
  return permissions{mode & 0777, static_cast<int64_t>(group)};
}

namespace {

#if defined(__linux__)
// Opens a new file that has no name in `directory`, for reading and
// writing; -1 where the system or its file system has no such files.
int open_unnamed(const char* directory, mode_t bits) {
  return open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, bits);
}
#else
// The other systems have no files without a name: the callers make one
// with a name instead.
int open_unnamed(const char*, mode_t) { return -1; }
#endif

// The group's permission bits.
constexpr uint32_t GROUP_BITS = 0070;

// The bits a new file of `mode` is created with: none of the group's, which
// give_group_bits adds once the file's group is known to be theirs (until
// then, a member of another group could open it and read on what is written
// later).
mode_t creation_bits(permissions mode) {
  return static_cast<mode_t>(mode.bits & 0777 & ~GROUP_BITS);
}

mode_t current_umask() {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// Gives the new file `fd` the group's bits of `mode` (as far as the umask
// allows) where its group, which the system chose (the user's, or the
// directory's in a set-group-ID directory), is the group of `mode`;
// otherwise they stay off, so that the file is never readable by a group
// the folder was not. What is asked of the file is kept for later checks.
void give_group_bits(int fd, permissions mode) {
  if ((mode.bits & GROUP_BITS) == 0 || mode.group < 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0) return;
  note_identity(fd, info);
  if (static_cast<int64_t>(info.st_gid) != mode.group) return;
  mode_t bits = (info.st_mode & 0777) | (mode.bits & GROUP_BITS & ~current_umask());
  if (fchmod(fd, bits) == 0) {
    if (own_file* own = own_file_of(fd)) own->mode = (own->mode & ~0777u) | bits;
  }
}

}  // namespace

bool create_new_file(const char* path, permissions mode, file* out) {
  hold_interrupts();
  // O_EXCL fails on any existing name, a symlink or FIFO included, so
  // nothing that is already there is ever opened or truncated, and what is
  // opened is a new regular file, which never blocks.
  // Appending, so that a file another program cuts while it is written
  // does not get the writes after the cut past a hole of zeros: its length
  // then no longer matches what was written.
  int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                creation_bits(mode));
  if (fd < 0) {
    release_interrupts();
    return false;
  }
  note_own_file(fd);
  give_group_bits(fd, mode);
  out->value = fd;
  return true;
}

// Files without a name, named through their descriptor or its /proc entry.
#if defined(__linux__)

namespace {

// The file system type statfs reports for procfs.
constexpr long PROC_FILE_SYSTEM = 0x9FA0;

// The /proc entry of the descriptor `fd`, which links to its open file.
void proc_entry(int fd, char* entry, size_t size) { snprintf(entry, size, "/proc/self/fd/%d", fd); }

// Whether the /proc entry of `fd` is a procfs entry and links to the very
// file `fd` has open: only then does a link made from it name that file. A
// /proc that is empty, or that is a file system of other links, would give
// the mailbox's name to another file or to none.
//
// The entry is looked at until one has been seen to name its descriptor:
// from then on /proc is this process's own for the run, and the look (a
// procfs lookup, about a tenth of a small folder's time) is not repeated.
// name_unnamed_file checks every name it makes through /proc all the same.
bool proc_names_descriptor(int fd) {
  static const bool is_procfs = [] {
    struct statfs info;
    return statfs("/proc/self/fd", &info) == 0 && info.f_type == PROC_FILE_SYSTEM;
  }();
  static bool entries_name_descriptors = false;
  if (!is_procfs) return false;
  if (entries_name_descriptors) return true;
  char entry[32];
  proc_entry(fd, entry, sizeof entry);
  struct stat linked, open_file;
  entries_name_descriptors =
      stat(entry, &linked) == 0 && fstat(fd, &open_file) == 0 && same_file(linked, open_file);
  return entries_name_descriptors;
}

// How link_descriptor made a name, if it did.
enum class linked { not_at_all, by_descriptor, by_entry };

// Links `path` to the open file `fd`, never over a name that exists: by
// the descriptor itself where the system lets this process, which spares a
// lookup in /proc (a tenth of a small folder's time); else through the
// descriptor's /proc entry, which create_unnamed_file made sure names this
// very file. Whether the first way works is found once a run.
linked link_descriptor(int fd, const char* path) {
  static bool by_descriptor = true;
  if (by_descriptor) {
    if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return linked::by_descriptor;
    if (errno == EEXIST) return linked::not_at_all;
    by_descriptor = false;
  }
  char entry[32];
  proc_entry(fd, entry, sizeof entry);
  if (linkat(AT_FDCWD, entry, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) return linked::not_at_all;
  return linked::by_entry;
}

}  // namespace

bool create_unnamed_file(permissions mode, file* out) {
  int fd = open_unnamed(".", creation_bits(mode));
  if (fd < 0) return false;
  // The file is named later by its descriptor or through its /proc entry:
  // where the entry would not name it, it is made with a name instead.
  if (!proc_names_descriptor(fd)) {
    close(fd);
    return false;
  }
  if (own_file* own = note_own_file(fd)) own->unnamed = true;
  give_group_bits(fd, mode);
  out->value = fd;
  return true;
}

bool name_unnamed_file(file f, const char* path) {
  int fd = static_cast<int>(f.value);
  // A file with a name holds no room beyond its length: a killed run
  // would leave it held.
  give_back_space(fd);
  linked how = link_descriptor(fd, path);
  if (how == linked::not_at_all) return false;
  // A link by the descriptor is to this very file. One through /proc makes
  // a name that is new and ours, but the entry is looked up again: the
  // name must be this file, or it goes again.
  if (how == linked::by_descriptor || path_names(path, fd, false)) {
    if (own_file* own = own_file_of(fd)) own->unnamed = false;
    return true;
  }
  unlink(path);
  return false;
}

#endif

namespace {

// Reading in place. A file read whole buffers at a time is read on from its
// page cache through windows mapped into memory, which saves the kernel one
// copy of every byte. Only a file whose first read filled the buffer gets
// windows: a small one is read in one call, as before. Each window is
// mapped with its pages at once, and, where the host works beside the
// caller, the next one is mapped there while this one is read.
struct read_window {
  int fd = -1;  // -1: the slot is free
  unsigned char* start = nullptr;
  size_t size = 0;
  uint64_t next = 0;  // the file offset after the window
  // The file was cut under the window, whose rest then read as zeros: the
  // next read fails.
  volatile sig_atomic_t cut = 0;
  // Where the host works beside the caller: the window mapped ahead there
  // (nullptr: none, or it could not be), of `ahead_size` bytes at `next`,
  // and the window before, unmapped there; both done once `ticket`, the
  // last work for the window, has run.
  unsigned char* ahead = nullptr;
  size_t ahead_size = 0;
  unsigned char* retired = nullptr;
  size_t retired_size = 0;
  uint64_t ticket = 0;
};

// Folder and work file are read one at a time; a few more windows for
// whatever else reads big files.
read_window g_windows[4];

read_window* window_of(int fd) {
  for (read_window& w : g_windows) {
    if (w.fd == fd) return &w;
  }
  return nullptr;
}

void unmap(read_window& w) {
  if (w.start != nullptr) munmap(w.start, w.size);
  w.start = nullptr;
  w.size = 0;
}

unsigned char* map_window(int fd, size_t size, uint64_t offset) {
  void* start =
      mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(offset));
  return start == MAP_FAILED ? nullptr : static_cast<unsigned char*>(start);
}

// The bytes of a window at `offset` of a file of `size` bytes, `capacity`
// at the most.
size_t window_bytes(uint64_t size, uint64_t offset, size_t capacity) {
  return size - offset < capacity ? static_cast<size_t>(size - offset) : capacity;
}

// Maps the window ahead; run beside the caller. Only maps: a page of a
// cut file that cannot be read is left for the reader to fault on.
void map_ahead(void* context) {
  read_window& w = *static_cast<read_window*>(context);
  w.ahead = map_window(w.fd, w.ahead_size, w.next);
}

void unmap_retired(void* context) {
  read_window& w = *static_cast<read_window*>(context);
  munmap(w.retired, w.retired_size);
}

// Waits until the work for `w` beside the caller has run.
void settle(read_window& w) {
  wait_beside(w.ticket);
  w.ticket = 0;
}

// Takes the window mapped ahead (once settled), which lies at `next`, where
// it is the one of `size` bytes (the file may have changed its length
// since); any other goes. nullptr where there is none.
unsigned char* take_ahead(read_window& w, size_t size) {
  unsigned char* ahead = w.ahead;
  w.ahead = nullptr;
  if (ahead != nullptr && w.ahead_size != size) {
    munmap(ahead, w.ahead_size);
    ahead = nullptr;
  }
  return ahead;
}

void forget_window(int fd) {
  read_window* w = window_of(fd);
  if (w == nullptr) return;
  settle(*w);
  unmap(*w);
  if (w->ahead != nullptr) munmap(w->ahead, w->ahead_size);
  w->ahead = nullptr;
  w->fd = -1;
  w->cut = 0;
}

// A read of a window whose file was cut beneath it (another program
// truncated the folder) raises SIGBUS. The window then becomes zeros, so
// the pass runs on to the end of its bytes, and the next read of the file
// fails. Any other SIGBUS is the program's own and ends it as it would.
void zero_cut_window(int, siginfo_t* info, void*) {
  auto* at = static_cast<unsigned char*>(info->si_addr);
  for (read_window& w : g_windows) {
    if (w.start != nullptr && at >= w.start && at < w.start + w.size) {
      void* zeros =
          mmap(w.start, w.size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros == MAP_FAILED) break;
      w.cut = 1;
      return;
    }
  }
  signal(SIGBUS, SIG_DFL);
}

// Gives `fd`, whose reads are at `offset`, a slot for windows; false where
// none is free or the fault handler cannot be set.
bool start_windows(int fd, uint64_t offset) {
  static const bool handled = [] {
    struct sigaction action = {};
    action.sa_sigaction = zero_cut_window;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    return sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  read_window* w = window_of(-1);
  if (!handled || w == nullptr) return false;
  w->fd = fd;
  w->next = offset;
  return true;
}

// Maps the next window of `w`'s file, of up to `capacity` bytes: the count,
// 0 at the end, -1 on an error; -2 where the file cannot be mapped, which
// then is read from where the windows ended.
int64_t map_next(read_window& w, size_t capacity, const unsigned char** bytes) {
  if (w.cut != 0) return -1;
  settle(w);
  if (w.start != nullptr && works_beside()) {
    w.retired = w.start;
    w.retired_size = w.size;
    w.start = nullptr;
    w.size = 0;
    w.ticket = start_beside(unmap_retired, &w);
  } else {
    unmap(w);
  }
  struct stat info;
  if (fstat(w.fd, &info) != 0) return -1;
  uint64_t size = static_cast<uint64_t>(info.st_size);
  // Shorter than what was read: cut under it, where no fault told, as
  // within the last page of a window the bytes past a cut read as zeros.
  if (size < w.next) return -1;
  if (w.next == size) return 0;
  size_t n = window_bytes(size, w.next, capacity);
  unsigned char* start = take_ahead(w, n);
  if (start == nullptr) start = map_window(w.fd, n, w.next);
  if (start == nullptr) {
    return lseek(w.fd, static_cast<off_t>(w.next), SEEK_SET) >= 0 ? -2 : -1;
  }
  w.start = start;
  w.size = n;
  w.next += n;
  *bytes = w.start;
  if (works_beside() && w.next < size) {
    w.ahead_size = window_bytes(size, w.next, capacity);
    w.ticket = start_beside(map_ahead, &w);
  }
  return static_cast<int64_t>(n);
}

}  // namespace

bool rewind_file(file f) {
  forget_window(static_cast<int>(f.value));
  return lseek(static_cast<int>(f.value), 0, SEEK_SET) == 0;
}

uint64_t file_size(file f) {
  int fd = static_cast<int>(f.value);
  if (own_file* own = own_file_of(fd); own != nullptr && own->size_as_opened) {
    own->size_as_opened = false;
    return own->size;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  note_identity(fd, info);
  return static_cast<uint64_t>(info.st_size);
}

// Room set aside without changing a file's length (fallocate's
// FALLOC_FL_KEEP_SIZE); only unnamed files get it.
#if defined(__linux__)

uint64_t space_on_disk(file f) {
  int fd = static_cast<int>(f.value);
  if (own_file* own = own_file_of(fd); own != nullptr && own->room != UINT64_MAX) {
    return own->room;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) return UINT64_MAX;
  return static_cast<uint64_t>(info.st_blocks) * 512;
}

void reserve_space(file f, uint64_t size) {
  int fd = static_cast<int>(f.value);
  own_file* own = own_file_of(fd);
  if (size < TAVRO_IO_RESERVE_MIN || own == nullptr || !own->unnamed) return;
  // What the file holds already is not asked again; of the rest, no more
  // than half of what is free, so that other programs' writes still find
  // room while this one is written.
  struct stat info;
  struct statvfs disk;
  if (fstat(fd, &info) != 0 || fstatvfs(fd, &disk) != 0) return;
  uint64_t held = static_cast<uint64_t>(info.st_blocks) * 512;
  uint64_t most = held + static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize / 2;
  if (size > most) size = most;
  if (size <= held) return;
  // Even a failed call may have set some space aside, so it is always given
  // back.
  fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  own->reserved = true;
}

#endif

int64_t read_file(file f, unsigned char* buffer, size_t capacity) {
  while (true) {
    ssize_t n = read(static_cast<int>(f.value), buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int64_t read_in_place(file f, unsigned char* buffer, size_t capacity, const unsigned char** bytes) {
  int fd = static_cast<int>(f.value);
  if (read_window* w = window_of(fd)) {
    int64_t n = map_next(*w, capacity, bytes);
    if (n != -2) return n;
    forget_window(fd);
  }
  *bytes = buffer;
  int64_t n = read_file(f, buffer, capacity);
  // Windows start at whole pages of a regular file.
  static const long page = sysconf(_SC_PAGESIZE);
  if (n < 0 || static_cast<size_t>(n) != capacity || page <= 0 ||
      capacity % static_cast<size_t>(page) != 0) {
    return n;
  }
  struct stat info;
  off_t offset = lseek(fd, 0, SEEK_CUR);
  if (offset >= 0 && offset % page == 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    start_windows(fd, static_cast<uint64_t>(offset));
  }
  return n;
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

bool flush_file(file f) {
  while (true) {
    if (fsync(static_cast<int>(f.value)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool close_file(file f) {
  int fd = static_cast<int>(f.value);
  forget_window(fd);
  give_back_space(fd);
  if (own_file* own = own_file_of(fd)) *own = own_file{};
  // On Linux the descriptor is released even when close() fails with EINTR.
  return close(fd) == 0;
}

bool remove_file(const char* path) { return unlink(path) == 0; }

void remove_on_interrupt(const char* path, const char* also) {
  g_cleanup_armed = 0;
  put_cleanup_path(path, g_cleanup_paths[0]);
  put_cleanup_path(also, g_cleanup_paths[1]);
  g_cleanup_armed = 1;
  // An interrupt held since the file was created comes now, and removes it.
  release_interrupts();
}

bool names_file(const char* path, file f) {
  return path_names(path, static_cast<int>(f.value), true);
}

bool names_directory(const char* path) {
  // A link is not followed: a link named like the mailbox is replaced.
  struct stat info;
  return lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool name_exists(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0;
}

bool replace_file(const char* from, const char* to) {
  if (rename(from, to) != 0) return false;
  // The rename is in the directory, which is written to the disk on its
  // own; until then a crash may bring the previous name back. The files
  // themselves are whole either way, so a failure here changes nothing.
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    (void)fsync(directory);
    close(directory);
  }
  return true;
}

void show_message(std::string_view before, std::string_view argument, std::string_view after) {
  // ASCII texts (the banner) are the same in every form: no conversion is
  // looked for.
  bool ascii = is_ascii_text(before) && is_ascii_text(after);
  if (!ascii) use_locale();
  console_form form = ascii ? console_form::shift_jis : g_console_form;
  if (form == console_form::locale_set && !locale_set_holds_texts()) form = console_form::utf8;
  // Texts that cannot be converted go out as their own bytes.
  char before_text[CONSOLE_LINE_MAX];
  char after_text[CONSOLE_LINE_MAX];
  size_t before_size = 0;
  size_t after_size = 0;
  if (form != console_form::shift_jis &&
      append_text(form, before, before_text, sizeof before_text, &before_size) &&
      append_text(form, after, after_text, sizeof after_text, &after_size)) {
    before = std::string_view(before_text, before_size);
    after = std::string_view(after_text, after_size);
  }
  console_line line;
  compose_console_line(before, argument, after, "\n", &line);
  if (console_is_a_terminal()) mark_control_bytes(&line);
  write_console(line.bytes, line.size);
}

void show_messages_on_error_output() { g_console_fd = 2; }

bool closed_at_start(standard_stream stream) {
  return g_closed_at_start[stream == standard_stream::input ? 0 : 1];
}

bool console_is_a_file() {
  struct stat console;
  return g_console_fd >= 0 && fstat(g_console_fd, &console) == 0 && S_ISREG(console.st_mode);
}

bool console_writes_into(file f) {
  return g_console_fd >= 0 && is_same_file(file{g_console_fd}, f);
}

void silence_console() { g_console_fd = -1; }

bool standard_input_file(file* out, uint64_t* start) {
  struct stat info;
  if (fstat(0, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  off_t at = lseek(0, 0, SEEK_CUR);
  if (at < 0) return false;
  out->value = 0;
  *start = static_cast<uint64_t>(at);
  return true;
}

int64_t read_file_at(file f, uint64_t offset, unsigned char* buffer, size_t capacity) {
  while (true) {
    ssize_t n = pread(static_cast<int>(f.value), buffer, capacity, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

file standard_output() { return file{1}; }

bool is_same_file(file a, file b) {
  struct stat first, second;
  return fstat(static_cast<int>(a.value), &first) == 0 &&
         fstat(static_cast<int>(b.value), &second) == 0 && same_file(first, second);
}

file standard_input() { return file{0}; }

bool create_temporary_file(file* out) {
  const char* directory = getenv("TMPDIR");
  if (directory == nullptr || directory[0] == '\0') directory = "/tmp";
  int fd = open_unnamed(directory, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    char path[4096];
    int length = snprintf(path, sizeof path, "%s/tavro-charset.XXXXXX", directory);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) return false;
    fd = mkstemp(path);
    if (fd < 0) return false;
    unlink(path);
  }
  out->value = fd;
  return true;
}

}  // namespace tavro::host
