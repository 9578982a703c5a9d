// The command driver: the banner, the argument loop, and one folder job per
// argument.
#pragma once

#include <string_view>

#include "path/fixed_text.h"
#include "path/path.h"

namespace tavro {

constexpr std::string_view PROGRAM_VERSION = "1.0.0";
constexpr std::string_view FOLDER_EXTENSION = "MBX";
constexpr std::string_view WORK_EXTENSION = ".$$$";

// The three file names of a folder job, derived from its argument.
struct job_names {
  fixed_text<MERGED_PATH_MAX> folder_path;   // drive, directory, name and ".MBX"
  fixed_text<NAME_MAX_BYTES + 4> work_name;  // name and ".$$$", in the current directory
  fixed_text<NAME_MAX_BYTES> mailbox_name;   // name alone, in the current directory
};

job_names names_for(std::string_view argument);

// Runs one folder job: decodes the folder into the work file, then writes the
// mailbox. Reports its own failures on the console.
void run_folder_job(std::string_view argument);

// The whole program: host start-up, the banner, then a job per argument
// after argv[0]. Always returns 0.
int run_program(int argc, char** argv);

}  // namespace tavro
