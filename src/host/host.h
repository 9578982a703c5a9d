// The few operating-system services the program uses: files, the console,
// the lead-byte table and the stream buffers. One implementation per host
// (host_posix.cpp, host_windows.cpp, host_dos.cpp), chosen by the build.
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

// The longest console message, in bytes; a longer one is cut.
constexpr size_t CONSOLE_LINE_MAX = 1024;

// Prepares the process: finds out how the console is to be written (its
// character set, or whether standard output is a console at all) and, where
// the host needs it, keeps standard streams that are closed at start from
// being taken by files the program opens, and broken pipes or a file-size
// limit from stopping a conversion. Call once, before anything else here.
void start();

// Fills `out` with the lead-byte table of the active code page and returns
// how many ranges it holds (0: every byte is a single-byte character).
size_t lead_byte_table(lead_byte_range* out, size_t max);

// The separator this host puts after a directory part that does not end in
// one ('/' on POSIX, '\' on Windows and DOS).
char directory_separator();

// The two buffers every folder job streams through, in static storage, of
// sizes the host chooses, and the unit that writes should come in (1 where
// it does not matter); the output buffer holds a unit and room beyond it.
struct stream_buffers {
  unsigned char* input;
  size_t input_size;
  unsigned char* output;
  size_t output_size;
  size_t write_unit;
};
stream_buffers job_buffers();

// Opens an existing regular file for binary reading. Fails for a missing
// path, a directory, a device or a FIFO, and never blocks.
bool open_for_reading(const char* path, file* out);

// Creates `path` as a new, empty file open for binary reading and writing.
// Fails when anything of that name exists already (a link is never
// followed, nothing is truncated) and never blocks.
bool create_new_file(const char* path, file* out);

// Creates a new file that has no name yet, in the current directory, open
// for binary reading and writing: it appears only once name_unnamed_file
// gives it a name, and goes with the program if it never gets one. False
// where the host or the file system has no such files; the caller then
// creates a named file.
bool create_unnamed_file(file* out);

// Gives the unnamed file `f` the name `path` in the current directory.
// False when anything has that name already, or the name cannot be given.
bool name_unnamed_file(file f, const char* path);

// Moves the position of `f` back to its first byte; false on an error.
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

// Deletes the name `path` (a link itself, never what it points to); false
// when it could not be deleted.
bool remove_file(const char* path);

// The longest name remove_on_interrupt takes.
constexpr size_t CLEANUP_PATH_MAX = 64;

// From now on an interrupt of the program (Ctrl-C, or a request to end it)
// removes the file `path` before the program ends, so that no half-written
// file of its own is left; nullptr, or a name longer than
// CLEANUP_PATH_MAX, removes nothing. Hosts without such interrupts do
// nothing.
void remove_on_interrupt(const char* path);

// Whether `path` names the open file `f`, following links. False when it
// names nothing or another file, or when the host cannot tell. (DOS has no
// links: there it is whether `path` is the name `f` was opened under.)
bool names_file(const char* path, file f);

// Whether `path` names an existing directory.
bool names_directory(const char* path);

// Puts the file `from` in place of `to`, replacing whatever `to` names (a
// link is replaced, not followed). False when it cannot be done.
bool replace_file(const char* from, const char* to);

// Shows one console message: `before` and `after` are fixed texts in
// Shift_JIS, `argument` is inserted between them unchanged. "\n" in the
// fixed texts is a line break; one line break follows the message. Console
// errors are ignored.
void show_message(std::string_view before, std::string_view argument, std::string_view after);

// For tavro-charset, which reads standard input twice at once, writes its
// output to standard output and its messages to standard error (Linux and
// Windows only).

// From now on show_message writes to standard error.
void show_messages_on_error_output();

// Standard input, when it is a regular file (redirected from one), and the
// offset it stands at. False for a pipe, a terminal or a device.
bool standard_input_file(file* out, uint64_t* start);

// Reads up to `capacity` bytes of `f` at `offset`, whatever the file's
// position (which it may move), so that two readers can share the file. As
// read_file: the count, 0 at the end, or -1 on a read error.
int64_t read_file_at(file f, uint64_t offset, unsigned char* buffer, size_t capacity);

// Standard output, as a file to write to.
file standard_output();

}  // namespace tavro::host
