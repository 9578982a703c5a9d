// Writing the mailbox. Most lines come out exactly as they go in, so runs of
// such lines are found a block at a time and copied whole; line heads that
// may be separators or need quoting, and stray CRs and LFs, are handled on
// their own.
#include "convert/writer.h"

#include <cstring>

#include "convert/format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavro {
namespace {

constexpr size_t HEAD_SIZE = 1 + SEPARATOR_TEXT.size();  // the mark and the separator text

// Writes the first bytes of a line (CRs already dropped), deciding from them
// whether the line is a separator, needs quoting, or is plain text. Every
// message ends with an empty line, so a separator that is not the first
// thing in the mailbox gets one before it; `*separators` counts them.
void put_line_head(output_stream& mailbox, const unsigned char* head, size_t size,
                   uint64_t* separators) {
  if (size == HEAD_SIZE && head[0] == SEPARATOR_MARK &&
      std::memcmp(head + 1, SEPARATOR_TEXT.data(), SEPARATOR_TEXT.size()) == 0) {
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

// Writes [p, end) without its CR bytes.
void put_without_cr(output_stream& mailbox, const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    const void* cr = std::memchr(p, '\r', static_cast<size_t>(end - p));
    const unsigned char* stop = cr ? static_cast<const unsigned char*>(cr) : end;
    put_bytes(mailbox, p, static_cast<size_t>(stop - p));
    p = stop + (cr ? 1 : 0);
  }
}

// Whether a line starting with `byte` may need its head looked at: only
// "From ", the separator mark, or a CR that may hide either.
bool may_need_head(unsigned char byte) {
  return byte == QUOTE_PREFIX[0] || byte == SEPARATOR_MARK || byte == '\r' || byte == '\n';
}

// 0xFF when `a` equals `b`, else 0. Tests built from these masks have no
// branches, so the compiler can run them on many bytes at once.
inline unsigned char equal_mask(unsigned char a, unsigned char b) {
  return static_cast<unsigned char>(-static_cast<int>(a == b));
}

// Non-zero when the byte pair (byte, next) stops a run of lines that pass
// through unchanged: a CR without an LF after it, an LF without a CR before
// it, or an LF before a line that begins with the separator mark or with
// the first byte of QUOTE_PREFIX. Any other line start is safe: in such a
// run a line's head is simply its first bytes.
inline unsigned char breaks_plain_run(unsigned char byte, unsigned char next) {
  unsigned char next_is_lf = equal_mask(next, '\n');
  unsigned char next_needs_head = equal_mask(next, SEPARATOR_MARK) |
                                  equal_mask(next, static_cast<unsigned char>(QUOTE_PREFIX[0]));
  return (equal_mask(byte, '\r') ^ next_is_lf) | (equal_mask(byte, '\n') & next_needs_head);
}

// How many bytes at `p`, the start of a line, settle its head where they
// lie: the mark and the separator text when the line begins with the mark,
// else the quote prefix. 0 when they are not all in the buffer or hold a CR
// or an LF; the head must then be gathered byte by byte.
size_t in_place_head_size(const unsigned char* p, const unsigned char* end) {
  size_t size = *p == SEPARATOR_MARK ? HEAD_SIZE : QUOTE_PREFIX.size();
  if (static_cast<size_t>(end - p) < size) return 0;
  unsigned char line_break = 0;
  for (size_t i = 0; i < size; ++i) line_break |= equal_mask(p[i], '\r') | equal_mask(p[i], '\n');
  return line_break == 0 ? size : 0;
}

#if defined(__SSE2__)

// Skips from `q` over byte pairs that do not break a plain run, 16 pairs at a
// time, and stops at the first pair that does or where fewer than 17 bytes
// are left.
const unsigned char* skip_plain_pairs(const unsigned char* q, const unsigned char* end) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i mark = _mm_set1_epi8(static_cast<char>(SEPARATOR_MARK));
  const __m128i quote = _mm_set1_epi8(QUOTE_PREFIX[0]);
  // The pairs (q[i], q[i + 1]) for 16 values of i that break a plain run:
  // the same test as breaks_plain_run, pair for pair.
  auto breaks_at = [&](const unsigned char* at) {
    __m128i byte = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    __m128i lone = _mm_xor_si128(_mm_cmpeq_epi8(byte, cr), _mm_cmpeq_epi8(next, lf));
    __m128i head =
        _mm_and_si128(_mm_cmpeq_epi8(byte, lf),
                      _mm_or_si128(_mm_cmpeq_epi8(next, mark), _mm_cmpeq_epi8(next, quote)));
    return _mm_or_si128(lone, head);
  };
  // Breaks are rare, so 32 pairs are tested with one branch.
  while (end - q > 32) {
    __m128i low = breaks_at(q);
    __m128i high = breaks_at(q + 16);
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) break;
    q += 32;
  }
  while (end - q > 16) {
    unsigned breaks = static_cast<unsigned>(_mm_movemask_epi8(breaks_at(q)));
    if (breaks != 0) return q + __builtin_ctz(breaks);
    q += 16;
  }
  return q;
}

#else

// Skips from `q` over whole blocks of byte pairs that do not break a plain
// run; the tests have no branch inside, so the compiler can run them on many
// bytes at once.
const unsigned char* skip_plain_pairs(const unsigned char* q, const unsigned char* end) {
  constexpr size_t BLOCK = 64;
  while (static_cast<size_t>(end - q) > BLOCK) {
    unsigned char breaks = 0;
    for (size_t i = 0; i < BLOCK; ++i) breaks |= breaks_plain_run(q[i], q[i + 1]);
    if (breaks != 0) break;
    q += BLOCK;
  }
  return q;
}

#endif

// The end of the longest run of whole lines from `p` that go to the mailbox
// unchanged: each ends in CR LF and holds no other CR or LF, and none after
// the first begins with the separator mark or the first byte of
// QUOTE_PREFIX. `p` itself is past any head test. Returns `p` when not even
// the first line qualifies.
const unsigned char* plain_lines_end(const unsigned char* p, const unsigned char* end) {
  if (*p == '\n') return p;  // whether a CR came before it lies behind `p`
  const unsigned char* q = skip_plain_pairs(p, end);
  while (end - q > 1 && breaks_plain_run(q[0], q[1]) == 0) ++q;
  // No pair before `q` breaks the run. An LF at `q` ends a plain line; any
  // other byte there belongs to a line that the run leaves out.
  if (*q == '\n') return q + 1;
  while (q > p && q[-1] != '\n') --q;
  return q;
}

}  // namespace

pass_result copy_to_mailbox(input_stream& work, output_stream& mailbox) {
  uint64_t separators = 0;
  bool at_line_start = true;
  unsigned char head[HEAD_SIZE];
  size_t head_size = 0;
  while (!mailbox.failed && refill(work)) {
    const unsigned char* p = work.buffer + work.position;
    const unsigned char* end = work.buffer + work.end;
    if (at_line_start) {
      if (head_size == 0 && may_need_head(*p)) {
        size_t size = in_place_head_size(p, end);
        if (size > 0) {
          put_line_head(mailbox, p, size, &separators);
          work.position += size;
          at_line_start = false;
          continue;
        }
      }
      if (head_size > 0 || may_need_head(*p)) {
        bool line_ended = false;
        while (p < end && head_size < HEAD_SIZE) {
          unsigned char byte = *p++;
          if (byte == '\r') continue;
          if (byte == '\n') {
            line_ended = true;
            break;
          }
          head[head_size++] = byte;
        }
        work.position = static_cast<size_t>(p - work.buffer);
        if (line_ended || head_size == HEAD_SIZE) {
          put_line_head(mailbox, head, head_size, &separators);
          head_size = 0;
          if (line_ended) {
            put_bytes(mailbox, LINE_END.data(), LINE_END.size());
          } else {
            at_line_start = false;
          }
        }
        continue;
      }
    }
    const unsigned char* run_end = plain_lines_end(p, end);
    if (run_end > p) {
      put_bytes(mailbox, p, static_cast<size_t>(run_end - p));
      work.position = static_cast<size_t>(run_end - work.buffer);
      at_line_start = true;
      continue;
    }
    at_line_start = false;
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (found == nullptr) {
      put_without_cr(mailbox, p, end);
      work.position = work.end;
      continue;
    }
    const unsigned char* lf = static_cast<const unsigned char*>(found);
    put_without_cr(mailbox, p, lf);
    put_bytes(mailbox, LINE_END.data(), LINE_END.size());
    work.position = static_cast<size_t>(lf + 1 - work.buffer);
    at_line_start = true;
  }
  bool line_ended = at_line_start && head_size == 0;
  if (at_line_start && head_size > 0) put_line_head(mailbox, head, head_size, &separators);
  if (work.failed) return pass_result::read_failed;
  if (separators > 0) {
    // The last message ends with its empty line too, after a line end of
    // its own if its last line had none.
    if (!line_ended) put_bytes(mailbox, LINE_END.data(), LINE_END.size());
    put_bytes(mailbox, LINE_END.data(), LINE_END.size());
  }
  return flush(mailbox) ? pass_result::done : pass_result::write_failed;
}

}  // namespace tavro
