// The host services in a web page, for the worker that runs the folder jobs
// (host_web.js gives the functions declared here). The file a job reads is
// the one picked on the page; the files it writes are kept as pieces that
// the browser holds, under names in a directory of the page's own, from
// which the page offers the mailboxes. The console is the page: each
// message goes to it as its Shift_JIS bytes, with the name in it as given.
// Names come as the UTF-8 of the picked files' names: there are no lead
// bytes, and the name is cut by the length its text takes in Shift_JIS.
#include "host/host.h"

extern "C" {
// Handles are small non-negative numbers; -1 stands for failure. Sizes are
// doubles, which hold every byte count a browser can have exactly.
int tavro_web_open_picked();
int tavro_web_create(const char* path);  // path == nullptr: an unnamed file
int tavro_web_name(int handle, const char* path);
int tavro_web_rewind(int handle);
double tavro_web_size(int handle);
double tavro_web_read(int handle, unsigned char* buffer, size_t capacity);
int tavro_web_write(int handle, const unsigned char* bytes, size_t size);
void tavro_web_close(int handle);
int tavro_web_remove(const char* path);
int tavro_web_names(const char* path, int handle);
int tavro_web_exists(const char* path);
int tavro_web_replace(const char* from, const char* to);
void tavro_web_show(const char* before, size_t before_size, const char* argument,
                    size_t argument_size, const char* after, size_t after_size);
}

namespace tavro::host {
namespace {

bool take_handle(int handle, file* out) {
  if (handle < 0) return false;
  out->value = handle;
  return true;
}

int handle_of(file f) { return static_cast<int>(f.value); }

}  // namespace

void start() {}

size_t lead_byte_table(lead_byte_range*, size_t) { return 0; }

char directory_separator() { return '/'; }

// Whatever name the job opens its folder by, the folder is the file picked
// for the job: the page has no other files to read.
bool open_for_reading(const char*, file* out) { return take_handle(tavro_web_open_picked(), out); }

// The page's files have no permission bits.
permissions permissions_of(file) { return permissions{}; }

bool create_new_file(const char* path, permissions, file* out) {
  return take_handle(tavro_web_create(path), out);
}

bool create_unnamed_file(permissions, file* out) {
  return take_handle(tavro_web_create(nullptr), out);
}

bool name_unnamed_file(file f, const char* path) { return tavro_web_name(handle_of(f), path) != 0; }

bool rewind_file(file f) { return tavro_web_rewind(handle_of(f)) != 0; }

uint64_t file_size(file f) { return static_cast<uint64_t>(tavro_web_size(handle_of(f))); }

int64_t read_file(file f, unsigned char* buffer, size_t capacity) {
  return static_cast<int64_t>(tavro_web_read(handle_of(f), buffer, capacity));
}

bool write_file(file f, const unsigned char* bytes, size_t size) {
  return tavro_web_write(handle_of(f), bytes, size) != 0;
}

// A write the browser took is kept: there is no later failure to wait for.
bool flush_file(file) { return true; }

bool close_file(file f) {
  tavro_web_close(handle_of(f));
  return true;
}

bool remove_file(const char* path) { return tavro_web_remove(path) != 0; }

// A page that is closed takes its files with it.
void remove_on_interrupt(const char*, const char*) {}

bool names_file(const char* path, file f) { return tavro_web_names(path, handle_of(f)) != 0; }

// The page's directory holds files only.
bool names_directory(const char*) { return false; }

bool name_exists(const char* path) { return tavro_web_exists(path) != 0; }

bool replace_file(const char* from, const char* to) { return tavro_web_replace(from, to) != 0; }

// The page's console is the page itself.
bool console_is_a_file() { return false; }
bool console_writes_into(file) { return false; }
void silence_console() {}

void show_message(std::string_view before, std::string_view argument, std::string_view after) {
  tavro_web_show(before.data(), before.size(), argument.data(), argument.size(), after.data(),
                 after.size());
}

}  // namespace tavro::host
