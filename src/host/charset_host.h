// The host services tavro-charset needs beyond host.h: it reads standard
// input twice at once (a copy of it when it is a pipe), writes its output
// to standard output and its messages to standard error. Only the hosts
// that build that program have them (POSIX and Windows); the DOS and web
// builds do not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace tavro::host {

// From now on show_message writes to standard error.
void show_messages_on_error_output();

// tavro-charset's two standard streams, as closed_at_start names them.
enum class standard_stream { input, output };

// Whether `stream` was closed when the program started (on Windows: the
// process got no handle for it). What stands in its place then is none of
// the user's: start() may have put the null device there, which reads as an
// empty input and takes every write unseen. Call after start().
bool closed_at_start(standard_stream stream);

// Standard input, when it is a regular file (redirected from one), and the
// offset it stands at. False for a pipe, a terminal or a device.
bool standard_input_file(file* out, uint64_t* start);

// Standard input, as a file to read from with read_file, whatever it is.
file standard_input();

// Creates a new, empty file open for reading and writing in the system's
// directory for temporary files (TMPDIR on POSIX hosts, or /tmp), which has
// no name, or loses it when it is closed, so that nothing of it is left
// once it is closed or the program ends. False when it cannot be created.
bool create_temporary_file(file* out);

// Reads up to `capacity` bytes of `f` at `offset`, whatever the file's
// position (which it may move), so that two readers can share the file. As
// read_file: the count, 0 at the end, or -1 on a read error.
int64_t read_file_at(file f, uint64_t offset, unsigned char* buffer, size_t capacity);

// Standard output, as a file to write to.
file standard_output();

// Whether the open files `a` and `b` are one file (standard output
// redirected onto standard input's file, say). False when the host cannot
// tell.
bool is_same_file(file a, file b);

}  // namespace tavro::host
