// Running the built program as a user would: in a chosen directory, with a
// chosen environment, capturing what it prints. One implementation per host.
#pragma once

#include <string>
#include <vector>

namespace tavro::testing {

struct run_result {
  int exit_code = -1;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};

// Runs `program` with `arguments` (argv[1] on) in `directory`, with only the
// variables in `environment` ("NAME=value") set.
run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const std::vector<std::string>& environment);

// As run_program, with standard input read from the file `input` (an
// absolute path) instead of an empty input.
run_result run_program_on_input(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& directory,
                                const std::vector<std::string>& environment,
                                const std::string& input);

// What the program's standard output is, for the cases where the console
// itself fails or is a terminal (POSIX hosts only): a pipe that is read to
// its end, a closed descriptor, a pipe whose reading end is already closed,
// with SIGPIPE at its default action so that only the program can ignore
// it, or a pseudo-terminal in raw mode (no byte of the output changed on
// its way), read to its end.
enum class console_mode { pipe, closed, broken_pipe, terminal };

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const std::vector<std::string>& environment,
                       console_mode console);

}  // namespace tavro::testing
