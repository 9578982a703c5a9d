// The folder decoder on in-memory folders: the signature test, the body
// rules, and what happens when the folder ends early or a read fails.
#include "convert/decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/format.h"
#include "memory_streams.h"
#include "support/folders.h"

namespace tavro {
namespace {

using testing::memory_sink;
using testing::memory_source;
using testing::visible;

const std::string HEADER = testing::folder("");
const std::string RECORD = "\x7F" + std::string(14, 'r');  // marker and its 14 header bytes
const std::string SEP = std::string(1, '\0') + std::string(SEPARATOR_TEXT) + "\r\n";

struct decoded {
  pass_result result;
  std::string work;
  uint64_t records;
};

// Decodes `folder`, which starts with its signature, through small buffers
// and reads of `chunk` bytes, so that every rule meets a buffer boundary.
decoded decode(const std::string& folder, size_t chunk = 1 << 20, size_t buffer = 16) {
  memory_source in(folder, buffer, chunk);
  memory_sink out(buffer);
  EXPECT_EQ(check_signature(in.stream), signature_result::matches);
  decoded d;
  d.result = decode_folder_body(in.stream, out.stream, &d.records);
  d.work = out.bytes;
  return d;
}

TEST(DecoderTest, BodyRules) {
  struct body_case {
    std::string body, work;
    uint64_t records;
  };
  const body_case cases[] = {
      {RECORD + "A" + std::string(1, '\0') + "B" + std::string(2, '\0'), SEP + "A\r\nB\r\n", 1},
      {"AB", "AB", 0},
      {std::string(2, '\0') + RECORD + "C", SEP + "C", 1},
      {RECORD + std::string(1, '\0') + "C" + std::string(1, '\0'), SEP + "\r\nC\r\n", 1},
      {"A\x7F"
       "B" +
           std::string(1, '\0'),
       "A\x7F"
       "B\r\n",
       0},
      {RECORD + "\x7F" + std::string(1, '\0'), SEP + "\x7F\r\n", 1},
      {"\x7F" + std::string(10, 'r'), "", 0},
      {"A\r\n\x7F"
       "B",
       "A\r\n\x7F"
       "B",
       0},
      {"", "", 0},
      {"\xFF\x1A\x82\xA0" + std::string(1, '\0') + RECORD, "\xFF\x1A\x82\xA0\r\n" + SEP, 1},
      {RECORD + "From x" + std::string(1, '\0') + RECORD + std::string(1, '\0') + RECORD,
       SEP + "From x\r\n" + SEP + "\r\n" + SEP, 3},
      // A record header cut short after a complete line keeps that line.
      {"A" + std::string(1, '\0') + "\x7F" + std::string(13, 'r'), "A\r\n", 0},
  };
  for (const body_case& c : cases) {
    for (size_t chunk : {size_t(1), size_t(3), size_t(1) << 20}) {
      decoded d = decode(HEADER + c.body, chunk);
      EXPECT_EQ(d.result, pass_result::done) << visible(c.body);
      EXPECT_EQ(visible(d.work), visible(c.work)) << visible(c.body) << " chunk " << chunk;
      EXPECT_EQ(d.records, c.records) << visible(c.body);
    }
  }
}

TEST(DecoderTest, LargeBuffersGiveTheSameBytesAsSmallOnes) {
  // Large buffers let the decoder copy text many bytes at a time; 16-byte
  // buffers never do. Mixed bodies, with every rule at every offset, must
  // decode the same both ways.
  const std::string pieces[] = {
      "A",        "Subject: x", std::string(1, '\0'), std::string(2, '\0'), RECORD,
      "\x7F",     "\r\n",       std::string(15, 't'), std::string(16, 'u'), std::string(40, 'v'),
      "\x82\xA0", "From y"};
  testing::seeded_random random{1};
  for (int round = 0; round < 500; ++round) {
    std::string body;
    for (size_t i = random.next() % 80; i > 0; --i)
      body += pieces[random.next() % std::size(pieces)];
    decoded fast = decode(HEADER + body, 1 << 20, 4096);
    decoded slow = decode(HEADER + body, 1 << 20, 16);
    ASSERT_EQ(visible(fast.work), visible(slow.work)) << visible(body);
    ASSERT_EQ(fast.records, slow.records) << visible(body);
  }
}

TEST(DecoderTest, HeaderCutShortGivesEmptyWorkFile) {
  for (size_t length : {size_t(4), size_t(20), size_t(84), size_t(85)}) {
    decoded d = decode(HEADER.substr(0, length));
    EXPECT_EQ(d.result, pass_result::done) << length;
    EXPECT_EQ(d.work, "") << length;
  }
  // The header is 81 bytes, not 80: byte 85 is the first body byte.
  EXPECT_EQ(decode(HEADER + "Z").work, "Z");
  EXPECT_EQ(decode(HEADER.substr(0, 84) + "Z").work, "");
}

TEST(DecoderTest, SignatureFailures) {
  const std::pair<std::string, signature_result> cases[] = {
      {"JMF6", signature_result::matches}, {"JMF6xyz", signature_result::matches},
      {"", signature_result::differs},     {"JMF", signature_result::differs},
      {"JMF5", signature_result::differs}, {"jmf6", signature_result::differs},
      {"XMF6", signature_result::differs},
  };
  for (const auto& [bytes, expected] : cases) {
    memory_source in(bytes);
    EXPECT_EQ(check_signature(in.stream), expected) << visible(bytes);
  }
  memory_source unreadable("JMF6");
  unreadable.fail_at = 0;
  EXPECT_EQ(check_signature(unreadable.stream), signature_result::read_failed);
}

TEST(DecoderTest, ReadAndWriteErrorsAreReported) {
  std::string folder = HEADER + RECORD + std::string(500, 'x') + std::string(1, '\0');
  memory_source in(folder, 16, 7);
  in.fail_at = 300;
  memory_sink out(16);
  ASSERT_EQ(check_signature(in.stream), signature_result::matches);
  EXPECT_EQ(decode_folder_body(in.stream, out.stream), pass_result::read_failed);

  memory_source in2(folder, 16);
  memory_sink full(16);
  full.room = 100;
  ASSERT_EQ(check_signature(in2.stream), signature_result::matches);
  EXPECT_EQ(decode_folder_body(in2.stream, full.stream), pass_result::write_failed);
  EXPECT_LT(in2.offset, folder.size());  // it gave up instead of reading on
}

}  // namespace
}  // namespace tavro
