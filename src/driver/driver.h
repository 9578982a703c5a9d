// The command driver: the banner, the argument loop, and one folder job per
// argument, from the folder's name to the finished mailbox.
#pragma once

#include <cstdint>
#include <string_view>

#include "path/fixed_text.h"
#include "path/path.h"

namespace tavro {

// The file names of a folder job, derived from its argument.
struct job_names {
  // Drive, directory, the name as cut and ".MBX": the path the folder is
  // looked for under last, and named by when it is not found. Empty when it
  // would be longer than FOLDER_PATH_MAX (no such path can be opened).
  fixed_text<FOLDER_PATH_MAX> folder_path;
  // The same with the name as written, where the cut shortened it (else
  // empty): the folder is looked for under it first. Where that path is too
  // long to be built, both paths are empty.
  fixed_text<FOLDER_PATH_MAX> written_folder_path;
  // Whether the cut shortened the name (never under the DOS limits).
  bool name_cut = false;
  // In the current directory: the cut name with ".$$$", the cut name alone,
  // and the cut name with ".$$M" for the mailbox while it is written.
  fixed_text<NAME_BYTES_MAX + WORK_EXTENSION.size()> work_name;
  fixed_text<NAME_BYTES_MAX> mailbox_name;
  fixed_text<NAME_BYTES_MAX + NEW_MAILBOX_EXTENSION.size()> new_mailbox_name;
};

// The names for `argument` under `limits`; `separator` is what the path
// rules put after a directory part that does not end in one.
job_names names_for(std::string_view argument, char separator, path_limits limits);

// Runs one folder job: the mailbox written in one read of the folder, or
// the work file left where the mailbox cannot be. Reports its own failures
// on the console. `*messages`, when given, receives the number of messages
// once the mailbox is in place (and is left alone when it is not).
void run_folder_job(std::string_view argument, uint64_t* messages = nullptr);

// The whole program: host start-up, the banner, then a job per argument
// after argv[0]. Always returns 0.
int run_program(int argc, char** argv);

}  // namespace tavro
