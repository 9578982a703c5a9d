// The Windows host's lead-byte table, read from the ANSI code page the
// process runs under (932 under a Japanese locale, 1252 under the C locale),
// its names as opened, its standard handles and how it removes a name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "host/charset_host.h"
#include "host/host.h"
#include "support/wine_links.h"

namespace tavro {
namespace {

// The test scripts say which code page the run is meant to have, so that a
// locale that failed to take effect fails here instead of skipping the
// double-byte cases.
TEST(HostWindowsTest, RunsUnderTheExpectedCodePage) {
  const char* expected = std::getenv("TAVRO_EXPECT_CODE_PAGE");
  if (expected == nullptr) GTEST_SKIP() << "TAVRO_EXPECT_CODE_PAGE is not set";
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

TEST(HostWindowsTest, LeadByteTableFollowsTheAnsiCodePage) {
  lead_byte_range ranges[LEAD_BYTE_RANGES_MAX] = {};
  size_t count = host::lead_byte_table(ranges, LEAD_BYTE_RANGES_MAX);
  switch (GetACP()) {
    case 932:
      ASSERT_EQ(count, 2u);
      EXPECT_EQ(ranges[0].first, 0x81);
      EXPECT_EQ(ranges[0].last, 0x9F);
      EXPECT_EQ(ranges[1].first, 0xE0);
      EXPECT_EQ(ranges[1].last, 0xFC);
      break;
    case 1252:
      EXPECT_EQ(count, 0u);
      break;
    default:
      GTEST_SKIP() << "ANSI code page " << GetACP();
  }
}

TEST(HostWindowsTest, LeadByteTableStopsAtTheRoomGiven) {
  if (GetACP() != 932) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
  lead_byte_range ranges[2] = {};
  EXPECT_EQ(host::lead_byte_table(ranges, 1), 1u);
  EXPECT_EQ(ranges[0].first, 0x81);
  EXPECT_EQ(ranges[1].first, 0x00);
}

// Names as Windows opens them: trailing dots and spaces dropped, and a name
// with a colon, which is a stream of another file, no file name at all.
TEST(HostWindowsTest, NamesAsOpened) {
  const std::pair<const char*, const char*> cases[] = {
      {"INBOX", "INBOX"}, {"A.MBX.", "A.MBX"}, {"A.MBX. .", "A.MBX"},
      {"A.MBX:X", ""},    {"INBOX:X.$$$", ""}, {"INBOX.$$M", "INBOX.$$M"},
  };
  for (const auto& [name, opened] : cases) {
    char out[host::OPENED_NAME_MAX + 1];
    host::name_as_opened(name, out);
    EXPECT_STREQ(out, opened) << name;
  }
}

// A standard handle that is missing when the program starts (a process
// started without one has NULL there) is told from one that is there.
TEST(HostWindowsTest, StandardStreamsClosedAtStart) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  struct handles_case {
    HANDLE input, output;
    bool input_closed, output_closed;
  };
  const handles_case cases[] = {
      {input, output, false, false},
      {nullptr, output, true, false},
      {input, nullptr, false, true},
      {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, true, true},
  };
  for (const handles_case& c : cases) {
    SetStdHandle(STD_INPUT_HANDLE, c.input);
    SetStdHandle(STD_OUTPUT_HANDLE, c.output);
    host::start();
    bool input_closed = host::closed_at_start(host::standard_stream::input);
    bool output_closed = host::closed_at_start(host::standard_stream::output);
    // The test's own handles back, and the host started on them again.
    SetStdHandle(STD_INPUT_HANDLE, input);
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    host::start();
    EXPECT_EQ(input_closed, c.input_closed) << c.input << " " << c.output;
    EXPECT_EQ(output_closed, c.output_closed) << c.input << " " << c.output;
  }
}

std::set<std::string> entries(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// remove_file takes the name away and never what a link points to, which
// wine's DeleteFileA deletes; a name it cannot take stays, with false.
TEST(HostWindowsTest, RemoveFileTakesOnlyTheName) {
  if (!testing::under_wine()) GTEST_SKIP() << "planting Linux symbolic links needs wine";
  struct removal_case {
    const char* what;
    const char* make;  // the shell command that makes the name, before it
    bool removed;
  };
  const removal_case cases[] = {
      {"nothing", nullptr, true},
      {"a file of its own", "cp OTHER/KEEP", true},
      {"a symbolic link to a file", "ln -s OTHER/KEEP", true},
      {"a symbolic link to nothing", "ln -s OTHER/NONE", true},
      {"a hard link", "ln OTHER/KEEP", true},
      {"a symbolic link to a directory", "ln -s OTHER/DIR", false},
      {"a directory", "mkdir", false},
  };
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("tavro-remove-" + std::to_string(std::random_device()()));
  std::filesystem::path other = dir / "OTHER";
  std::filesystem::path marker = dir / "ended.marker";
  const char* NAME = "NAME.$$$";
  const std::string quoted_name = std::string("'") + NAME + "'";
  ASSERT_TRUE(std::filesystem::create_directories(other / "DIR"));
  char saved[MAX_PATH + 1];
  ASSERT_NE(GetCurrentDirectoryA(sizeof saved, saved), 0u);
  // The commands run in the directory; a symbolic link's target is relative
  // to it.
  std::string in_dir = "cd " + testing::linux_path(dir) + " && ";
  for (const removal_case& c : cases) {
    std::ofstream(other / "KEEP", std::ios::binary) << "kept";
    if (c.make != nullptr) {
      ASSERT_TRUE(testing::run_linux_shell(in_dir + c.make + " " + quoted_name, marker)) << c.what;
      ASSERT_TRUE(testing::linux_name_exists(dir / NAME)) << c.what;
    }
    ASSERT_TRUE(SetCurrentDirectoryA(dir.string().c_str()));
    bool removed = host::remove_file(NAME);
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(removed, c.removed) << c.what;
    EXPECT_EQ(testing::linux_name_exists(dir / NAME), c.make != nullptr && !c.removed) << c.what;
    // Nothing else has gone or come, the new file that took the name
    // included.
    std::set<std::string> left = entries(dir);
    left.erase(NAME);
    EXPECT_EQ(left, (std::set<std::string>{"OTHER"})) << c.what;
    EXPECT_EQ(entries(other), (std::set<std::string>{"DIR", "KEEP"})) << c.what;
    std::ifstream kept(other / "KEEP", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept") << c.what;
    ASSERT_TRUE(testing::run_linux_shell(in_dir + "rm -rf " + quoted_name, marker));
  }
  ASSERT_TRUE(testing::run_linux_shell("rm -rf " + testing::linux_path(dir),
                                       dir.parent_path() / "tavro-remove.marker"));
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace tavro
