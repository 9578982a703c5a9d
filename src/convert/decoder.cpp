// Decoding a folder body. The bulk of it is a block step: a block of WIDTH
// bytes is scanned for NULs and record markers at once, and a block without
// either is copied with one store. In any other block each NUL is an event
// taken in order: the text before it goes out with one store of WIDTH bytes
// (of which only the text counts, the rest is written over next), then CR LF
// if the NUL ends a line or nothing if it follows another; a record header
// ends the block, the separator line goes out and the step goes on after the
// header. With AVX-512 the block is written by one compress instead, and a
// record header is taken inside its block (see decode_blocks). Near the end
// of a buffer, or with small buffers, the bytes go one at a time through the
// plain rules.
#include "convert/decoder.h"

#include <cstring>

#include "convert/format.h"
#include "convert/scan.h"

namespace tavro {
namespace {

// The whole separator line of the work file, as one block of bytes.
struct separator_line_bytes {
  unsigned char bytes[1 + SEPARATOR_TEXT.size() + LINE_END.size()];
};
constexpr separator_line_bytes make_separator_line() {
  separator_line_bytes line{};
  size_t n = 0;
  line.bytes[n++] = SEPARATOR_MARK;
  for (char c : SEPARATOR_TEXT) line.bytes[n++] = static_cast<unsigned char>(c);
  for (char c : LINE_END) line.bytes[n++] = static_cast<unsigned char>(c);
  return line;
}
constexpr separator_line_bytes SEPARATOR_LINE = make_separator_line();

void put_separator_line(output_stream& work) {
  put_bytes(work, SEPARATOR_LINE.bytes, sizeof SEPARATOR_LINE.bytes);
}

// Skips up to `count` bytes, fewer at the end of the input.
void skip_bytes(input_stream& in, size_t count) {
  while (count > 0 && refill(in)) {
    size_t available = in.end - in.position;
    size_t n = count < available ? count : available;
    in.position += n;
    count -= n;
  }
}

// What the block step reads beyond its position: a block, the next block's
// worth for the last text store, and a record header that starts in the
// block. What it may write beyond the output position: a block that is all
// line ends (at most one and a half times its size, as a NUL after a NUL
// writes nothing), the last store, and a separator line; with a
// compressing scan, the two parts of a block around a record header, each
// up to twice its size with its last store.
constexpr size_t read_ahead(size_t width) { return 2 * width + 1 + RECORD_HEADER_AFTER_MARKER; }
constexpr size_t write_ahead(size_t width) { return 5 * width + sizeof SEPARATOR_LINE.bytes; }

// The state the block step carries: whether the next byte is at a line
// start, and the number of separator lines written.
struct decode_state {
  bool at_line_start;
  uint64_t separators;
};

// Decodes whole blocks from `p` for as long as read_ahead bytes are left in
// the input and write_ahead bytes of room in `work`. Returns where it
// stopped.
template <class scan>
inline const unsigned char* decode_blocks(output_stream& work, const unsigned char* p,
                                          const unsigned char* end, decode_state& state) {
  constexpr size_t WIDTH = scan::WIDTH;
  constexpr uint64_t ALL = low_bits(WIDTH);
  // The output position lives in a local: stores through it could alias the
  // stream's fields, which would make every step reload them.
  unsigned char* out = work.buffer + work.used;
  unsigned char* const out_end = work.buffer + work.capacity;
  uint64_t line_start = state.at_line_start ? 1 : 0;  // bit 0: p is at a line start
  uint64_t separators = 0;
  if constexpr (scan::COMPRESSES) {
    // Blocks stay on a fixed grid: the first record header of a block is
    // taken inside it, as the text before it, the separator line, and the
    // text after it; header bytes past the block's end are dropped from the
    // next block. Where the next block starts then never waits for this
    // block's bytes.
    constexpr size_t RECORD_SIZE = 1 + RECORD_HEADER_AFTER_MARKER;
    size_t skip = 0;  // bytes of a record header at the start of this block
    while (static_cast<size_t>(end - p) >= read_ahead(WIDTH) &&
           static_cast<size_t>(out_end - out) >= write_ahead(WIDTH)) {
      uint64_t nuls = scan::equal(p, LINE_TERMINATOR);
      if (nuls == ALL && line_start != 0) {
        p += WIDTH;  // a block of NULs at a line start writes nothing
        continue;
      }
      uint64_t markers = scan::equal(p, RECORD_MARKER);
      uint64_t carried = low_bits(skip);
      uint64_t line_nuls = nuls & ~carried;
      uint64_t starts = ((line_nuls << 1) | line_start) & ~carried & ALL;
      uint64_t records = markers & starts;
      if ((line_nuls | records | carried) == 0) {
        scan::copy(out, p);
        out += WIDTH;
        p += WIDTH;
        line_start = 0;
        continue;
      }
      // Part A is the text before the first record header (the whole block
      // when there is none), part B the text after that header.
      uint64_t first_record = records & (0 - records);
      size_t at = first_record != 0 ? lowest_bit(records) : WIDTH;
      size_t after = at + RECORD_SIZE < WIDTH ? at + RECORD_SIZE : WIDTH;
      uint64_t part_a = (first_record - 1) & ~carried & ALL;
      uint64_t part_b = first_record != 0 ? ~low_bits(after) & ALL : 0;
      // In part B the line has begun: the header ended the line start.
      uint64_t starts_b = ((nuls & part_b) << 1) & part_b;
      uint64_t nuls_a = nuls & part_a;
      uint64_t nuls_b = nuls & part_b;
      // NULs that end a line become LF with CR before it; the others go.
      out = scan::put_with_inserts(out, p, part_a & ~(nuls_a & starts), nuls_a & ~starts, 0,
                                   LINE_END[0], LINE_END[0], nuls, LINE_END[1]);
      skip = 0;
      if (first_record != 0) {
        std::memcpy(out, SEPARATOR_LINE.bytes, sizeof SEPARATOR_LINE.bytes);
        out += sizeof SEPARATOR_LINE.bytes;
        ++separators;
        if (__builtin_expect((markers & starts_b) != 0, 0)) {
          // A second record header in the block: go on right after the first.
          p += after;
          line_start = 0;
          continue;
        }
        out = scan::put_with_inserts(out, p, part_b & ~(nuls_b & starts_b), nuls_b & ~starts_b, 0,
                                     LINE_END[0], LINE_END[0], nuls, LINE_END[1]);
        skip = at + RECORD_SIZE > WIDTH ? at + RECORD_SIZE - WIDTH : 0;
      }
      line_start = ((nuls & (part_a | part_b)) >> (WIDTH - 1)) & 1;
      p += WIDTH;
    }
    // A header that runs past the last block lies in the buffer still.
    p += skip;
    work.used = static_cast<size_t>(out - work.buffer);
    state.at_line_start = line_start != 0 && skip == 0;
    state.separators += separators;
    return p;
  }
  const unsigned char* no_skim_before = p;  // a skim found a NUL before here
  while (static_cast<size_t>(end - p) >= read_ahead(WIDTH) &&
         static_cast<size_t>(out_end - out) >= write_ahead(WIDTH)) {
    if constexpr (scan::SKIM > 0) {
      // Inside a line only a NUL needs a look.
      if (p >= no_skim_before && line_start == 0 &&
          static_cast<size_t>(end - p) >= read_ahead(WIDTH) + scan::SKIM &&
          static_cast<size_t>(out_end - out) >= write_ahead(WIDTH) + scan::SKIM) {
        unsigned char found = 0;
        for (size_t i = 0; i < scan::SKIM; ++i) found |= static_cast<unsigned char>(p[i] == 0);
        if (found == 0) {
          std::memcpy(out, p, scan::SKIM);
          out += scan::SKIM;
          p += scan::SKIM;
          continue;
        }
        no_skim_before = p + scan::SKIM;  // the blocks take these bytes
      }
    }
    uint64_t nuls = scan::equal(p, LINE_TERMINATOR);
    if (nuls == ALL && line_start != 0) {
      // A block of NULs at a line start writes nothing.
      p += WIDTH;
      continue;
    }
    uint64_t markers = scan::equal(p, RECORD_MARKER);
    uint64_t starts = ((nuls << 1) | line_start) & ALL;
    uint64_t records = markers & starts;
    if ((nuls | records) == 0) {
      scan::copy(out, p);
      out += WIDTH;
      p += WIDTH;
      line_start = 0;
      continue;
    }
    // The block's text ends at its first record header, or at its end. Only
    // NULs before that belong to it; the ones inside the header are skipped
    // with it. records & -records is the lowest record bit alone, so one
    // less than it masks the bits below (all of them when there is none).
    uint64_t first_record = records & (0 - records);
    size_t stop = first_record != 0 ? lowest_bit(records) : WIDTH;
    uint64_t events = nuls & (first_record - 1) & ALL;
    uint64_t line_ends = events & ~starts;
    size_t text = 0;  // where the text not yet written starts in the block
    // One step per NUL, and a last one that writes the text up to `stop`.
    // A step writes CR LF at every NUL but counts it only where the NUL
    // ends a line: one store and an add instead of a branch on a bit that
    // is hard to guess. The first two steps run whether needed or not (an
    // extra last step writes nothing), so that a block with one NUL or none
    // has no branch on how many it has.
    bool done = false;
    auto step = [&] {
      uint64_t lowest = events & (0 - events);
      size_t at = lowest != 0 ? lowest_bit(events) : stop;
      scan::copy(out, p + text);
      out += at - text;
      std::memcpy(out, LINE_END.data(), LINE_END.size());
      out += (line_ends & lowest) != 0 ? LINE_END.size() : 0;
      text = lowest != 0 ? at + 1 : at;
      done = lowest == 0;
      events &= events - 1;
    };
    step();
    step();
    while (!done) step();
    // A branch, not a select: where the next block starts would otherwise
    // wait for this block's bytes, and no two blocks could overlap.
    if (__builtin_expect(first_record != 0, 0)) {
      std::memcpy(out, SEPARATOR_LINE.bytes, sizeof SEPARATOR_LINE.bytes);
      out += sizeof SEPARATOR_LINE.bytes;
      ++separators;
      p += stop + 1 + RECORD_HEADER_AFTER_MARKER;
      line_start = 0;
      continue;
    }
    p += WIDTH;
    line_start = (nuls >> (WIDTH - 1)) & 1;
  }
  work.used = static_cast<size_t>(out - work.buffer);
  state.at_line_start = line_start != 0;
  state.separators += separators;
  return p;
}

#if TAVRO_X86_SCANS
__attribute__((flatten)) const unsigned char* decode_blocks_sse2(output_stream& work,
                                                                 const unsigned char* p,
                                                                 const unsigned char* end,
                                                                 decode_state& state) {
  return decode_blocks<sse2_scan>(work, p, end, state);
}
TAVRO_TARGET_AVX2 const unsigned char* decode_blocks_avx2(output_stream& work,
                                                          const unsigned char* p,
                                                          const unsigned char* end,
                                                          decode_state& state) {
  return decode_blocks<avx2_scan>(work, p, end, state);
}
TAVRO_TARGET_AVX512 const unsigned char* decode_blocks_avx512(output_stream& work,
                                                              const unsigned char* p,
                                                              const unsigned char* end,
                                                              decode_state& state) {
  return decode_blocks<avx512_scan>(work, p, end, state);
}
#endif

// The block step of the selected scan kind. `*width` receives its block
// width.
const unsigned char* decode_blocks_selected(output_stream& work, const unsigned char* p,
                                            const unsigned char* end, decode_state& state,
                                            size_t* width) {
  switch (selected_scans()) {
#if TAVRO_X86_SCANS
    case scan_kind::sse2:
      *width = sse2_scan::WIDTH;
      return decode_blocks_sse2(work, p, end, state);
    case scan_kind::avx2:
      *width = avx2_scan::WIDTH;
      return decode_blocks_avx2(work, p, end, state);
    case scan_kind::avx512:
      *width = avx512_scan::WIDTH;
      return decode_blocks_avx512(work, p, end, state);
#endif
    default:
      *width = portable_scan::WIDTH;
      return decode_blocks<portable_scan>(work, p, end, state);
  }
}

// Decodes [p, end) one byte at a time by the plain rules, up to the end or
// up to and including a record marker at a line start. Returns where it
// stopped; `*record` says whether a record header begins there.
const unsigned char* decode_bytes(output_stream& work, const unsigned char* p,
                                  const unsigned char* end, decode_state& state, bool* record) {
  *record = false;
  while (p < end) {
    unsigned char byte = *p++;
    if (byte == LINE_TERMINATOR) {
      if (!state.at_line_start) put_bytes(work, LINE_END.data(), LINE_END.size());
      state.at_line_start = true;
    } else if (byte == RECORD_MARKER && state.at_line_start) {
      *record = true;
      return p;
    } else {
      put_byte(work, byte);
      state.at_line_start = false;
    }
  }
  return p;
}

}  // namespace

signature_result check_signature(input_stream& folder) {
  for (char expected : FOLDER_SIGNATURE) {
    unsigned char byte;
    if (!read_byte(folder, &byte)) {
      return folder.failed ? signature_result::read_failed : signature_result::differs;
    }
    if (byte != static_cast<unsigned char>(expected)) return signature_result::differs;
  }
  return signature_result::matches;
}

pass_result decode_folder_body(input_stream& folder, output_stream& work, uint64_t* records) {
  skip_bytes(folder, FOLDER_HEADER_SKIP);
  decode_state state{true, 0};
  size_t header_left = 0;  // bytes of a record header still to be skipped
  while (!work.failed && refill(folder)) {
    const unsigned char* start = folder.buffer + folder.position;
    const unsigned char* end = folder.buffer + folder.end;
    if (header_left > 0) {
      size_t available = static_cast<size_t>(end - start);
      size_t n = header_left < available ? header_left : available;
      folder.position += n;
      header_left -= n;
      if (header_left == 0) {
        put_separator_line(work);
        ++state.separators;
        state.at_line_start = false;
      }
      continue;
    }
    size_t width = 0;
    const unsigned char* p = decode_blocks_selected(work, start, end, state, &width);
    if (static_cast<size_t>(end - p) >= read_ahead(width) && work.capacity >= write_ahead(width)) {
      // Stopped for room only: make room and go on with blocks.
      make_room(work);
    } else {
      bool record = false;
      p = decode_bytes(work, p, end, state, &record);
      if (record) header_left = RECORD_HEADER_AFTER_MARKER;
    }
    folder.position = static_cast<size_t>(p - folder.buffer);
  }
  if (records) *records = state.separators;
  bool written = flush(work);
  if (folder.failed) return pass_result::read_failed;
  return written ? pass_result::done : pass_result::write_failed;
}

}  // namespace tavro
