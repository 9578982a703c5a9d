// Decoding a folder body. The bulk of it goes through a block step over
// WIDTH bytes at a time, scanned for NULs and record markers at once: the
// compress step where the scan writes a block by one compress (AVX-512),
// the line step for the other vector scans (the text up to the next NUL in
// one round, two chains of rounds side by side), the event step for the
// portable scan (each NUL in a block taken in order, with a skim ahead of
// it), and for the string scan the run step (the runs between NULs found
// and moved whole). Near the end of a buffer, or with small buffers, the
// bytes go one at a time through the plain rules (decode_bytes).
#include "convert/decoder.h"

#include <cstring>

#include "convert/format.h"
#include "convert/scan.h"

namespace tavro {
namespace {

void put_separator_line(output_stream& work) {
  put_bytes(work, MARKED_SEPARATOR.bytes, MARKED_SEPARATOR_SIZE);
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

// What a block step reads beyond its position: a block, the next block's
// worth for the last text store, and a record header that starts in the
// block. What it may write beyond the output position: a block that is all
// line ends (at most one and a half times its size, as a NUL after a NUL
// writes nothing), the last store, and a separator line; with a
// compressing scan, the two parts of a block around a record header, each
// up to twice its size with its last store.
constexpr size_t read_ahead(size_t width) { return 2 * width + RECORD_HEADER_SIZE; }
constexpr size_t write_ahead(size_t width) { return 5 * width + MARKED_SEPARATOR_SIZE; }

// The state the block steps carry: whether the next byte is at a line
// start, and the number of separator lines written.
struct decode_state {
  bool at_line_start;
  uint64_t separators;
};

// A decoder block step's cursor and the state it keeps in locals.
struct decode_blocks_at : block_cursor {
  uint64_t line_start;  // bit 0: p is at a line start
  uint64_t separators = 0;

  decode_blocks_at(output_stream& work, const unsigned char* from, const unsigned char* to,
                   const decode_state& state)
      : block_cursor(work, from, to), line_start(state.at_line_start ? 1 : 0) {}

  // Hands the output and the state back; returns where the step stopped and,
  // in `*stop`, whether the output's room stopped it (with enough input left
  // for more blocks once the output is emptied).
  const unsigned char* finish(output_stream& work, decode_state& state, size_t read, size_t write,
                              block_stop* stop) const {
    hand_back(work);
    state.at_line_start = line_start != 0;
    state.separators += separators;
    bool room = static_cast<size_t>(end - p) >= read && work.capacity >= write;
    *stop = room ? block_stop::room : block_stop::tail;
    return p;
  }

  // Skips a block that is all NULs at a line start, which writes nothing;
  // false for any other.
  template <class scan>
  bool skip_empty_lines(uint64_t nuls) {
    if (nuls != low_bits(scan::WIDTH) || line_start == 0) return false;
    p += scan::WIDTH;
    return true;
  }

  // Copies a block of text alone with one store.
  template <class scan>
  void copy_block() {
    scan::copy(out, p);
    out += scan::WIDTH;
    p += scan::WIDTH;
    line_start = 0;
  }

  void put_separator_line() {
    std::memcpy(out, MARKED_SEPARATOR.bytes, MARKED_SEPARATOR_SIZE);
    out += MARKED_SEPARATOR_SIZE;
    ++separators;
  }
};

// Writes the `part` of the block at `p` by one compress: a NUL of `nuls`
// that ends a line (not in `starts`) as CR LF, the others not at all. Writes
// up to twice the block's width.
template <class scan>
inline unsigned char* put_part(unsigned char* out, const unsigned char* p, uint64_t part,
                               uint64_t nuls, uint64_t starts) {
  uint64_t part_nuls = nuls & part;
  block_edits edits;
  edits.replace_byte = LINE_END[1];
  edits.replace = nuls;
  edits.insert_byte = LINE_END[0];
  edits.inserts = part_nuls & ~starts;
  edits.keep = part & ~(part_nuls & starts);
  return scan::put_with_inserts(out, p, edits);
}

// The compress step, for scans that write a block by one compress. Blocks
// stay on a fixed grid: the first record header of a block is taken inside
// it, as the text before it, the separator line, and the text after it;
// header bytes past the block's end are dropped from the next block, so
// where the next block starts never waits for this block's bytes. A second
// header in a block starts the next block right after the first. Reads and
// writes ahead as read_ahead and write_ahead say; stops for either, and the
// plain rules take the rest of the buffer.
struct compress_step {
  template <class scan>
  static const unsigned char* run(output_stream& work, const unsigned char* from,
                                  const unsigned char* end, decode_state& state, block_stop* stop) {
    constexpr size_t WIDTH = scan::WIDTH;
    constexpr uint64_t ALL = low_bits(WIDTH);
    decode_blocks_at at(work, from, end, state);
    size_t skip = 0;  // bytes of a record header at the start of this block
    while (at.fits(read_ahead(WIDTH), write_ahead(WIDTH))) {
      const unsigned char* p = at.p;
      uint64_t nuls = scan::equal(p, LINE_TERMINATOR);
      if (at.skip_empty_lines<scan>(nuls)) continue;
      uint64_t markers = scan::equal(p, RECORD_MARKER);
      uint64_t carried = low_bits(skip);
      uint64_t line_nuls = nuls & ~carried;
      uint64_t starts = ((line_nuls << 1) | at.line_start) & ~carried & ALL;
      uint64_t records = markers & starts;
      if ((line_nuls | records | carried) == 0) {
        at.copy_block<scan>();
        continue;
      }
      // Part A is the text before the first record header (the whole block
      // when there is none), part B the text after that header; in part B
      // the line has begun, as the header ended the line start.
      uint64_t first_record = records & (0 - records);
      size_t record = first_record != 0 ? lowest_bit(records) : WIDTH;
      size_t after = record + RECORD_HEADER_SIZE < WIDTH ? record + RECORD_HEADER_SIZE : WIDTH;
      uint64_t part_a = (first_record - 1) & ~carried & ALL;
      uint64_t part_b = first_record != 0 ? ~low_bits(after) & ALL : 0;
      uint64_t starts_b = ((nuls & part_b) << 1) & part_b;
      at.out = put_part<scan>(at.out, p, part_a, nuls, starts);
      skip = 0;
      if (first_record != 0) {
        at.put_separator_line();
        if (__builtin_expect((markers & starts_b) != 0, 0)) {
          at.p += after;
          at.line_start = 0;
          continue;
        }
        at.out = put_part<scan>(at.out, p, part_b, nuls, starts_b);
        skip = record + RECORD_HEADER_SIZE > WIDTH ? record + RECORD_HEADER_SIZE - WIDTH : 0;
      }
      at.line_start = ((nuls & (part_a | part_b)) >> (WIDTH - 1)) & 1;
      at.p += WIDTH;
    }
    // A header that runs past the last block lies in the buffer still.
    at.p += skip;
    at.line_start &= skip == 0 ? 1 : 0;
    return at.finish(work, state, read_ahead(WIDTH), write_ahead(WIDTH), stop);
  }
};

// Writes the text of the block at `p` up to `text_end`, with CR LF for each
// NUL of `events` that ends a line (not in `starts`) and nothing for the
// others. Each store is a whole block, of which only the text counts: writes
// up to a block's width beyond the last byte that counts.
template <class scan>
inline unsigned char* put_text_and_line_ends(unsigned char* out, const unsigned char* p,
                                             uint64_t events, uint64_t starts, size_t text_end) {
  uint64_t line_ends = events & ~starts;
  size_t text = 0;  // where the text not yet written starts in the block
  // One step per NUL, and a last one that writes the text up to text_end. A
  // step writes CR LF at every NUL but counts it only where the NUL ends a
  // line: one store and an add instead of a branch on a bit that is hard to
  // guess. The first two steps run whether needed or not (an extra last
  // step writes nothing), so that a block with one NUL or none has no
  // branch on how many it has.
  bool done = false;
  auto step = [&] {
    uint64_t lowest = events & (0 - events);
    size_t at = lowest != 0 ? lowest_bit(events) : text_end;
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
  return out;
}

// The skim, for scans that have one: inside a line only a NUL needs a look,
// so SKIM bytes without one go out with one copy, tested by a plain loop
// that the compiler can run on the processor's own vectors. Reads and
// writes SKIM bytes. False, changing nothing, when they hold a NUL.
template <class scan>
inline bool skim_text(decode_blocks_at& at) {
  unsigned char found = 0;
  for (size_t i = 0; i < scan::SKIM; ++i) found |= static_cast<unsigned char>(at.p[i] == 0);
  if (found != 0) return false;
  std::memcpy(at.out, at.p, scan::SKIM);
  at.out += scan::SKIM;
  at.p += scan::SKIM;
  return true;
}

// The event step, for scans without a compress: a block without NULs or
// record markers at a line start is copied with one store; in any other
// block each NUL is an event taken in order (put_text_and_line_ends), and a
// record header ends the block: the separator line goes out and the next
// block starts after the header. Reads and writes ahead as read_ahead and
// write_ahead say (plus SKIM for a skim); stops for either, and the plain
// rules take the rest of the buffer.
struct event_step {
  template <class scan>
  static const unsigned char* run(output_stream& work, const unsigned char* from,
                                  const unsigned char* end, decode_state& state, block_stop* stop) {
    constexpr size_t WIDTH = scan::WIDTH;
    constexpr uint64_t ALL = low_bits(WIDTH);
    decode_blocks_at at(work, from, end, state);
    const unsigned char* no_skim_before = at.p;  // a skim found a NUL before here
    while (at.fits(read_ahead(WIDTH), write_ahead(WIDTH))) {
      if constexpr (scan::SKIM > 0) {
        if (at.p >= no_skim_before && at.line_start == 0 &&
            at.fits(read_ahead(WIDTH) + scan::SKIM, write_ahead(WIDTH) + scan::SKIM)) {
          if (skim_text<scan>(at)) continue;
          no_skim_before = at.p + scan::SKIM;  // the blocks take these bytes
        }
      }
      const unsigned char* p = at.p;
      uint64_t nuls = scan::equal(p, LINE_TERMINATOR);
      if (at.skip_empty_lines<scan>(nuls)) continue;
      uint64_t markers = scan::equal(p, RECORD_MARKER);
      uint64_t starts = ((nuls << 1) | at.line_start) & ALL;
      uint64_t records = markers & starts;
      if ((nuls | records) == 0) {
        at.copy_block<scan>();
        continue;
      }
      // The block's text ends at its first record header, or at its end;
      // the NULs inside the header are skipped with it. records & -records
      // is the lowest record bit alone, so one less than it masks the bits
      // below (all of them when there is none).
      uint64_t first_record = records & (0 - records);
      size_t text_end = first_record != 0 ? lowest_bit(records) : WIDTH;
      at.out = put_text_and_line_ends<scan>(at.out, p, nuls & (first_record - 1) & ALL, starts,
                                            text_end);
      // A branch, not a select: where the next block starts would otherwise
      // wait for this block's bytes, and no two blocks could overlap.
      if (__builtin_expect(first_record != 0, 0)) {
        at.put_separator_line();
        at.p += text_end + RECORD_HEADER_SIZE;
        at.line_start = 0;
        continue;
      }
      at.p += WIDTH;
      at.line_start = (nuls >> (WIDTH - 1)) & 1;
    }
    return at.finish(work, state, read_ahead(WIDTH), write_ahead(WIDTH), stop);
  }
};

// Where a round of the line step stands: the input and output positions,
// whether p is at a line start, and the separator lines written.
struct line_cursor {
  const unsigned char* p;
  unsigned char* out;
  uint64_t line_start;  // bit 0: p is at a line start
  uint64_t separators;
  size_t nul_rounds = 0;  // rounds that ended at a NUL
};

// The line step, for vector scans without a compress: each round takes
// the text from `p` up to its first NUL within LINE_SPAN bytes (or all of
// them when there is none) with whole-span stores, then CR LF at the NUL
// when it ends a line, and goes on after the NUL, taking a record header
// that starts there in the same round. The round has no branch on where
// the NUL lies or whether the line ends there, so text of short lines costs
// one round a line; a span without a NUL, a span of NULs at a line start
// and a record marker after the NUL take branches of their own.
//
// Each round waits for the one before it (where a line starts is known
// only once the line before it has been read), so the step takes its input
// in chunks of two halves and runs two chains of rounds side by side: the
// first from the chunk's start into the output, the second from a line
// start found just past the middle into a buffer of the step's own, copied
// after the first chain's output once both are done. Where no line start
// lies near the middle, or the chunk before had long lines, one chain takes
// the chunk. Reads LINE_SPAN and a record header ahead and writes LINE_SPAN,
// a line end and a separator line ahead; stops for either, and the plain
// rules take the rest of the buffer. Rounds in a chunk also fetch input
// ahead into the cache, where the input goes on that far.
struct line_step {
  // A span's masks have a bit for each byte in one 64-bit word.
  static constexpr size_t LINE_SPAN = 64;
  static_assert(LINE_SPAN <= 64);
  static constexpr size_t READ = LINE_SPAN + RECORD_HEADER_SIZE;
  static constexpr size_t WRITE = LINE_SPAN + LINE_END.size() + MARKED_SEPARATOR_SIZE;
  // The halves of a chunk: at most MAX_HALF bytes, at least MIN_HALF.
  static constexpr size_t MAX_HALF = 16384;
  static constexpr size_t MIN_HALF = 256;
  // Where a chunk's lines were this long or longer on average, rounds
  // without a NUL (which wait for nothing) do most of the work, and the
  // next chunk goes in one chain: two chains and the copy then cost more
  // than they save.
  static constexpr size_t LONG_LINE = 64;
  // The most the rounds write for `size` bytes of input, their stores ahead
  // included: every 16 bytes a record header and a NUL that ends a line
  // (two and a half times the input), and a round that starts just before
  // the end.
  static constexpr size_t write_for(size_t size) { return (size + READ) * 5 / 2 + WRITE; }
  // The largest half whose chunk write_for fits in `room`; 0 where none
  // of MIN_HALF does.
  static constexpr size_t half_for(size_t room) {
    return room >= write_for(2 * MIN_HALF) ? ((room - WRITE) * 2 / 5 - READ) / 2 : 0;
  }

  template <class scan>
  static uint64_t span_mask(const unsigned char* p, unsigned char value) {
    uint64_t mask = 0;
    for (size_t i = 0; i < LINE_SPAN; i += scan::WIDTH) mask |= scan::equal(p + i, value) << i;
    return mask;
  }

  // The record header at `p`, at a line start: the separator line goes out
  // and the line goes on after the header.
  static void put_record(line_cursor& c) {
    std::memcpy(c.out, MARKED_SEPARATOR.bytes, MARKED_SEPARATOR_SIZE);
    c.out += MARKED_SEPARATOR_SIZE;
    ++c.separators;
    c.p += RECORD_HEADER_SIZE;
    c.line_start = 0;
  }
  static void take_record(line_cursor& c) {
    if (c.line_start != 0 && *c.p == RECORD_MARKER) put_record(c);
  }

  // How far ahead of a round its input is fetched into the cache: the round
  // waits for its loads, and the processor's own fetching ahead falls
  // behind at the start of each page.
  static constexpr size_t FETCH_AHEAD = 2048;

  // One round; with `fetch`, it also fetches the input FETCH_AHEAD bytes on,
  // which must lie in the input.
  template <class scan, bool fetch>
  static void round(line_cursor& c) {
    const unsigned char* p = c.p;
    if constexpr (fetch) __builtin_prefetch(p + FETCH_AHEAD);
    uint64_t nuls = 0;
    for (size_t i = 0; i < LINE_SPAN; i += scan::WIDTH) {
      nuls |= scan::equal(p + i, LINE_TERMINATOR) << i;
      scan::copy(c.out + i, p + i);
    }
    if (nuls == 0) {
      c.out += LINE_SPAN;
      c.p += LINE_SPAN;
      c.line_start = 0;
      return;
    }
    if (nuls == low_bits(LINE_SPAN) && c.line_start != 0) {
      c.p += LINE_SPAN;  // NULs at a line start write nothing
      take_record(c);
      return;
    }
    size_t text = lowest_bit(nuls);
    // A NUL right at a line start follows another and writes nothing.
    size_t empty = static_cast<size_t>(nuls) & c.line_start;
    std::memcpy(c.out + text, LINE_END.data(), LINE_END.size());
    c.out += text + LINE_END.size() - empty * LINE_END.size();
    c.p += text + 1;
    c.line_start = 1;
    ++c.nul_rounds;
    // The next line starts here: a record marker makes it a record header.
    if (*c.p == RECORD_MARKER) put_record(c);
  }

  // Where the second chain may start: just after a NUL in the SEARCH bytes
  // from `from` that surely ends a line and is the last of its run (no
  // record marker in the BEFORE bytes before it, as a record header there
  // could hold it, and no NUL after it), with no record marker after it (the
  // first chain's last round would take that header); nullptr when there is
  // none. Reads from `from` - BEFORE up to `from` + SEARCH + 1.
  static constexpr size_t BEFORE = 16;
  static constexpr size_t SEARCH_SPANS = 1;
  static constexpr size_t SEARCH_STEP = LINE_SPAN - BEFORE - 1;
  static_assert(SEARCH_SPANS * SEARCH_STEP + LINE_SPAN <= MIN_HALF);
  template <class scan>
  static const unsigned char* line_start_near(const unsigned char* from) {
    const unsigned char* w = from - BEFORE;
    for (size_t i = 0; i < SEARCH_SPANS; ++i, w += SEARCH_STEP) {
      uint64_t nuls = span_mask<scan>(w, LINE_TERMINATOR);
      uint64_t markers = span_mask<scan>(w, RECORD_MARKER);
      // Bit i set where a marker lies in the 16 bytes before byte i.
      static_assert(BEFORE == 16);
      uint64_t near_marker = markers << 1;
      near_marker |= near_marker << 1;
      near_marker |= near_marker << 2;
      near_marker |= near_marker << 4;
      near_marker |= near_marker << 8;
      uint64_t found = nuls & ~((nuls | markers) >> 1) & ~near_marker & ~low_bits(BEFORE) &
                       low_bits(LINE_SPAN - 1);
      if (found != 0) return w + lowest_bit(found) + 1;
    }
    return nullptr;
  }

  // Takes the chunk from `first.p` to `chunk_end`: in one chain where
  // `middle` is null, else in two, the second from `middle` into
  // `second_out` and copied after the first's output. True when the next
  // chunk should go in two chains, as its lines were short.
  template <class scan, bool fetch>
  static bool take_chunk(line_cursor& first, unsigned char* second_out,
                         const unsigned char* chunk_end, const unsigned char* middle) {
    const unsigned char* chunk_start = first.p;
    first.nul_rounds = 0;
    if (middle == nullptr) {
      while (first.p < chunk_end) round<scan, fetch>(first);
      return static_cast<size_t>(first.p - chunk_start) < LONG_LINE * first.nul_rounds;
    }
    // The first chain ends right at the middle: it starts no round past a
    // NUL that ends a line, and no record header holds that NUL.
    line_cursor second{middle, second_out, 1, 0};
    while (first.p < middle && second.p < chunk_end) {
      round<scan, fetch>(first);
      round<scan, fetch>(second);
    }
    while (first.p < middle) round<scan, fetch>(first);
    while (second.p < chunk_end) round<scan, fetch>(second);
    size_t written = static_cast<size_t>(second.out - second_out);
    std::memcpy(first.out, second_out, written);
    first.out += written;
    first.p = second.p;
    first.line_start = second.line_start;
    first.separators += second.separators;
    return static_cast<size_t>(second.p - chunk_start) <
           LONG_LINE * (first.nul_rounds + second.nul_rounds);
  }

  // The end of the last whole write unit that fits in the output buffer,
  // where that lies past what is written; else the buffer's end. Past it
  // the step stops, so that make_room writes those units and moves only a
  // little to the buffer's start.
  static unsigned char* last_unit_end(const output_stream& work) {
    uint64_t unit = work.write_unit;
    uint64_t units_end = (work.handed_over + work.capacity) & ~(unit - 1);
    if (units_end <= work.handed_over + work.used) return work.buffer + work.capacity;
    return work.buffer + static_cast<size_t>(units_end - work.handed_over);
  }

  template <class scan>
  static const unsigned char* run(output_stream& work, const unsigned char* from,
                                  const unsigned char* end, decode_state& state, block_stop* stop) {
    decode_blocks_at at(work, from, end, state);
    const unsigned char* units_end = last_unit_end(work);
    line_cursor first{at.p, at.out, at.line_start, 0};
    unsigned char second_out[write_for(MAX_HALF)];
    bool two_chains = true;
    // Rounds take the record header after each NUL; one at the start is
    // taken here.
    if (static_cast<size_t>(at.end - first.p) >= READ &&
        static_cast<size_t>(at.out_end - first.out) >= WRITE) {
      take_record(first);
    }
    // Chunks shrink to the room left, so that two chains go on up to the
    // units' end.
    while (first.out < units_end) {
      size_t left = static_cast<size_t>(at.end - first.p);
      size_t room = static_cast<size_t>(at.out_end - first.out);
      if (left < 2 * MIN_HALF + READ) break;
      size_t half = left >= 2 * MAX_HALF + READ ? MAX_HALF : (left - READ) / 2;
      if (half > half_for(room)) half = half_for(room);
      if (half < MIN_HALF) break;
      const unsigned char* chunk_end = first.p + 2 * half;
      const unsigned char* middle = two_chains ? line_start_near<scan>(first.p + half) : nullptr;
      // Each round starts before the chunk's end.
      if (static_cast<size_t>(at.end - chunk_end) >= FETCH_AHEAD) {
        two_chains = take_chunk<scan, true>(first, second_out, chunk_end, middle);
      } else {
        two_chains = take_chunk<scan, false>(first, second_out, chunk_end, middle);
      }
    }
    while (first.out < units_end && static_cast<size_t>(at.end - first.p) >= READ &&
           static_cast<size_t>(at.out_end - first.out) >= WRITE) {
      round<scan, false>(first);
    }
    at.p = first.p;
    at.out = first.out;
    at.line_start = first.line_start;
    at.separators = first.separators;
    return at.finish(work, state, READ, WRITE, stop);
  }
};

// The run step, for scans that find and move runs of bytes: at a line
// start a NUL (which writes nothing) or a record header is taken on its
// own; else the text up to the next NUL is found and moved as one run, as
// far as the input and the room go, and that NUL becomes CR LF. Reads a
// record header ahead and writes a separator line ahead; stops for either,
// and the plain rules take the rest of the buffer.
struct run_step {
  template <class scan>
  static const unsigned char* run(output_stream& work, const unsigned char* from,
                                  const unsigned char* end, decode_state& state, block_stop* stop) {
    constexpr size_t READ = RECORD_HEADER_SIZE;
    constexpr size_t WRITE = MARKED_SEPARATOR_SIZE;
    static_assert(WRITE > LINE_END.size());
    decode_blocks_at at(work, from, end, state);
    while (at.fits(READ, WRITE)) {
      if (at.line_start != 0) {
        if (*at.p == LINE_TERMINATOR) {
          ++at.p;
          continue;
        }
        if (*at.p == RECORD_MARKER) {
          at.put_separator_line();
          at.p += READ;
          at.line_start = 0;
          continue;
        }
      }
      size_t left = static_cast<size_t>(at.end - at.p);
      size_t room = static_cast<size_t>(at.out_end - at.out) - LINE_END.size();
      size_t size = left < room ? left : room;
      size_t text = scan::find(at.p, size, LINE_TERMINATOR);
      scan::move(at.out, at.p, text);
      at.out += text;
      at.p += text;
      at.line_start = 0;
      if (text < size) {
        std::memcpy(at.out, LINE_END.data(), LINE_END.size());
        at.out += LINE_END.size();
        ++at.p;
        at.line_start = 1;
      }
    }
    return at.finish(work, state, READ, WRITE, stop);
  }
};

// The block step of a scan kind, as its STEP says.
struct decode_step {
  template <class scan>
  static const unsigned char* run(output_stream& work, const unsigned char* p,
                                  const unsigned char* end, decode_state& state, block_stop* stop) {
    if constexpr (scan::STEP == scan_step::runs) {
      return run_step::run<scan>(work, p, end, state, stop);
    } else if constexpr (scan::STEP == scan_step::compress) {
      return compress_step::run<scan>(work, p, end, state, stop);
    } else if constexpr (scan::STEP == scan_step::lines) {
      return line_step::run<scan>(work, p, end, state, stop);
    } else {
      static_assert(scan::STEP == scan_step::events);
      return event_step::run<scan>(work, p, end, state, stop);
    }
  }
};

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
    block_stop stop = block_stop::tail;
    const unsigned char* p = run_selected<decode_step>(work, start, end, state, &stop);
    if (stop == block_stop::room) {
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
