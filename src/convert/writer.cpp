// Writing the mailbox. The bulk of it goes through a block step (copy_step)
// over WIDTH bytes at a time, scanned for CRs and LFs at once. CR LF pairs
// go out as they are, so a block whose only CRs and LFs are such pairs, and
// whose lines do not begin with the separator mark, "F" or a lone CR, is
// copied with one store. Any other block is written by one compress where
// the scan has one (AVX-512), by a table-driven shuffle with AVX2 when it
// has three events or more, else one event at a time: each lone CR
// (dropped), lone LF (a CR goes before it) and line that begins "From "
// (">" goes before it). Any other line head that needs a look ends the
// block there; it is settled where it lies and the step goes on after it.
// The portable scan skims plain text ahead of its blocks; with AVX2, a
// plain block after one that was plain or only had lines to quote goes on
// as plain runs of 64 bytes, tested for the same byte pairs and stored
// whole, up to the first pair that needs a look. Heads with a CR inside,
// the end of a buffer, and small buffers go one byte at a time through the
// plain rules (copy_bytes).
#include "convert/writer.h"

#include <cstring>

#include "convert/format.h"
#include "convert/scan.h"

namespace tavro {
namespace {

// The marked separator padded with NULs to a whole block of the widest
// scan, which compares a block's worth at a time.
struct padded_separator_bytes {
  unsigned char bytes[64];
};
static_assert(sizeof(padded_separator_bytes) >= HEAD_SIZE);
constexpr padded_separator_bytes pad_separator() {
  padded_separator_bytes head{};
  for (size_t i = 0; i < HEAD_SIZE; ++i) head.bytes[i] = MARKED_SEPARATOR.bytes[i];
  return head;
}
constexpr padded_separator_bytes PADDED_SEPARATOR = pad_separator();

// Writes the first bytes of a line (CRs already dropped), deciding from them
// whether the line is a separator, needs quoting, or is plain text. Every
// message ends with an empty line, so a separator that is not the first
// thing in the mailbox gets one before it; `*separators` counts them.
void put_line_head(output_stream& mailbox, const unsigned char* head, size_t size,
                   uint64_t* separators) {
  if (size == HEAD_SIZE && std::memcmp(head, PADDED_SEPARATOR.bytes, HEAD_SIZE) == 0) {
    if (bytes_out(mailbox) > 0) put_bytes(mailbox, LINE_END.data(), LINE_END.size());
    put_bytes(mailbox, head + 1, SEPARATOR_TEXT.size());
    ++*separators;
    return;
  }
  if (size >= QUOTE_PREFIX.size() &&
      std::memcmp(head, QUOTE_PREFIX.data(), QUOTE_PREFIX.size()) == 0) {
    put_byte(mailbox, QUOTE_MARK);
  }
  put_bytes(mailbox, head, size);
}

// Gathers head bytes from [p, end) until the head has what it wants or the
// line ends, then writes it, and the line end if the line ended there.
// Returns where it stopped; `state.place` says what comes next.
const unsigned char* gather_head(output_stream& mailbox, const unsigned char* p,
                                 const unsigned char* end, copy_state& state) {
  line_head& head = state.head;
  while (p < end) {
    unsigned char byte = *p++;
    if (byte == '\r') continue;
    if (byte == '\n') {
      put_line_head(mailbox, head.bytes, head.size, &state.separators);
      put_bytes(mailbox, LINE_END.data(), LINE_END.size());
      state.place = line_place::line_start;
      return p;
    }
    head.bytes[head.size++] = byte;
    if (head.size == head.wanted) {
      put_line_head(mailbox, head.bytes, head.size, &state.separators);
      state.place = line_place::text;
      return p;
    }
  }
  return p;
}

// Copies [p, end) one byte at a time by the plain rules, up to the end, or
// with `stop_in_text` as soon as a line's head is settled. Returns where it
// stopped.
const unsigned char* copy_bytes(output_stream& mailbox, const unsigned char* p,
                                const unsigned char* end, copy_state& state, bool stop_in_text) {
  while (p < end) {
    if (state.place == line_place::head) {
      p = gather_head(mailbox, p, end, state);
      if (stop_in_text && state.place == line_place::text) return p;
      continue;
    }
    unsigned char byte = *p;
    if (byte == '\n') {
      put_bytes(mailbox, LINE_END.data(), LINE_END.size());
      state.place = line_place::line_start;
    } else if (byte == '\r') {
      // Dropped; at a line start the line has not begun yet.
    } else if (state.place == line_place::text) {
      put_byte(mailbox, byte);
    } else if (byte == SEPARATOR_MARK || byte == static_cast<unsigned char>(QUOTE_PREFIX[0])) {
      state.head.size = 0;
      state.head.wanted = byte == SEPARATOR_MARK ? HEAD_SIZE : QUOTE_PREFIX.size();
      state.place = line_place::head;
      continue;
    } else {
      state.place = line_place::text;
      if (stop_in_text) return p;
      continue;
    }
    ++p;
  }
  return p;
}

// Whether any of the `size` bytes at `p` is a CR.
bool holds_cr(const unsigned char* p, size_t size) {
  unsigned char found = 0;
  for (size_t i = 0; i < size; ++i) found |= static_cast<unsigned char>(p[i] == '\r');
  return found != 0;
}

// Settles the head of the line at `p` where it lies, with at least
// HEAD_SIZE + 1 bytes readable from `p` and room at `out`: writes QUOTE_MARK
// in front of a line to quote, or the separator text in place of a marked
// separator (after an empty line unless `mailbox_empty`). Returns where the
// rest of the line starts, or nullptr when a CR may hide a head, which then
// must be gathered.
const unsigned char* take_line_head(const unsigned char* p, unsigned char*& out, bool mailbox_empty,
                                    uint64_t* separators) {
  unsigned char first = p[0];
  if (first == static_cast<unsigned char>(QUOTE_PREFIX[0])) {
    if (std::memcmp(p, QUOTE_PREFIX.data(), QUOTE_PREFIX.size()) == 0) {
      *out++ = QUOTE_MARK;
      return p;
    }
    return holds_cr(p, QUOTE_PREFIX.size()) ? nullptr : p;
  }
  if (first == SEPARATOR_MARK) {
    if (std::memcmp(p, PADDED_SEPARATOR.bytes, HEAD_SIZE) == 0) {
      if (!mailbox_empty) {
        std::memcpy(out, LINE_END.data(), LINE_END.size());
        out += LINE_END.size();
      }
      std::memcpy(out, SEPARATOR_TEXT.data(), SEPARATOR_TEXT.size());
      out += SEPARATOR_TEXT.size();
      ++*separators;
      return p + HEAD_SIZE;
    }
    return holds_cr(p, HEAD_SIZE) ? nullptr : p;
  }
  if (first == '\r') return p[1] == '\n' ? p : nullptr;
  return p;
}

// 0xFF when `a` equals `b`, else 0. Tests built from these masks have no
// branches, so the compiler can run them on many bytes at once.
inline unsigned char equal_mask(unsigned char a, unsigned char b) {
  return static_cast<unsigned char>(-static_cast<int>(a == b));
}

// Non-zero when the byte pair (byte, next) needs the block step: a CR
// without an LF after it, an LF without a CR before it, or an LF before a
// line that begins with the separator mark or with the first byte of
// QUOTE_PREFIX. Text without such pairs goes to the mailbox as it is.
inline unsigned char breaks_plain_run(unsigned char byte, unsigned char next) {
  unsigned char next_is_lf = equal_mask(next, '\n');
  unsigned char next_needs_head = equal_mask(next, SEPARATOR_MARK) |
                                  equal_mask(next, static_cast<unsigned char>(QUOTE_PREFIX[0]));
  return (equal_mask(byte, '\r') ^ next_is_lf) | (equal_mask(byte, '\n') & next_needs_head);
}

// What the block step reads beyond its position: a block and the byte after
// it, the last text store, and a head at the block's end. What it may write
// beyond the output position: a block of lone LFs (twice its size), the last
// store, and a separator line with the empty line before it.
constexpr size_t read_ahead(size_t width) { return 2 * width + HEAD_SIZE + 1; }
constexpr size_t write_ahead(size_t width) {
  return 3 * width + LINE_END.size() + SEPARATOR_TEXT.size();
}

// What one block of the work file holds, as masks, once the line start at
// its first byte is settled.
struct block_events {
  uint64_t lfs;          // every LF
  uint64_t dropped_crs;  // every CR but those of CR LF pairs inside the block
  uint64_t inserts;      // a byte goes in before these: lone LFs and lines to quote
  uint64_t quotes;       // the lines to quote, which get QUOTE_MARK (the others a CR)
  uint64_t heads;        // line heads settled on their own, each ending the block's text
  uint64_t separator;    // the first marked separator, with a compressing scan
};

template <class scan>
inline block_events find_events(const unsigned char* p) {
  constexpr uint64_t ALL = low_bits(scan::WIDTH);
  block_events e;
  uint64_t crs = scan::equal(p, '\r');
  e.lfs = scan::equal(p, '\n');
  uint64_t next_lfs = scan::equal(p + 1, '\n');
  // A CR with an LF after it in the same block stays, and the pair is the
  // line end as it is; every other CR is dropped, and every other LF gets a
  // CR in front. A pair split by the block's end comes out the same way as
  // a dropped CR and an LF with a CR in front.
  uint64_t kept_crs = crs & next_lfs & (ALL >> 1);
  e.dropped_crs = crs & ~kept_crs;
  uint64_t lone_lfs = e.lfs & ~(kept_crs << 1);
  // Line starts inside the block; one at its first byte was settled before.
  uint64_t starts = (e.lfs << 1) & ALL;
  // A line that begins with the mark, or with a lone CR that may hide a
  // head, ends the block's run of text: its head is settled on its own.
  // Where the scan can test it in the block, the first marked separator is
  // taken in the block instead: its mark becomes the empty line that ends
  // the message before it (LF in place of the mark and CR before it; the
  // line start follows an LF, so the mailbox is not empty).
  uint64_t marks = starts & scan::equal(p, SEPARATOR_MARK);
  e.separator = 0;
  if constexpr (scan::STEP == scan_step::compress) {
    e.separator = scan::first_with(p, marks, PADDED_SEPARATOR.bytes, HEAD_SIZE);
  }
  e.heads = (marks & ~e.separator) | (starts & crs & ~next_lfs);
  // Lines that begin with QUOTE_PREFIX get QUOTE_MARK in front, in the
  // block. A line that begins with its first byte but not with all of it is
  // settled on its own only when a CR among its first bytes may hide the
  // prefix. The one such line a block mostly has is compared where it lies
  // (reading at most a prefix beyond the block); several go by masks, and
  // there the last few, whose bytes beyond the block the masks leave out,
  // are settled on their own.
  e.quotes = starts & scan::equal(p, static_cast<unsigned char>(QUOTE_PREFIX[0]));
  if (e.quotes != 0 && (e.quotes & (e.quotes - 1)) == 0) {
    const unsigned char* line = p + lowest_bit(e.quotes);
    if (std::memcmp(line, QUOTE_PREFIX.data(), QUOTE_PREFIX.size()) != 0) {
      if (holds_cr(line + 1, QUOTE_PREFIX.size() - 1)) e.heads |= e.quotes;
      e.quotes = 0;
    }
  } else if (e.quotes != 0) {
    uint64_t maybe = e.quotes;
    uint64_t near_cr = ALL & ~(ALL >> (QUOTE_PREFIX.size() - 1));
    for (size_t i = 1; i < QUOTE_PREFIX.size(); ++i) {
      e.quotes &= scan::equal(p + i, static_cast<unsigned char>(QUOTE_PREFIX[i]));
      near_cr |= crs >> i;
    }
    e.heads |= maybe & ~e.quotes & near_cr;
  }
  e.inserts = lone_lfs | e.quotes;
  return e;
}

// Writes the block at `p` up to its first head (`before` masks the bytes
// before it) by one compress, the marked separator in it included. Writes
// up to twice the block's width.
template <class scan>
inline unsigned char* put_compressed(unsigned char* out, const unsigned char* p,
                                     const block_events& e, uint64_t before) {
  uint64_t separator = e.separator & before;
  block_edits edits;
  edits.replace_byte = '\n';
  edits.replace = separator;
  edits.alt_byte = QUOTE_MARK;
  edits.insert_byte = '\r';
  edits.alt = e.quotes;
  edits.inserts = (e.inserts | separator) & before;
  edits.keep = ~e.dropped_crs & before;
  return scan::put_with_inserts(out, p, edits);
}

// Writes the block at `p` up to its first head (`before` masks the bytes
// before it) one event at a time: the text before each event goes out with
// one store of a whole block, of which only the text counts, so it writes up
// to a block's width beyond the last byte that counts.
template <class scan>
inline unsigned char* put_events(unsigned char* out, const unsigned char* p, const block_events& e,
                                 uint64_t before) {
  uint64_t events = (e.dropped_crs | e.inserts) & before;
  size_t text = 0;  // where the text not yet written starts in the block
  while (events != 0) {
    uint64_t lowest = events & (0 - events);
    size_t at = lowest_bit(events);
    scan::copy(out, p + text);
    out += at - text;
    // A byte is written at every event but counted only where one goes in,
    // and there the byte at the event starts the next text, while a dropped
    // CR does not: the same steps for all kinds, without a branch on which
    // it is.
    size_t insert = (e.inserts & lowest) != 0 ? 1 : 0;
    *out = (e.quotes & lowest) != 0 ? QUOTE_MARK : '\r';
    out += insert;
    text = at + 1 - insert;
    events &= events - 1;
  }
  scan::copy(out, p + text);
  if (e.heads != 0) return out + (lowest_bit(e.heads) - text);
  return out + (scan::WIDTH - text);
}

// The skim, for scans that have one: SKIM bytes whose byte pairs hold no
// lone CR or LF and no line start that needs a look go out with one copy,
// tested by a plain loop that the compiler can run on the processor's own
// vectors. Reads SKIM + 1 bytes and writes SKIM. False, changing nothing,
// when a pair breaks the run.
template <class scan>
inline bool skim_plain_run(block_cursor& at) {
  unsigned char breaks = 0;
  for (size_t i = 0; i < scan::SKIM; ++i) breaks |= breaks_plain_run(at.p[i], at.p[i + 1]);
  if (breaks != 0) return false;
  std::memcpy(at.out, at.p, scan::SKIM);
  at.out += scan::SKIM;
  at.p += scan::SKIM;
  return true;
}

// Writes the block at `at.p`, whose line start is settled, up to its first
// head (the whole block when it has none) and moves past what it wrote: by
// one store when it holds no event, else by one compress where the scan can,
// else by the shuffle or one event at a time. A plain block after one
// that was plain or only had lines to quote goes on with the plain runs
// where the scan has them (which quote such lines themselves). Returns
// whether the next byte is at a line start; `*separators` counts the marked
// separators it took, `*plain_before` says whether the block was plain or
// only had lines to quote.
template <class scan>
inline uint64_t copy_block(block_cursor& at, uint64_t* separators, bool* plain_before) {
  constexpr size_t WIDTH = scan::WIDTH;
  const unsigned char* p = at.p;
  block_events e = find_events<scan>(p);
  if ((e.dropped_crs | e.inserts | e.heads | e.separator) == 0) {
    scan::copy(at.out, p);
    at.out += WIDTH;
    at.p += WIDTH;
    uint64_t line_start = (e.lfs >> (WIDTH - 1)) & 1;
    if constexpr (scan::PLAIN_RUNS) {
      if (*plain_before && line_start == 0) {
        return scan::take_plain_runs(at, read_ahead(WIDTH), write_ahead(WIDTH));
      }
      *plain_before = true;
    }
    return line_start;
  }
  *plain_before = false;
  // Only events before the first head belong to this block. heads & -heads
  // is the lowest head bit alone, so one less than it masks the bits below.
  uint64_t before = e.heads != 0 ? (e.heads & (0 - e.heads)) - 1 : low_bits(WIDTH);
  if constexpr (scan::STEP == scan_step::compress) {
    *separators += (e.separator & before) != 0 ? 1 : 0;
    at.out = put_compressed<scan>(at.out, p, e, before);
  } else {
    // One or two events go faster one at a time; from three on, a loop
    // whose trip count varies from block to block costs more than the
    // shuffle, which costs the same for any number.
    uint64_t events = (e.dropped_crs | e.inserts) & before;
    events &= events - 1;
    bool shuffle = false;
    if constexpr (scan::SHUFFLES) shuffle = (events & (events - 1)) != 0;
    if (__builtin_expect(shuffle, 0)) {
      // Named only where the scan has one: the others have no shuffle.
      if constexpr (scan::SHUFFLES)
        at.out = scan::put_shuffled(at.out, p, e.quotes, e.heads, before);
    } else {
      if constexpr (scan::PLAIN_RUNS) {
        *plain_before = (((e.dropped_crs | e.inserts) & ~e.quotes) | e.heads) == 0;
      }
      at.out = put_events<scan>(at.out, p, e, before);
    }
  }
  if (e.heads != 0) {
    at.p += lowest_bit(e.heads);
    return 1;
  }
  at.p += WIDTH;
  return (e.lfs >> (WIDTH - 1)) & 1;
}

// A writer step's cursor and the state it keeps in locals.
struct mailbox_cursor : block_cursor {
  // Whether p is at a line start: a bool, not the decoder cursors' mask bit,
  // as no mask here takes it in, and in 16-bit code a 64-bit flag costs a
  // test and a store of four words.
  bool line_start;
  uint64_t separators = 0;

  mailbox_cursor(output_stream& mailbox, const unsigned char* from, const unsigned char* to,
                 const copy_state& state)
      : block_cursor(mailbox, from, to), line_start(state.place == line_place::line_start) {}

  // Whether the step stops before its next block or run, which reads `read`
  // bytes ahead and writes `write` bytes ahead; `*stop` then says why. A
  // line start is settled here, where it lies (take_line_head).
  bool stops(const output_stream& mailbox, size_t read, size_t write, block_stop* stop) {
    if (!fits(read, 0)) {
      *stop = block_stop::tail;
      return true;
    }
    if (!fits(0, write)) {
      *stop = mailbox.capacity >= write ? block_stop::room : block_stop::tail;
      return true;
    }
    if (line_start) {
      bool mailbox_empty = mailbox.handed_over == 0 && out == mailbox.buffer;
      const unsigned char* rest = take_line_head(p, out, mailbox_empty, &separators);
      if (rest == nullptr) {
        *stop = block_stop::head;
        return true;
      }
      p = rest;
      line_start = false;
    }
    return false;
  }

  // Hands the output and the state back; returns where the step stopped.
  const unsigned char* finish(output_stream& mailbox, copy_state& state) const {
    hand_back(mailbox);
    state.place = line_start ? line_place::line_start : line_place::text;
    state.separators += separators;
    return p;
  }
};

// The writer's block step: copies whole blocks from `p`, not inside a head,
// for as long as read_ahead bytes are left and write_ahead bytes of room
// (plus SKIM for a skim, 64 for a plain run). A line start is settled where
// it lies (take_line_head) and each block written by copy_block. Returns
// where it stopped and, in `*stop`, why: the end of the buffer is near (the
// plain rules take the rest), the output is nearly full, or the line there
// has a head that must be gathered.
struct copy_step {
  template <class scan>
  static const unsigned char* run(output_stream& mailbox, const unsigned char* from,
                                  const unsigned char* end, copy_state& state, block_stop* stop) {
    constexpr size_t WIDTH = scan::WIDTH;
    mailbox_cursor at(mailbox, from, end, state);
    const unsigned char* no_skim_before = at.p;  // a skim found a byte to look at before here
    bool plain_before = false;  // the block before was plain or only had lines to quote
    while (!at.stops(mailbox, read_ahead(WIDTH), write_ahead(WIDTH), stop)) {
      if constexpr (scan::SKIM > 0) {
        // A CR last could pair with the LF after the skim, which the next
        // block would take for a lone one; an LF first may follow a CR that
        // the block before dropped, and then needs its own.
        if (at.p >= no_skim_before &&
            at.fits(read_ahead(WIDTH) + scan::SKIM, write_ahead(WIDTH) + scan::SKIM) &&
            at.p[0] != '\n' && at.p[scan::SKIM - 1] != '\r') {
          if (skim_plain_run<scan>(at)) {
            at.line_start = at.p[-1] == '\n';
            continue;
          }
          no_skim_before = at.p + scan::SKIM;  // the blocks take these bytes
        }
      }
      at.line_start = copy_block<scan>(at, &at.separators, &plain_before) != 0;
    }
    return at.finish(mailbox, state);
  }
};

// The run step, for scans that find and move runs of bytes: a line start is
// settled where it lies (take_line_head); then the text up to the next LF
// is found, and in it the first CR, and the text before whichever comes
// first is moved as one run. A CR with the LF right after it is the line's
// end as it is, any other CR is dropped, and an LF without a CR before it
// gets one. Reads a line head ahead and writes a separator line and the
// empty line before it ahead; returns where it stopped and, in `*stop`,
// why, as copy_step does.
struct run_step {
  template <class scan>
  static const unsigned char* run(output_stream& mailbox, const unsigned char* from,
                                  const unsigned char* end, copy_state& state, block_stop* stop) {
    // After a head (at most HEAD_SIZE bytes read, the separator line and
    // the empty line before it written) a run has a byte to read and a
    // byte and a line end of room.
    constexpr size_t READ = HEAD_SIZE + 1;
    constexpr size_t WRITE = 2 * LINE_END.size() + SEPARATOR_TEXT.size() + 1;
    mailbox_cursor at(mailbox, from, end, state);
    while (!at.stops(mailbox, READ, WRITE, stop)) {
      size_t left = static_cast<size_t>(at.end - at.p);
      size_t room = static_cast<size_t>(at.out_end - at.out) - LINE_END.size();
      size_t size = left < room ? left : room;
      size_t lf = scan::find(at.p, size, '\n');
      size_t cr = scan::find(at.p, lf, '\r');
      scan::move(at.out, at.p, cr);
      at.out += cr;
      at.p += cr;
      if (cr < lf) {
        ++at.p;  // the CR goes, or comes back with its LF
        if (cr + 1 != lf || lf == size) continue;
      } else if (lf == size) {
        continue;
      }
      std::memcpy(at.out, LINE_END.data(), LINE_END.size());
      at.out += LINE_END.size();
      ++at.p;
      at.line_start = true;
    }
    return at.finish(mailbox, state);
  }
};

// The writer's step of a scan kind: by runs where the scan finds runs.
struct mailbox_step {
  template <class scan>
  static const unsigned char* run(output_stream& mailbox, const unsigned char* p,
                                  const unsigned char* end, copy_state& state, block_stop* stop) {
    if constexpr (scan::STEP == scan_step::runs) {
      return run_step::run<scan>(mailbox, p, end, state, stop);
    } else {
      return copy_step::run<scan>(mailbox, p, end, state, stop);
    }
  }
};

}  // namespace

bool copy_block(void* context, const unsigned char* bytes, size_t size) {
  mailbox_copy& copy = *static_cast<mailbox_copy*>(context);
  output_stream& mailbox = *copy.mailbox;
  copy_state& state = copy.state;
  const unsigned char* p = bytes;
  const unsigned char* end = bytes + size;
  while (!mailbox.failed && p < end) {
    bool stop_in_text = true;
    if (state.place != line_place::head) {
      block_stop stop = block_stop::tail;
      p = run_selected<mailbox_step>(mailbox, p, end, state, &stop);
      if (stop == block_stop::room) {
        make_room(mailbox);
        continue;
      }
      stop_in_text = stop == block_stop::head;
    }
    p = copy_bytes(mailbox, p, end, state, stop_in_text);
  }
  return !mailbox.failed;
}

pass_result finish_copy(mailbox_copy& copy) {
  output_stream& mailbox = *copy.mailbox;
  copy_state& state = copy.state;
  bool line_ended = state.place == line_place::line_start;
  if (state.place == line_place::head) {
    put_line_head(mailbox, state.head.bytes, state.head.size, &state.separators);
  }
  if (state.separators > 0) {
    // The last message ends with its empty line too, after a line end of
    // its own if its last line had none.
    if (!line_ended) put_bytes(mailbox, LINE_END.data(), LINE_END.size());
    put_bytes(mailbox, LINE_END.data(), LINE_END.size());
  }
  return flush(mailbox) ? pass_result::done : pass_result::write_failed;
}

pass_result copy_to_mailbox(input_stream& work, output_stream& mailbox) {
  mailbox_copy copy{&mailbox, {}};
  while (!mailbox.failed && refill(work)) {
    copy_block(&copy, work.buffer + work.position, work.end - work.position);
    work.position = work.end;
  }
  if (work.failed) return pass_result::read_failed;
  return finish_copy(copy);
}

}  // namespace tavro
