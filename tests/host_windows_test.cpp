// The Windows host's lead-byte table, read from the ANSI code page the
// process runs under (932 under a Japanese locale, 1252 under the C locale),
// its names as opened and its standard handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <utility>

#include "host/host.h"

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

}  // namespace
}  // namespace tavro
