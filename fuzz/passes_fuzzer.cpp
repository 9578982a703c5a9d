// Fuzz entry point for the two passes: any bytes as a folder go through the
// signature test, the decoder and the writer in memory, one after the other
// and chained in one read, and the results are held against plain
// byte-at-a-time models and the mailbox's own rules.
//
// The first input byte steers the run: its low two bits pick the mode (0 or
// 1: the rest is a folder body behind a valid signature and header; 2: the
// rest is a whole folder file; 3: the rest is a work file for the writer
// alone), the next bits pick the stream buffer sizes, so that every rule
// also meets a buffer boundary. Each input runs through every scan kind the
// processor has.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/decoder.h"
#include "convert/format.h"
#include "convert/scan.h"
#include "convert/writer.h"
#include "memory_streams.h"
#include "pass_models.h"

namespace {

using namespace tavro;
using testing::model_mailbox;
using testing::model_work;

// Small sizes, the length of a marked separator (the head the writer
// gathers), and the real sizes; the control byte picks one of the eight.
constexpr size_t BUFFER_SIZES[] = {1, 2, 3, 7, 16, 1 + SEPARATOR_TEXT.size(), 255, 4096};
static_assert(sizeof BUFFER_SIZES / sizeof BUFFER_SIZES[0] == 8);

// The write unit of an output buffer: as in the real buffers, a power of two
// with room past it for all that a block step writes before it stops to make
// room.
size_t write_unit(size_t buffer_size) {
  constexpr size_t ROOM = 400;
  size_t unit = 1;
  while (unit * 2 + ROOM <= buffer_size) unit *= 2;
  return unit;
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "pass property broken: %s\n", what);
  std::abort();
}

const std::string SEPARATOR(SEPARATOR_TEXT);

// Every CR is followed by an LF and every LF follows a CR.
bool line_ends_are_cr_lf(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

// The number of mailbox lines that begin with "From "; each must be a
// whole separator line.
uint64_t count_from_lines(const std::string& mailbox) {
  uint64_t count = 0;
  size_t position = 0;
  while (position < mailbox.size()) {
    size_t lf = mailbox.find('\n', position);
    size_t stop = lf == std::string::npos ? mailbox.size() : lf + 1;
    std::string_view line(mailbox.data() + position, stop - position);
    if (line.substr(0, QUOTE_PREFIX.size()) == QUOTE_PREFIX) {
      require(line == SEPARATOR + "\r\n", "a line begins with From and is no separator");
      require(position == 0 || (position >= 4 && mailbox.compare(position - 4, 4, "\r\n\r\n") == 0),
              "a message does not end with an empty line");
      ++count;
    }
    position = stop;
  }
  return count;
}

std::string write_in_memory(const std::string& work, size_t in_size, size_t out_size) {
  testing::memory_source in(work, in_size, in_size);
  testing::memory_sink out(out_size, write_unit(out_size));
  require(copy_to_mailbox(in.stream, out.stream) == pass_result::done, "writer failed");
  require(!out.off_unit, "a mailbox write began at no multiple of the write unit");
  return out.bytes;
}

void check_passes(const std::string& rest, unsigned mode, size_t in_size, size_t out_size) {
  if (mode == 3) {
    std::string mailbox = write_in_memory(rest, in_size, out_size);
    require(mailbox == model_mailbox(rest), "mailbox differs from the model");
    require(line_ends_are_cr_lf(mailbox), "a line end is not CR LF");
    return;
  }

  std::string folder =
      mode == 2 ? rest
                : std::string(FOLDER_SIGNATURE) + std::string(FOLDER_HEADER_SKIP, '\x01') + rest;
  testing::memory_source in(folder, in_size, in_size);
  testing::memory_sink work_sink(out_size, write_unit(out_size));
  signature_result signature = check_signature(in.stream);
  bool matches = folder.compare(0, FOLDER_SIGNATURE.size(), FOLDER_SIGNATURE) == 0;
  require((signature == signature_result::matches) == matches, "signature test is wrong");
  if (!matches) return;

  uint64_t records = 0;
  require(decode_folder_body(in.stream, work_sink.stream, &records) == pass_result::done,
          "decoder failed");
  uint64_t expected_records = 0;
  require(work_sink.bytes == model_work(folder, &expected_records), "work differs from the model");
  require(!work_sink.off_unit, "a work write began at no multiple of the write unit");
  require(records == expected_records, "record count differs from the model");

  std::string mailbox = write_in_memory(work_sink.bytes, in_size, out_size);
  require(mailbox == model_mailbox(work_sink.bytes), "mailbox differs from the model");
  require(mailbox.find('\0') == std::string::npos, "NUL in the mailbox");
  require(line_ends_are_cr_lf(mailbox), "a line end is not CR LF");
  require(count_from_lines(mailbox) == records, "separator lines differ from record headers");
  require(records == 0 ||
              (mailbox.size() >= 4 && mailbox.compare(mailbox.size() - 4, 4, "\r\n\r\n") == 0),
          "the last message does not end with an empty line");

  // The same in one read, as a job runs them: each block of the decoder's
  // text, through a buffer of the input's size, goes to the writer.
  testing::memory_source again(folder, in_size, in_size);
  testing::memory_sink chained(out_size, write_unit(out_size));
  mailbox_copy copy{&chained.stream, {}};
  std::string text(in_size, '\0');
  output_stream text_stream{copy_block, &copy, reinterpret_cast<unsigned char*>(text.data()),
                            text.size()};
  require(check_signature(again.stream) == signature_result::matches, "signature test is wrong");
  require(decode_folder_body(again.stream, text_stream) == pass_result::done &&
              finish_copy(copy) == pass_result::done,
          "passes in one read failed");
  require(chained.bytes == mailbox, "mailbox in one read differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned control = size > 0 ? data[0] : 0;
  std::string rest(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                   size > 0 ? size - 1 : 0);
  size_t in_size = BUFFER_SIZES[(control >> 2) & 7];
  size_t out_size = BUFFER_SIZES[(control >> 5) & 7];
  // Every scan kind this build and processor have, each against the models.
  for (scan_kind kind : ALL_SCAN_KINDS) {
    if (select_scans(kind)) check_passes(rest, control & 3, in_size, out_size);
  }
  return 0;
}
