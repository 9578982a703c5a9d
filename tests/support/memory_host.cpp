// The host functions over memory_host, with the faults it is given.
#include "support/memory_host.h"

#include <algorithm>
#include <cstring>

#include "host/host.h"

namespace tavro::testing {
namespace {

// Keeps a whole disk in one global object, g_host, which the host functions below read and change
// and which tests set up and inspect through the_host(). A name and an open handle both lead to
// the same shared memory_file, so a file lives on without its name while a handle holds it, and
// each handle has its own position. Every call listed in host_call goes through fault_of, which
// records it and picks the planned fault, before the function touches any file. Nothing is locked,
// so the calls must not run at once on two threads.
memory_host g_host;

constexpr size_t INPUT_SIZE = 128;
constexpr size_t OUTPUT_SIZE = 256;
// Small writes, so that a folder of a few KiB takes many of them.
constexpr size_t WRITE_UNIT = 64;
// The text between the passes, in small blocks too.
constexpr size_t TEXT_SIZE = 96;
unsigned char g_input[INPUT_SIZE];
// Two output buffers, as where the writes are made beside the passes (here
// they are made at once, so the calls come in one order every time).
unsigned char g_output[OUTPUT_SIZE];
unsigned char g_output_spare[OUTPUT_SIZE];
unsigned char g_text[TEXT_SIZE];

// Counts the call and tells how it is to fail: nullptr when it is not.
const fault* fault_of(host_call call) {
  memory_host& h = g_host;
  // Runs before the call is recorded, so the observer sees `calls` and `counts` without this one.
  if (h.on_call) h.on_call(h);
  h.calls.push_back(call);
  int n = ++h.counts[static_cast<int>(call)];
  for (const fault& f : h.faults) {
    // A fault with nth 3 hits the third call of its kind, and with `lasting` the fourth and later
    // ones too. The first match in the list wins, which matters when two faults with a different
    // `how` cover the same call.
    if (f.call == call && (n == f.nth || (f.lasting && n > f.nth))) return &f;
  }
  return nullptr;
}

bool fails(host_call call) { return fault_of(call) != nullptr; }

// A write error found late: the second half of what was written through
// `open` is lost, and reads as zeros; the length stays.
void lose_writes(memory_host::open_file* open) {
  if (open == nullptr || !open->written) return;
  std::string& bytes = open->file->bytes;
  // The half is taken of the whole file: of 5 bytes the first 2 stay and the last 3 become zeros.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end(), '\0');
}

// The pointer leads into the map and holds until that handle is closed or the host is reset. A
// handle that is not open gives nullptr, which callers must check.
memory_host::open_file* open_file_of(host::file f) {
  auto it = g_host.open.find(f.value);
  return it == g_host.open.end() ? nullptr : &it->second;
}

bool is_directory(const std::string& name) {
  const std::vector<std::string>& d = g_host.directories;
  return std::find(d.begin(), d.end(), name) != d.end();
}

host::file open_handle(std::shared_ptr<memory_file> file) {
  // Numbers are not reused before a reset, so a handle used after its close is not found, instead
  // of reaching a file opened later.
  intptr_t handle = g_host.next_handle++;
  g_host.open[handle] = memory_host::open_file{std::move(file), 0};
  host::file f;
  f.value = handle;
  return f;
}

std::shared_ptr<memory_file> new_file(host::permissions mode) {
  auto file = std::make_shared<memory_file>();
  // As POSIX does on creation: 0666 asked for under the umask 022 gives 0644.
  file->mode = mode.bits & 0777 & ~g_host.umask;
  return file;
}

}  // namespace

const char* name_of(host_call call) {
  // Indexed by the enum's value, so the order must follow host_call; the assert below checks only
  // the number of names. `count` itself is not a valid argument.
  static const char* const NAMES[] = {
      "open_for_reading",  "permissions_of", "create_new_file", "create_unnamed_file",
      "name_unnamed_file", "rewind_file",    "file_size",       "space_on_disk",
      "reserve_space",     "read_file",      "write_file",      "flush_file",
      "close_file",        "remove_file",    "names_file",      "names_directory",
      "name_exists",       "replace_file",   "show_message",
  };
  static_assert(sizeof NAMES / sizeof NAMES[0] == static_cast<size_t>(host_call::count),
                "a name for each call");
  return NAMES[static_cast<int>(call)];
}

memory_host& the_host() { return g_host; }

// Assigns over the same object, so a reference from the_host() stays good, but all handles are
// gone and their numbers start over.
void reset_host() { g_host = memory_host(); }

}  // namespace tavro::testing

namespace tavro::host {

using testing::fails;
using testing::g_host;
using testing::host_call;

void start() {}

size_t lead_byte_table(lead_byte_range*, size_t) { return 0; }

char directory_separator() { return '/'; }

stream_buffers job_buffers() {
  // Every call hands out the same static arrays, so two jobs running at once would overwrite each
  // other's data.
  return stream_buffers{testing::g_input,     testing::INPUT_SIZE,    testing::g_output,
                        testing::OUTPUT_SIZE, testing::WRITE_UNIT,    testing::g_text,
                        testing::TEXT_SIZE,   testing::g_output_spare};
}

bool open_for_reading(const char* path, file* out) {
  if (fails(host_call::open_for_reading)) return false;
  // Names are compared as exact strings, with no path resolved: "a" and "./a" are two different
  // files here.
  auto it = g_host.files.find(path);
  if (it == g_host.files.end()) return false;
  *out = testing::open_handle(it->second);
  return true;
}

permissions permissions_of(file f) {
  testing::memory_host::open_file* open = testing::open_file_of(f);
  // The fault is asked for first, so that the call is counted even when the handle is not open.
  if (fails(host_call::permissions_of) || open == nullptr) return permissions{};
  return permissions{open->file->mode};
}

bool create_new_file(const char* path, permissions mode, file* out) {
  if (fails(host_call::create_new_file)) return false;
  // Creation is exclusive: a name already taken, by a file or a directory, is refused and `out` is
  // left alone.
  if (g_host.files.count(path) > 0 || testing::is_directory(path)) return false;
  auto file = testing::new_file(mode);
  g_host.files[path] = file;
  *out = testing::open_handle(file);
  return true;
}

bool create_unnamed_file(permissions mode, file* out) {
  if (fails(host_call::create_unnamed_file) || !g_host.unnamed_files) return false;
  *out = testing::open_handle(testing::new_file(mode));
  return true;
}

bool name_unnamed_file(file f, const char* path) {
  testing::memory_host::open_file* open = testing::open_file_of(f);
  if (fails(host_call::name_unnamed_file) || open == nullptr) return false;
  if (g_host.files.count(path) > 0 || testing::is_directory(path)) return false;
  // The name and the handle now share one memory_file, so later writes through the handle show
  // under the name.
  g_host.files[path] = open->file;
  return true;
}

bool rewind_file(file f) {
  testing::memory_host::open_file* open = testing::open_file_of(f);
  if (fails(host_call::rewind_file) || open == nullptr) return false;
  open->position = 0;
  return true;
}

uint64_t file_size(file f) {
  testing::memory_host::open_file* open = testing::open_file_of(f);
  const testing::fault* fault = testing::fault_of(host_call::file_size);
  if (open == nullptr) return 0;
  uint64_t size = open->file->bytes.size();
  if (fault == nullptr) return size;
  // An empty file has no byte to hide, so a quiet fault on it gives 0, the same as an error.
  if (fault->how == testing::failure::quiet && size > 0) return size - 1;
  return 0;
}

uint64_t space_on_disk(file f) {
  testing::memory_host::open_file* open = testing::open_file_of(f);
  if (fails(host_call::space_on_disk) || open == nullptr) return UINT64_MAX;
  const testing::memory_file& file = *open->file;
  // Holes are capped at the length so that the subtraction cannot wrap: 100 bytes with 40 in holes
  // take 60, and with 200 in holes take 0.
  return file.bytes.size() - std::min<uint64_t>(file.holes, file.bytes.size());
}

// Refused: nothing is set aside, as a disk without the call or without
// room gives.
void reserve_space(file f, uint64_t size) {
  testing::memory_host::open_file* open = testing::open_file_of(f);
  if (fails(host_call::reserve_space) || open == nullptr) return;
  // Only noted: the file's bytes and length do not change.
  g_host.reservations.push_back({size, open->file->bytes.size()});
}

int64_t read_file(file f, unsigned char* buffer, size_t capacity) {
  testing::memory_host::open_file* open = testing::open_file_of(f);
  const testing::fault* fault = testing::fault_of(host_call::read_file);
  if (open == nullptr) return -1;
  // Quietly: the file seems to end here, as one that lost its rest.
  if (fault != nullptr) return fault->how == testing::failure::quiet ? 0 : -1;
  const std::string& bytes = open->file->bytes;
  // The position is capped at the length, so a file cut shorter while open reads as ended. With
  // 100 bytes, position 64 and capacity 64, n is 36; at the end it is 0.
  size_t n =
      std::min<size_t>(capacity, bytes.size() - std::min<size_t>(open->position, bytes.size()));
  if (n > 0) std::memcpy(buffer, bytes.data() + open->position, n);
  open->position += n;
  return static_cast<int64_t>(n);
}

bool write_file(file f, const unsigned char* bytes, size_t size) {
  testing::memory_host::open_file* open = testing::open_file_of(f);
  const testing::fault* fault = testing::fault_of(host_call::write_file);
  // Counts what was handed over, so refused and halved writes add their full size too.
  g_host.bytes_written += size;
  if (open == nullptr) return false;
  if (fault != nullptr && fault->how == testing::failure::error) return false;
  // Only a quiet fault gets this far: of 64 bytes 32 are kept, yet the caller is told of success.
  // The position moves by the kept bytes alone, so the next write follows them without a gap.
  size_t kept = fault != nullptr ? size / 2 : size;
  open->written = true;
  std::string& data = open->file->bytes;
  // The file must reach the end of the write first; `replace` then swaps equal lengths and bytes
  // beyond the write stay as they were.
  if (data.size() < open->position + kept) data.resize(open->position + kept);
  data.replace(open->position, kept, reinterpret_cast<const char*>(bytes), kept);
  open->position += kept;
  return true;
}

bool flush_file(file f) {
  testing::memory_host::open_file* open = testing::open_file_of(f);
  // Either kind of fault reports failure here and loses data; `how` is not looked at.
  if (!fails(host_call::flush_file)) return open != nullptr;
  testing::lose_writes(open);
  return false;
}

bool close_file(file f) {
  bool failed = fails(host_call::close_file);
  // Closed either way, as the real hosts do.
  bool was_open = g_host.open.erase(f.value) > 0;
  // A second close of the same handle finds nothing to erase and gives false.
  return was_open && !failed;
}

bool remove_file(const char* path) {
  if (fails(host_call::remove_file)) return false;
  // Drops only the name; handles open on the file go on reading and writing it.
  return g_host.files.erase(path) > 0;
}

void remove_on_interrupt(const char*, const char*) {}

bool names_file(const char* path, file f) {
  testing::memory_host::open_file* open = testing::open_file_of(f);
  if (fails(host_call::names_file) || open == nullptr) return false;
  auto it = g_host.files.find(path);
  // Compares the identity of the file, not its bytes, so another file with equal contents put
  // under the name is told apart.
  return it != g_host.files.end() && it->second == open->file;
}

bool names_directory(const char* path) {
  if (fails(host_call::names_directory)) return false;
  return testing::is_directory(path);
}

bool name_exists(const char* path) {
  if (fails(host_call::name_exists)) return false;
  return g_host.files.count(path) > 0 || testing::is_directory(path);
}

bool replace_file(const char* from, const char* to) {
  if (fails(host_call::replace_file)) return false;
  auto it = g_host.files.find(from);
  if (it == g_host.files.end() || testing::is_directory(to)) return false;
  // Holds the file across the erase, which destroys the map's own pointer. Erasing before storing
  // also keeps the file when both names are the same. A file already under `to` loses that name.
  std::shared_ptr<testing::memory_file> file = it->second;
  g_host.files.erase(it);
  g_host.files[to] = file;
  return true;
}

void show_message(std::string_view before, std::string_view argument, std::string_view after) {
  // A lost message leaves no trace in `console`, but its call is still counted.
  if (fails(host_call::show_message)) return;
  g_host.console.append(before).append(argument).append(after).append("\n");
}

// The console is the host's record of messages, never a file.
bool console_is_a_file() { return false; }
bool console_writes_into(file) { return false; }
void silence_console() {}

}  // namespace tavro::host
