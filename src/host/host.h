// The few operating-system services the program uses: files, the console and
// the lead-byte table. One implementation per host (host_posix.cpp,
// host_windows.cpp, host_dos.cpp), chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "path/path.h"

namespace tavro::host {

// An open file; `value` is the host's descriptor or handle.
struct file {
  intptr_t value = -1;
  bool space_reserved = false;  // reserve_space was asked; close_file gives back the rest
};

// The longest console line show_message writes; longer messages are cut.
constexpr size_t CONSOLE_LINE_MAX = 1024;

// Prepares the process: finds out how the console is to be written (its
// character set, or whether standard output is a console at all) and, where
// the host needs it, keeps standard streams that are closed at start from
// being taken by files the program opens and broken pipes from stopping a
// conversion. Call once, before anything else here.
void start();

// Fills `out` with the lead-byte table of the active code page and returns
// how many ranges it holds (0: every byte is a single-byte character).
size_t lead_byte_table(lead_byte_range* out, size_t max);

// The separator the path rules insert between a directory and a name.
char directory_separator();

// Two static buffers of `size` bytes each that every folder job streams
// through in turn; the size is the host's choice. They live as long as the
// program.
struct stream_buffers {
  unsigned char* input;
  unsigned char* output;
  size_t size;
};
stream_buffers job_buffers();

// Opens an existing regular file for binary reading. Fails for a missing
// path, a directory, a device or a FIFO, and never blocks.
bool open_for_reading(const char* path, file* out);

// Creates or truncates a file for binary writing. Devices are accepted; a
// FIFO that nobody reads fails instead of blocking.
bool open_for_writing(const char* path, file* out);

// Creates a new file open for reading and writing. Fails when anything of
// that name exists already; never follows a link and never blocks.
bool create_new_file(const char* path, file* out);

// Moves the position of an open file back to its first byte; false on error.
bool rewind_file(file f);

// The length of an open regular file in bytes; 0 when the host cannot tell.
uint64_t file_size(file f);

// Asks the file system to set space aside for about `size` bytes that are
// about to be written to `*f`, without changing its length, so that the
// writes need not find room piece by piece. Only a hint: it may do nothing.
// Space set aside beyond what was written is given back by close_file.
void reserve_space(file* f, uint64_t size);

// Reads up to `capacity` bytes. Returns the count, 0 at end of file, or -1
// on a read error.
int64_t read_file(file f, unsigned char* buffer, size_t capacity);

// Writes all `size` bytes; false on any error.
bool write_file(file f, const unsigned char* bytes, size_t size);

// Closes the file; false when the close reports an error (a delayed write
// failure, for instance). The file is closed either way.
bool close_file(file f);

// Deletes the file; false when it could not be deleted.
bool remove_file(const char* path);

// Whether `path` names the open file `f` itself (through a link, for
// instance). False when the host cannot tell or has no links.
bool names_file(const char* path, file f);

// Whether `path` is an existing directory.
bool names_directory(const char* path);

// Puts the file `from` in place of `to`, replacing whatever `to` names; a
// missing `to` is fine. False when `from` could not be put there.
bool replace_file(const char* from, const char* to);

// Shows one console message: `before` and `after` are fixed texts in
// Shift_JIS, `argument` is inserted between them unchanged. "\n" in the
// fixed texts is a line break; one line break follows the message. Console
// errors are ignored.
void show_message(std::string_view before, std::string_view argument, std::string_view after);

}  // namespace tavro::host
