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
  fixed_text<MERGED_PATH_MAX> folder_path;  // drive, directory, name and ".MBX"
  // In the current directory: the name with ".$$$", the name alone, and the
  // name with ".$$M" for the mailbox while it is written.
  fixed_text<NAME_MAX_BYTES + WORK_EXTENSION.size()> work_name;
  fixed_text<NAME_MAX_BYTES> mailbox_name;
  fixed_text<NAME_MAX_BYTES + NEW_MAILBOX_EXTENSION.size()> new_mailbox_name;
};

// The names for `argument`; `separator` is what the path rules put after a
// directory part that does not end in one.
job_names names_for(std::string_view argument, char separator);

// Runs one folder job: decodes the folder into the work file, then writes the
// mailbox. Reports its own failures on the console. `*messages`, when given,
// receives the number of messages once the folder is decoded (and is left
// alone when the job fails before that).
void run_folder_job(std::string_view argument, uint64_t* messages = nullptr);

// The whole program: host start-up, the banner, then a job per argument
// after argv[0]. Always returns 0.
int run_program(int argc, char** argv);

}  // namespace tavro
