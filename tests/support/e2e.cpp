// The end-to-end fixture and the expected console texts.
#include "support/e2e.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace tavro::testing {

namespace fs = std::filesystem;

namespace {

// A fixed text in both sets.
struct fixed_text {
  // The order of the members matters: each constant below lists its Shift_JIS bytes first and its
  // UTF-8 text second, and since both are plain strings, swapping them would still compile.
  std::string shift_jis, utf8;
  const std::string& in(text_set set) const { return set == text_set::utf8 ? utf8 : shift_jis; }
};

// The trailing space belongs to the text, so a name can follow it directly.
const fixed_text ERROR_PREFIX{"\x83\x47\x83\x89\x81\x5b\x81\x46\x20", "エラー： "};
// Starts with a space because the name comes right before it.
const fixed_text CANNOT_OPEN{"\x20\x82\xf0\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x81\x42",
                             " を開けません。"};
const fixed_text CANNOT_READ{
    "\x20\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42",
    " を読み込めません。"};
const fixed_text CANNOT_WRITE{
    "\x20\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42",
    " に書き込めません。"};
const fixed_text SOURCE{"\x95\xcf\x8a\xb7\x8c\xb3\x81\x46\x20", "変換元： "};
const fixed_text WRITING{"\x8f\x6f\x97\xcd\x92\x86\x81\x46\x20", "出力中： "};
const fixed_text BAD_FORMAT{
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8c\x60\x8e\xae\x82\xaa\x88\xe1\x82\xa2\x82\xdc"
    "\x82\xb7\x81\x42",
    "ファイルの形式が違います。"};

// The texts of tavro-charset.
const fixed_text CHARSET_USAGE{
    "\x8e\x67\x82\xa2\x95\xfb\x81\x46\x20tavro-charset\x20[\x95\xb6\x8e\x9a\x83\x52\x81\x5b\x83"
    "\x68\x96\xbc]\x20<\x20\x83\x81\x81\x5b\x83\x8b\x83\x7b\x83\x62\x83\x4e\x83\x58\x20>\x20\x8f"
    "\x6f\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b",
    "使い方： tavro-charset [文字コード名] < メールボックス > 出力ファイル"};
const fixed_text BAD_CHARSET{
    "\x20\x82\xcd\x95\xb6\x8e\x9a\x83\x52\x81\x5b\x83\x68\x96\xbc\x82\xc9\x8e\x67\x82\xa6\x82"
    "\xdc\x82\xb9\x82\xf1\x81\x42",
    " は文字コード名に使えません。"};
const fixed_text CANNOT_WRITE_TEMPORARY{
    "\x88\xea\x8e\x9e\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82"
    "\xdc\x82\xb9\x82\xf1\x81\x42",
    "一時ファイルに書き込めません。"};
// The literal is cut before "1" and before "From" because a hex escape takes in as many hex digits
// as follow: "\x69" joined to "1", or "\x20" joined to the "F" of "From", would be read as one
// longer escape.
const fixed_text NOT_A_MAILBOX{
    "\x95\x57\x8f\x80\x93\xfc\x97\xcd\x82\xaa\x83\x81\x81\x5b\x83\x8b\x83\x7b\x83\x62\x83\x4e"
    "\x83\x58\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x69"
    "1\x20\x8d\x73\x96\xda\x82\xaa\x20"
    "From\x20\x8d\x73\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x6a\x81\x42",
    "標準入力がメールボックスではありません（1 行目が From 行ではありません）。"};
const fixed_text CANNOT_READ_INPUT{
    "\x95\x57\x8f\x80\x93\xfc\x97\xcd\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9"
    "\x82\xf1\x81\x42",
    "標準入力を読み込めません。"};
const fixed_text CANNOT_WRITE_OUTPUT{
    "\x95\x57\x8f\x80\x8f\x6f\x97\xcd\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9"
    "\x82\xf1\x81\x42",
    "標準出力に書き込めません。"};
const fixed_text INPUT_IS_OUTPUT{
    "\x95\x57\x8f\x80\x8f\x6f\x97\xcd\x82\xaa\x95\x57\x8f\x80\x93\xfc\x97\xcd\x82\xc6\x93\xaf"
    "\x82\xb6\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc5\x82\xb7\x81\x42",
    "標準出力が標準入力と同じファイルです。"};

}  // namespace

// The usage text stands without the error prefix.
std::string charset_usage(text_set set) { return CHARSET_USAGE.in(set) + NL; }
std::string bad_charset(const std::string& name, text_set set) {
  // The name goes in byte for byte, so under Shift_JIS a name given in UTF-8 leaves a line of
  // mixed encodings, as the expected output should have it.
  return ERROR_PREFIX.in(set) + name + BAD_CHARSET.in(set) + NL;
}
std::string cannot_write_temporary(text_set set) {
  return ERROR_PREFIX.in(set) + CANNOT_WRITE_TEMPORARY.in(set) + NL;
}
std::string not_a_mailbox(text_set set) {
  return ERROR_PREFIX.in(set) + NOT_A_MAILBOX.in(set) + NL;
}
std::string cannot_read_input(text_set set) {
  return ERROR_PREFIX.in(set) + CANNOT_READ_INPUT.in(set) + NL;
}
std::string cannot_write_output(text_set set) {
  return ERROR_PREFIX.in(set) + CANNOT_WRITE_OUTPUT.in(set) + NL;
}
std::string input_is_output(text_set set) {
  return ERROR_PREFIX.in(set) + INPUT_IS_OUTPUT.in(set) + NL;
}

// Takes no text_set since it holds no Japanese text; the second NL makes the blank line after it.
std::string banner() {
  return std::string("tavro Ver.") + TAVRO_VERSION + "  Copyright (C) 2026 tavro contributors" +
         NL + NL;
}
// For the name "a.jmf" in UTF-8 this gives "エラー： a.jmf を開けません。" and a line break.
std::string cannot_open(const std::string& name, text_set set) {
  return ERROR_PREFIX.in(set) + name + CANNOT_OPEN.in(set) + NL;
}
// A progress line, not an error: it has no error prefix.
std::string source(const std::string& name, text_set set) { return SOURCE.in(set) + name + NL; }
std::string bad_format(text_set set) { return ERROR_PREFIX.in(set) + BAD_FORMAT.in(set) + NL; }
std::string writing(const std::string& name, text_set set) { return WRITING.in(set) + name + NL; }
std::string cannot_read(const std::string& name, text_set set) {
  return ERROR_PREFIX.in(set) + name + CANNOT_READ.in(set) + NL;
}
std::string cannot_write(const std::string& name, text_set set) {
  return ERROR_PREFIX.in(set) + name + CANNOT_WRITE.in(set) + NL;
}

// Tries up to 100 random names, so that test processes running at the same time get separate
// directories.
void ProgramTest::SetUp() {
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("tavro-test-" + std::to_string(random()));
    // Returns false when the directory already exists, and the loop then draws another number;
    // other errors, such as a missing parent, throw.
    if (fs::create_directory(candidate)) {
      dir_ = candidate;
      return;
    }
  }
  // A fatal failure here makes GoogleTest skip the test body but still call TearDown, which then
  // finds dir_ empty.
  FAIL() << "no temporary directory";
}

void ProgramTest::TearDown() {
  // With an error code remove_all does not throw, so a leftover that cannot be deleted does not
  // fail the test.
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

void ProgramTest::write(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps "\n" and "\r\n" as given on Windows too; an existing file is replaced.
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE leaves only this function, which must therefore return void; the calling test runs
  // on after a failure.
  ASSERT_TRUE(out.good()) << name;
}

// A file that cannot be opened marks the test as failed and gives an empty string. EXPECT_TRUE is
// needed because the fatal assertions cannot be used in a function that returns a value.
std::string ProgramTest::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists one level, subdirectories included by name but not entered. files("out") with a file "a"
// in it gives {"out/a"}, joined by "/" on Windows as well. A missing directory throws.
std::set<std::string> ProgramTest::files(const std::string& sub) const {
  std::set<std::string> names;
  fs::path where = sub.empty() ? dir_ : dir_ / sub;
  for (const fs::directory_entry& entry : fs::directory_iterator(where)) {
    std::string name = entry.path().filename().string();
    names.insert(sub.empty() ? name : sub + "/" + name);
  }
  return names;
}

std::vector<std::string> ProgramTest::environment(const std::string& locale,
                                                  const std::vector<std::string>& extra) const {
  std::vector<std::string> variables{"LC_ALL=" + locale};
  // getenv gives null for an unset variable, which must not reach the std::string; PATH is then
  // left out.
  if (const char* path_variable = std::getenv("PATH")) {
    variables.push_back(std::string("PATH=") + path_variable);
  }
  variables.insert(variables.end(), extra.begin(), extra.end());
  return variables;
}

run_result ProgramTest::run(const std::vector<std::string>& arguments, const std::string& locale,
                            const std::vector<std::string>& extra_environment) const {
  run_result result =
      run_program(TAVRO_PROGRAM, arguments, dir_.string(), environment(locale, extra_environment));
  // For runs that should succeed without a word on standard error. Both checks are non-fatal, so
  // the result still reaches the caller; a test that expects another exit code or error text has
  // to use run_shell or run_program.
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  return result;
}

run_result ProgramTest::run_shell(const std::string& script,
                                  const std::vector<std::string>& arguments,
                                  const std::string& locale) const {
  // After "-c" and the script, sh takes the next argument as "$0" and the ones after it as "$1"
  // onwards, so the program's path must come before the arguments.
  std::vector<std::string> shell_arguments{"-c", script, TAVRO_PROGRAM};
  shell_arguments.insert(shell_arguments.end(), arguments.begin(), arguments.end());
  return run_program("/bin/sh", shell_arguments, dir_.string(), environment(locale));
}

void ProgramTest::expect_folder_paths(
    const std::vector<std::pair<std::string, std::string>>& cases) const {
  std::vector<std::string> arguments;
  std::string expected = banner();
  for (const auto& [argument, folder_path] : cases) {
    arguments.push_back(argument);
    expected += cannot_open(folder_path);
  }
  // The banner is expected once, then one message per pair in the given order. The texts come in
  // C_LOCALE_TEXT, which fits the "C" locale that run uses by default; run also expects exit code
  // 0, even though no folder opens.
  EXPECT_EQ(run(arguments).out, expected);
}

}  // namespace tavro::testing
