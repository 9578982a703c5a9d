// The few operating-system services the program uses: files, the console,
// the lead-byte table and the stream buffers. One implementation per host
// (host_posix.cpp, host_windows.cpp, host_dos.cpp, host_web.cpp), chosen by
// the build; tavro-charset's own few are in charset_host.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/console_line.h"
#include "path/path.h"

namespace tavro::host {

// An open file; `value` is the host's descriptor or handle.
struct file {
  intptr_t value = -1;
};

// The permission bits a new file is created with, before the umask; hosts
// without such bits ignore them. The group's bits are for the group
// `group` (a POSIX group ID; -1 for none): a new file that gets another
// group gets none of them.
struct permissions {
  uint32_t bits = 0600;
  int64_t group = -1;
};

// Prepares the process: finds out how the console is to be written (its
// character set, or whether standard output is a console at all) and, where
// the host needs it, keeps standard streams that are closed at start from
// being taken by files the program opens (a console message is then lost,
// never written into a file), and broken pipes or a file-size limit from
// stopping a conversion. Call once, before anything else here.
void start();

// Fills `out` with the lead-byte table of the active code page and returns
// how many ranges it holds (0: every byte is a single-byte character).
size_t lead_byte_table(lead_byte_range* out, size_t max);

// The separator this host puts after a directory part that does not end in
// one ('/' on POSIX, '\' on Windows and DOS).
char directory_separator();

// The buffers every folder job streams through, in static storage, of
// sizes the host chooses: the input, the output and the unit that writes
// should come in (1 where it does not matter; the output buffer holds a
// unit and room beyond it), and the text that one pass hands to the next
// in memory. Where the host works beside the caller (works_beside), a
// second output buffer of the same size, so that the output can be filled
// in one while the other is written; else nullptr.
struct stream_buffers {
  unsigned char* input;
  size_t input_size;
  unsigned char* output;
  size_t output_size;
  size_t write_unit;
  unsigned char* text;
  size_t text_size;
  unsigned char* output_spare = nullptr;
};
stream_buffers job_buffers();

// Whether start_beside runs its work on a thread of its own, beside the
// caller: where the host has threads and the program more than one
// processor to run on.
bool works_beside();

// Whether this build's host has threads at all; where it has none (DOS),
// the callers' code for work beside them is left out.
#if defined(TAVRO_NO_THREADS)
constexpr bool HOST_HAS_THREADS = false;
#else
constexpr bool HOST_HAS_THREADS = true;
#endif

// Runs `work(context)` beside the caller where works_beside says so, else
// at once, before it returns; the pieces of work run one after another, in
// the order they were started. Returns a ticket for wait_beside, which
// waits until that piece and all before it have run (0: none to wait for):
// the caller touches nothing a piece of work uses until then. The work runs
// with every signal held back, so that interrupts come to the caller, and
// touches no memory that a cut file could fault.
uint64_t start_beside(void (*work)(void*), void* context);
void wait_beside(uint64_t ticket);

// Opens an existing regular file for binary reading. Fails for a missing
// path, a directory, a device or a FIFO, and never blocks.
bool open_for_reading(const char* path, file* out);

// The permission bits of the open file `f` and its group, for files made
// from it (as a copy of it would get them); 0600 when the host cannot tell.
permissions permissions_of(file f);

// Creates `path` as a new, empty file open for binary reading and writing,
// with the permission bits `mode` as far as the umask allows (the group's
// only where the new file's group is mode.group). Fails when
// anything of that name exists already (a link is never followed, nothing
// is truncated) and never blocks. Where the host has interrupts, one that
// comes after a successful creation waits for the next remove_on_interrupt,
// which the caller makes at once: so the new file is never left behind
// by an interrupt before it is named there.
bool create_new_file(const char* path, permissions mode, file* out);

// Creates a new file that has no name yet, in the current directory, open
// for binary reading and writing, with the permission bits `mode` as
// create_new_file gives them: it appears only once name_unnamed_file gives
// it a name, and goes with the program if it never gets one. False where the host or
// the file system has no such files, or where they could not be named
// safely; the caller then creates a named file.
bool create_unnamed_file(permissions mode, file* out);

// Gives the unnamed file `f` the name `path` in the current directory.
// False when anything has that name already, or the name cannot be given;
// a name that turns out not to be `f` is removed again.
bool name_unnamed_file(file f, const char* path);

// Moves the position of `f` back to its first byte; false on an error.
bool rewind_file(file f);

// The length of an open regular file in bytes; 0 when the host cannot tell.
uint64_t file_size(file f);

// The room the open file `f` takes on the disk, in bytes: less than its
// length for a file with holes (a sparse file, whose holes read as zeros);
// UINT64_MAX where the host cannot tell.
uint64_t space_on_disk(file f);

// Asks the file system to set space aside for about `size` bytes that are
// about to be written to `f`, without changing its length, so that the
// writes need not find room piece by piece. Only a hint: it may do nothing.
// It never takes more than half of the room the disk has free, and sets
// nothing aside for a file that has a name, which a killed program would
// leave holding room that nobody wrote. Space set aside beyond what was
// written is given back by name_unnamed_file (before the file has a name)
// or by close_file.
void reserve_space(file f, uint64_t size);

// Reads up to `capacity` bytes. Returns the count, 0 at end of file, or -1
// on a read error.
int64_t read_file(file f, unsigned char* buffer, size_t capacity);

// Reads as read_file does, into `buffer` or, where the host can, in place:
// a window of the file mapped into memory, readable until the next call
// for `f`, its rewind_file or its close_file. Points `*bytes` at what was
// read. Where a file is cut under its window, the rest of the window reads
// as zeros and the next call fails.
int64_t read_in_place(file f, unsigned char* buffer, size_t capacity, const unsigned char** bytes);

// Writes all `size` bytes; false on any error. A host may report a write
// whole that the disk then cannot hold: flush_file and file_size tell.
bool write_file(file f, const unsigned char* bytes, size_t size);

// Sends what was written to `f` to the disk and waits until it is there;
// false when that fails (a write error that the disk reports only now).
bool flush_file(file f);

// Closes the file; false when the close reports an error (a delayed write
// failure, for instance). The file is closed either way.
bool close_file(file f);

// Deletes the name `path` (a link itself, never what it points to); false
// when it could not be deleted.
bool remove_file(const char* path);

// The longest name remove_on_interrupt takes.
constexpr size_t CLEANUP_PATH_MAX = 64;

// From now on an interrupt of the program (Ctrl-C, or a request to end it)
// removes the file `path`, and `also` where given, before the program
// ends, so that no half-written file of its own is left; nullptr, or a
// name longer than CLEANUP_PATH_MAX, removes nothing. Hosts without such
// interrupts do nothing.
void remove_on_interrupt(const char* path, const char* also = nullptr);

// Whether `path` names the open file `f`, following links. False when it
// names nothing or another file, or when the host cannot tell. (DOS has no
// links: there it is whether `path` is the name `f` was opened under.)
bool names_file(const char* path, file f);

// Whether `path` names an existing directory.
bool names_directory(const char* path);

// Whether anything has the name `path` (a link itself, whatever it points
// to).
bool name_exists(const char* path);

// The longest name name_as_opened gives back, its NUL not counted.
constexpr size_t OPENED_NAME_MAX = 260;

// The file name `name` (without a directory) as the system opens it: on
// Windows without the trailing dots and spaces it ignores, on DOS in its
// 8.3 form. Fills `out` (OPENED_NAME_MAX + 1 bytes) NUL-terminated, with
// `name` itself where the system opens names as they are written or
// cannot tell, and empty where the name is no file of its own (on Windows,
// "A.MBX:X" is a stream of the file A.MBX).
void name_as_opened(const char* name, char* out);

// Puts the file `from` in place of `to`, replacing whatever `to` names (a
// link is replaced, not followed), and waits until the change is on the
// disk where the host can. False when it cannot be done.
bool replace_file(const char* from, const char* to);

// Shows one console message: `before` and `after` are fixed texts in
// Shift_JIS, `argument` is inserted between them unchanged. "\n" in the
// fixed texts is a line break; one line break follows the message, and the
// text is cut as compose_console_line says. Console errors are ignored.
void show_message(std::string_view before, std::string_view argument, std::string_view after);

// Whether the console is a regular file (standard output redirected to
// one), so that console_writes_into is worth asking.
bool console_is_a_file();

// Whether console messages would be written into the open file `f`
// (standard output redirected onto it). True also where the console is a
// file whose identity the host cannot read, which may be `f`.
bool console_writes_into(file f);

// From now on console messages are shown nowhere.
void silence_console();

}  // namespace tavro::host
