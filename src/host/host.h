// The few operating-system services the program uses: files, the console and
// the lead-byte table. One implementation per host (host_posix.cpp,
// host_windows.cpp), chosen by the build.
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

// Prepares the process: finds out how the console is to be written (its
// character set, or whether standard output is a console at all) and, where
// the host needs it, keeps standard streams that are closed at start from
// being taken by files the program opens and broken pipes from stopping a
// conversion. Call once, before anything else here.
void start();

// Fills `out` with the lead-byte table of the active code page and returns
// how many ranges it holds (0: every byte is a single-byte character).
size_t lead_byte_table(lead_byte_range* out, size_t max);

// Opens an existing regular file for binary reading. Fails for a missing
// path, a directory, a device or a FIFO, and never blocks.
bool open_for_reading(const char* path, file* out);

// Creates or truncates a file for binary writing. Devices are accepted; a
// FIFO that nobody reads fails instead of blocking.
bool open_for_writing(const char* path, file* out);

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

// Shows one console message: `before` and `after` are fixed texts in
// Shift_JIS, `argument` is inserted between them unchanged. "\n" in the
// fixed texts is a line break; one line break follows the message. Console
// errors are ignored.
void show_message(std::string_view before, std::string_view argument, std::string_view after);

}  // namespace tavro::host
