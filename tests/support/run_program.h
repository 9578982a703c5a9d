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

}  // namespace tavro::testing
