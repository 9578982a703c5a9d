// Both passes with every scan kind this build and processor can run, held
// against the plain models on seeded random folders and work files. The
// pieces are rich in the bytes the rules look at, and the buffer sizes put
// the block steps' ends, the ends of reads and the output's room at every
// offset of the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/decoder.h"
#include "convert/format.h"
#include "convert/scan.h"
#include "convert/writer.h"
#include "memory_streams.h"
#include "pass_models.h"
#include "support/folders.h"

namespace tavro {
namespace {

using testing::marked_separator;
using testing::memory_sink;
using testing::memory_source;
using testing::model_mailbox;
using testing::model_work;
using testing::visible;

// Each kind's name, as its tests and their CTest cases are named.
#define KIND_NAME(kind, ...) #kind,
const char* const KIND_NAMES[] = {TAVRO_SCAN_KINDS_EACH(KIND_NAME)};
#undef KIND_NAME

const char* kind_name(scan_kind kind) { return KIND_NAMES[static_cast<size_t>(kind)]; }

// Runs the passes with the kind of the test's parameter, and restores the
// kind the passes chose themselves.
class ScanKindsTest : public ::testing::TestWithParam<scan_kind> {
 protected:
  void SetUp() override {
    chosen_ = selected_scans();
    if (!select_scans(GetParam())) {
      GTEST_SKIP() << "this build or this processor cannot run the " << kind_name(GetParam())
                   << " scans";
    }
  }
  void TearDown() override { select_scans(chosen_); }
  const char* kind() const { return kind_name(GetParam()); }
  scan_kind chosen_ = scan_kind::portable;
};
INSTANTIATE_TEST_SUITE_P(ScanKinds, ScanKindsTest, ::testing::ValuesIn(ALL_SCAN_KINDS),
                         [](const ::testing::TestParamInfo<scan_kind>& info) {
                           return std::string(kind_name(info.param));
                         });

// Buffer sizes: (input buffer, read size, output buffer, write unit). The
// block steps need a few blocks of input and room; the small ones never
// reach them. Writes must begin at multiples of the unit; as the real
// buffers do, two rows have room beyond a unit, one of them less than the
// line step's largest chunk needs.
struct buffer_sizes {
  size_t in, chunk, out, unit;
};
const buffer_sizes SIZES[] = {
    {1 << 16, 1 << 16, 1 << 16, 4096},
    {1 << 16, 1 << 16, (1 << 16) + 3000, 1 << 14},
    {4096, 4096, 4096, 1},
    {4096, 333, 300, 1},
    {1000, 1000, 229, 1},
    {1000, 97, 640, 64},
    {1000, 97, 1024 + 400, 1024},
    {300, 97, 5000, 1},
    {16, 16, 16, 1},
};

std::string random_text(testing::seeded_random& random, const std::vector<std::string>& pieces,
                        size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += pieces[random.next() % pieces.size()];
  return text;
}

// Each pass runs twice: on input read into its buffer, and on input left
// where it lies, as a file read in place is; both must give the same bytes.
template <class pass_call>
std::string run_both_ways(const std::string& input, const buffer_sizes& sizes, pass_call pass) {
  std::string outputs[2];
  for (bool in_place : {false, true}) {
    memory_source in(input, sizes.in, sizes.chunk, in_place);
    memory_sink out(sizes.out, sizes.unit);
    pass(in.stream, out.stream);
    EXPECT_FALSE(out.off_unit) << "write unit " << sizes.unit;
    outputs[in_place] = std::move(out.bytes);
  }
  EXPECT_EQ(visible(outputs[1]), visible(outputs[0])) << "read in place";
  return outputs[0];
}

std::string decode_with(const std::string& folder, const buffer_sizes& sizes, uint64_t* records) {
  return run_both_ways(folder, sizes, [records](input_stream& in, output_stream& out) {
    EXPECT_EQ(check_signature(in), signature_result::matches);
    EXPECT_EQ(decode_folder_body(in, out, records), pass_result::done);
  });
}

std::string copy_with(const std::string& work, const buffer_sizes& sizes) {
  return run_both_ways(work, sizes, [](input_stream& in, output_stream& out) {
    EXPECT_EQ(copy_to_mailbox(in, out), pass_result::done);
  });
}

// Where the decoder's work file or record count differs from the model's
// at some buffer size of `sizes_list` (by default SIZES): the sizes and
// both work files; "" when none does.
std::string decoder_differs(const std::string& folder,
                            const std::vector<buffer_sizes>& sizes_list = {std::begin(SIZES),
                                                                           std::end(SIZES)}) {
  uint64_t expected_records = 0;
  std::string expected = model_work(folder, &expected_records);
  for (const buffer_sizes& sizes : sizes_list) {
    uint64_t records = 0;
    std::string work = decode_with(folder, sizes, &records);
    if (work != expected || records != expected_records) {
      return "buffers " + std::to_string(sizes.in) + "/" + std::to_string(sizes.chunk) + "/" +
             std::to_string(sizes.out) + ": " + std::to_string(records) + " records, work " +
             visible(work) + "\nexpected " + std::to_string(expected_records) + " records, work " +
             visible(expected);
    }
  }
  return "";
}

const std::string NUL(1, '\0');
const std::string RECORD = "\x7F" + std::string(14, 'r');

TEST_P(ScanKindsTest, DecoderGivesTheModelsBytes) {
  const std::vector<std::string> pieces = {
      NUL,
      NUL + NUL,
      std::string(70, '\0'),
      RECORD,
      RECORD,
      "\x7F",
      "\x7F\x7F",
      "\r\n",
      "\r",
      "\n",
      "a",
      "From ",
      std::string(7, 't'),
      std::string(31, 'u'),
      std::string(64, 'v'),
      std::string(150, 'w'),
      "\x82\xA0",
      "\xFF",
      "\x7F" + std::string(13, '\0'),  // a record header full of NULs
  };
  testing::seeded_random random{11};
  for (int round = 0; round < 300; ++round) {
    std::string folder = testing::folder(random_text(random, pieces, random.next() % 200));
    ASSERT_EQ(decoder_differs(folder), "") << kind() << " folder " << visible(folder);
  }
}

// The folders whose work file grows most over their size: the block steps
// must keep their stores within the room they asked for and within buffers
// of their own (the sanitizer build finds a store past either); long
// enough to fill the largest input buffer.
TEST_P(ScanKindsTest, DensestWorkStaysInTheRoom) {
  const std::string units[] = {RECORD + NUL, "a" + NUL, RECORD + "a" + NUL, NUL + RECORD};
  for (const std::string& unit : units) {
    std::string body;
    while (body.size() < 70000) body += unit;
    ASSERT_EQ(decoder_differs(testing::folder(body)), "") << kind() << " unit " << visible(unit);
  }
}

// A step's stores ahead at the very end of its room: a line that fills a
// block step's round, its line end and the separator line of the record
// header after it, at every output buffer size over a few such units, so
// that some round starts with just the room it asked for (the sanitizer
// build finds a store past the buffer).
TEST_P(ScanKindsTest, LastRoundStaysInTheRoom) {
  std::string body;
  for (size_t length : {63, 62, 64, 1}) {
    for (int i = 0; i < 8; ++i) body += std::string(length, 'a') + NUL + RECORD;
  }
  std::vector<buffer_sizes> sizes;
  for (size_t out = 64; out <= 400; ++out) sizes.push_back({4096, 4096, out, 1});
  ASSERT_EQ(decoder_differs(testing::folder(body), sizes), "") << kind();
}

// The marked separator with its last byte changed: a line that must not be
// taken for a separator however much of it matches.
std::string near_separator() {
  std::string text = marked_separator();
  text.back() = static_cast<char>(text.back() + 1);
  return text;
}

TEST_P(ScanKindsTest, WriterGivesTheModelsBytes) {
  const std::vector<std::string> pieces = {
      near_separator() + "\r\n",
      "\r\n" + near_separator(),
      std::string(SEPARATOR_TEXT),
      "\r\n",
      "\r\n",
      "\r",
      "\n",
      "\r\r",
      "\n\n",
      marked_separator(),
      marked_separator() + "\r\n",
      marked_separator().substr(0, 20),
      "\r\n" + marked_separator() + "\r\n",
      "From ",
      "From",
      "F",
      "F\rrom ",
      "Fr\rom ",
      "From\r ",
      "\r\nFrom x",
      NUL,
      ">From ",
      std::string(9, 'p'),
      std::string(40, 'q'),
      std::string(63, 'x'),
      std::string(130, 'y'),
      "\x82\xA0",
  };
  testing::seeded_random random{5};
  for (int round = 0; round < 300; ++round) {
    std::string work = random_text(random, pieces, random.next() % 200);
    std::string expected = model_mailbox(work);
    for (const buffer_sizes& sizes : SIZES) {
      ASSERT_EQ(visible(copy_with(work, sizes)), visible(expected))
          << kind() << " buffers " << sizes.in << "/" << sizes.chunk << "/" << sizes.out << " work "
          << visible(work);
    }
  }
}

// Random bytes, and the decoder's own output of them, meet every rule at
// random places and nearly never in the shapes the pieces above make.
TEST_P(ScanKindsTest, RandomBytesGiveTheModelsBytes) {
  testing::seeded_random random{3};
  for (int round = 0; round < 100; ++round) {
    std::string body(random.next() % 3000, '\0');
    // Few distinct values, so that the bytes the rules look at are common.
    const unsigned char values[] = {0x00, 0x7F, '\r', '\n', 'F', 'r', 'o', 'm', ' ', 'x'};
    for (char& c : body) c = static_cast<char>(values[random.next() % std::size(values)]);
    std::string folder = testing::folder(body);
    uint64_t records = 0;
    std::string work = model_work(folder, &records);
    for (const buffer_sizes& sizes : SIZES) {
      uint64_t decoded_records = 0;
      ASSERT_EQ(visible(decode_with(folder, sizes, &decoded_records)), visible(work))
          << kind() << " folder " << visible(folder);
      ASSERT_EQ(visible(copy_with(body, sizes)), visible(model_mailbox(body)))
          << kind() << " work " << visible(body);
      ASSERT_EQ(visible(copy_with(work, sizes)), visible(model_mailbox(work)))
          << kind() << " work " << visible(work);
    }
  }
}

// The passes chained as a job runs them: each block the decoder writes is
// handed to the writer in memory (copy_block), through text buffers of
// several sizes, and the mailbox is the models' of the folder.
TEST_P(ScanKindsTest, DecoderBlocksHandedToTheWriterGiveTheModelsMailbox) {
  const std::vector<std::string> pieces = {
      NUL,
      NUL + NUL,
      RECORD,
      RECORD + "From x",
      "\x7F",
      "\r\n",
      "\r",
      "\n",
      "From ",
      "F",
      "From",
      std::string(31, 'u'),
      std::string(150, 'w'),
      "\x82\xA0",
      near_separator(),
  };
  const size_t TEXT_SIZES[] = {16, 229, 4096, (1 << 16) + 3000};
  testing::seeded_random random{17};
  for (int round = 0; round < 100; ++round) {
    std::string folder = testing::folder(random_text(random, pieces, random.next() % 300));
    uint64_t records = 0;
    std::string expected = model_mailbox(model_work(folder, &records));
    for (const buffer_sizes& sizes : SIZES) {
      for (size_t text_size : TEXT_SIZES) {
        memory_source in(folder, sizes.in, sizes.chunk, round % 2 == 1);
        memory_sink mailbox(sizes.out, sizes.unit);
        mailbox_copy copy{&mailbox.stream, {}};
        std::vector<unsigned char> text(text_size);
        output_stream text_stream{copy_block, &copy, text.data(), text.size()};
        ASSERT_EQ(check_signature(in.stream), signature_result::matches);
        ASSERT_EQ(decode_folder_body(in.stream, text_stream), pass_result::done);
        ASSERT_EQ(finish_copy(copy), pass_result::done);
        ASSERT_EQ(visible(mailbox.bytes), visible(expected))
            << kind() << " buffers " << sizes.in << "/" << sizes.chunk << "/" << sizes.out
            << " text " << text_size << " folder " << visible(folder);
      }
    }
  }
}

TEST(ScanChoiceTest, TheWidestKindIsChosen) {
  // Every kind the processor can run is accepted, and the one chosen on
  // first use is the widest of them (the other tests restore that choice);
  // the string instructions are chosen only where no vector kind runs, on
  // 32-bit and 16-bit processors, which do not run these tests.
  scan_kind chosen = selected_scans();
  scan_kind widest = scan_kind::portable;
  for (scan_kind kind : ALL_SCAN_KINDS) {
    if (select_scans(kind) && kind != scan_kind::strings) widest = kind;
  }
  EXPECT_EQ(chosen, widest);
  EXPECT_TRUE(select_scans(scan_kind::portable));
  EXPECT_EQ(selected_scans(), scan_kind::portable);
}

#if TAVRO_X86_SCANS
#define TAVRO_COMPILER_SEES(feature) &&__builtin_cpu_supports(#feature)

TEST(ScanChoiceTest, VectorKindsRunWhereTheCompilersOwnCheckFindsTheirFeatures) {
  // The program reads the processor's features itself; the compiler's own
  // check of the same features, processor and system together, must agree.
  __builtin_cpu_init();
  scan_kind chosen = selected_scans();
#define EXPECT_NOTHING(...)
#define EXPECT_RUNS_WITH(kind, scan, FEATURES) \
  EXPECT_EQ(select_scans(scan_kind::kind), true FEATURES(TAVRO_COMPILER_SEES)) << #kind;
  TAVRO_SCAN_KINDS(EXPECT_NOTHING, EXPECT_NOTHING, EXPECT_RUNS_WITH)
#undef EXPECT_NOTHING
#undef EXPECT_RUNS_WITH
  select_scans(chosen);
}
#endif

}  // namespace
}  // namespace tavro
