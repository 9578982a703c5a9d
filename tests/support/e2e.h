// A fixture for running the built program in a fresh temporary directory and
// looking at exactly what it printed and which files it left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/folders.h"
#include "support/run_program.h"

namespace tavro::testing {

// The line break the program writes on this host's console, and the
// separator it puts after a directory part that does not end in one.
#ifdef _WIN32
inline const std::string NL = "\r\n";
inline const std::string DIRECTORY_SEPARATOR = "\\";
#else
inline const std::string NL = "\n";
inline const std::string DIRECTORY_SEPARATOR = "/";
#endif

// The character sets the console texts come out in.
enum class text_set { utf8, shift_jis };

// The set of the texts under the C locale, which the tests run under unless
// they name another: UTF-8 on POSIX hosts; on Windows the Shift_JIS bytes,
// which is what a redirected output gets there.
#ifdef _WIN32
inline constexpr text_set C_LOCALE_TEXT = text_set::shift_jis;
#else
inline constexpr text_set C_LOCALE_TEXT = text_set::utf8;
#endif

// The console texts as the program shows them in `set`, with `name` as it
// was given (never converted).
std::string banner();
std::string cannot_open(const std::string& name, text_set set = C_LOCALE_TEXT);
std::string source(const std::string& name, text_set set = C_LOCALE_TEXT);
std::string bad_format(text_set set = C_LOCALE_TEXT);
std::string writing(const std::string& name, text_set set = C_LOCALE_TEXT);
std::string cannot_read(const std::string& name, text_set set = C_LOCALE_TEXT);
std::string cannot_write(const std::string& name, text_set set = C_LOCALE_TEXT);

// The texts of tavro-charset, on its standard error.
std::string charset_usage(text_set set = C_LOCALE_TEXT);
std::string bad_charset(const std::string& name, text_set set = C_LOCALE_TEXT);
std::string not_a_mailbox(text_set set = C_LOCALE_TEXT);
std::string cannot_read_input(text_set set = C_LOCALE_TEXT);
std::string cannot_write_output(text_set set = C_LOCALE_TEXT);
std::string cannot_write_temporary(text_set set = C_LOCALE_TEXT);
std::string input_is_output(text_set set = C_LOCALE_TEXT);

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  // Names of the entries of the directory (and of `sub`, as "sub/name").
  std::set<std::string> files(const std::string& sub = "") const;

  // The environment the program runs with: LC_ALL set to `locale`, PATH, and
  // any further "NAME=value" pairs.
  std::vector<std::string> environment(const std::string& locale = "C",
                                       const std::vector<std::string>& extra = {}) const;

  // Runs the program in the directory with LC_ALL set to `locale` (and any
  // further "NAME=value" pairs).
  run_result run(const std::vector<std::string>& arguments, const std::string& locale = "C",
                 const std::vector<std::string>& extra_environment = {}) const;

  // Runs `script` with /bin/sh (POSIX hosts) in the directory with LC_ALL
  // set to `locale`; "$0" is the program and "$@" are `arguments`.
  run_result run_shell(const std::string& script, const std::vector<std::string>& arguments,
                       const std::string& locale = "C") const;

  // Runs the program once over the first member of each pair, none of whose
  // folders exist, and expects a cannot-open message naming the second.
  void expect_folder_paths(const std::vector<std::pair<std::string, std::string>>& cases) const;

  std::filesystem::path dir_;
};

}  // namespace tavro::testing
