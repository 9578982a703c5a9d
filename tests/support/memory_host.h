// A host for the driver tests that keeps its files in memory and can make
// any of its calls fail: the nth call of a kind, or every call of it from
// the nth on, either with the call's own error or quietly (a write that
// keeps only part of its bytes, a length one byte short, a read that finds
// the end early). Every function of host/host.h that the folder jobs call
// is here, or in the hosts' shared fallbacks for reading in place and for
// names as opened (src/host/fallback_*.cpp), so the driver library links
// against it instead of a real host, and every failure branch of the
// driver can be reached on every build.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavro::testing {

// The calls of host/host.h that can be made to fail.
enum class host_call {
  open_for_reading,
  permissions_of,
  create_new_file,
  create_unnamed_file,
  name_unnamed_file,
  rewind_file,
  file_size,
  space_on_disk,
  reserve_space,
  read_file,
  write_file,
  flush_file,
  close_file,
  remove_file,
  names_file,
  names_directory,
  name_exists,
  replace_file,
  show_message,
  count
};

const char* name_of(host_call call);

// How a call fails: with its own error (false, -1, a length of 0, a
// message lost, no room on the disk known, no room set aside), or
// reporting success having done less (write_file keeps
// half of its bytes, file_size tells one byte less). A flush_file that
// fails on a file written through it has lost the second half of the
// file (it reads as zeros, at the same length), as a disk that ran out
// underneath does.
enum class failure { error, quiet };

struct fault {
  host_call call;
  int nth;               // the first call that fails, counted from 1
  bool lasting = false;  // every later call of the kind fails too
  failure how = failure::error;
};

struct memory_file {
  std::string bytes;
  uint32_t mode = 0;
  uint64_t holes = 0;  // bytes of it that take no room on the disk (a sparse file)
};

struct memory_host {
  // The current directory: names of files, and names of directories.
  std::map<std::string, std::shared_ptr<memory_file>> files;
  std::vector<std::string> directories;
  // Whether the host has files without a name.
  bool unnamed_files = true;
  uint32_t umask = 022;
  std::vector<fault> faults;

  // What happened: the console's bytes (Shift_JIS, "\n" after each
  // message) and every call made, in order.
  std::string console;
  std::vector<host_call> calls;
  uint64_t bytes_written = 0;  // handed to write_file, in all
  // Each reserve_space that was not refused, in order: the room it asked
  // for, and how long the file was then.
  struct reservation {
    uint64_t asked;
    uint64_t length;
  };
  std::vector<reservation> reservations;
  // Called before every call with the host as it is then.
  std::function<void(const memory_host&)> on_call;

  struct open_file {
    std::shared_ptr<memory_file> file;
    uint64_t position = 0;
    bool written = false;  // write_file was called on it
  };
  std::map<intptr_t, open_file> open;
  intptr_t next_handle = 3;
  int counts[static_cast<int>(host_call::count)] = {};
};

// The host the host functions work on. reset_host() gives a fresh one.
memory_host& the_host();
void reset_host();

}  // namespace tavro::testing
