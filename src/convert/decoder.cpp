// Decoding a folder body. Runs of text are found with memchr and copied as a
// block; the byte-level rules apply only at the start of a line, where a NUL
// or a record marker may stand.
#include "convert/decoder.h"

#include <cstring>

#include "convert/format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavro {
namespace {

void put_separator_line(output_stream& work) {
  put_byte(work, SEPARATOR_MARK);
  put_bytes(work, SEPARATOR_TEXT.data(), SEPARATOR_TEXT.size());
  put_bytes(work, LINE_END.data(), LINE_END.size());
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

// The first byte of [p, end) that is not a NUL, or `end`. Whole words are
// tested first: a folder may hold long stretches of NULs.
const unsigned char* skip_nuls(const unsigned char* p, const unsigned char* end) {
  constexpr size_t WORDS = 4;
  while (static_cast<size_t>(end - p) >= WORDS * sizeof(uint64_t)) {
    uint64_t words[WORDS];
    std::memcpy(words, p, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
    p += sizeof words;
  }
  while (p < end && *p == LINE_TERMINATOR) ++p;
  return p;
}

// Whether the line that starts at `p` needs the line-start rules: it begins
// with a NUL or a record marker, or may (the buffer ends first).
bool needs_line_start_rules(const unsigned char* p, const unsigned char* end) {
  return p == end || *p == LINE_TERMINATOR || *p == RECORD_MARKER;
}

#if defined(__SSE2__)

// Copies text from `p`, which is not at a line start, 16 bytes at a time for
// as long as no line-start rule applies inside them (no NUL or record marker
// right after a NUL) and the output has room. A step over 16 bytes with at
// most one NUL is free of branches that depend on where a line ends: the 16
// bytes are stored, then the bytes after the NUL are stored again one place
// further on, with CR LF in the gap; 16 bytes with more NULs are taken up to
// the first. Returns where it stopped; `*at_line_start` says whether that is
// right after a NUL.
const unsigned char* put_text_chunks(output_stream& work, const unsigned char* p,
                                     const unsigned char* end, bool* at_line_start) {
  constexpr size_t CHUNK = 16;
  constexpr size_t READ_AHEAD = 2 * CHUNK + 1;   // the second load may start at p + 17
  constexpr size_t WRITE_AHEAD = 2 * CHUNK + 2;  // and its store at out + 18
  const __m128i nul = _mm_setzero_si128();
  const __m128i marker = _mm_set1_epi8(static_cast<char>(RECORD_MARKER));
  // The output position is kept in a local: the byte stores could alias the
  // stream's fields, which would make every step wait for its own count.
  unsigned char* out = work.buffer + work.used;
  unsigned after_nul = 0;
  while (static_cast<size_t>(end - p) >= READ_AHEAD &&
         work.capacity - static_cast<size_t>(out - work.buffer) >= WRITE_AHEAD) {
    __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, nul)));
    unsigned markers = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, marker)));
    unsigned line_starts = (nuls << 1) | after_nul;
    unsigned at = static_cast<unsigned>(__builtin_ctz(nuls | (1u << CHUNK)));
    if ((nuls & (nuls - 1)) != 0 || (line_starts & (nuls | markers)) != 0) {
      // Short lines: copy through the first NUL only, unless a rule applies
      // at the first byte or right after that NUL.
      if (((after_nul & (nuls | markers)) | (nuls == 0 ? 1u : 0u)) != 0) break;
      if (p[at + 1] == LINE_TERMINATOR || p[at + 1] == RECORD_MARKER) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
      out[at] = '\r';
      out[at + 1] = '\n';
      out += at + LINE_END.size();
      p += at + 1;
      after_nul = 0;
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + LINE_END.size()),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1)));
    out[at] = '\r';
    out[at + 1] = '\n';
    // One more byte out when there was a NUL, computed without a branch:
    // a branch here would be mispredicted at nearly every line end.
    out += CHUNK + ((nuls + 0xFFFF) >> CHUNK);
    p += CHUNK;
    after_nul = (nuls >> (CHUNK - 1)) & 1;
  }
  work.used = static_cast<size_t>(out - work.buffer);
  *at_line_start = after_nul != 0;
  return p;
}

#else

const unsigned char* put_text_chunks(output_stream&, const unsigned char* p, const unsigned char*,
                                     bool* at_line_start) {
  *at_line_start = false;
  return p;
}

#endif

// Copies text from `p`, a byte that no line-start rule applies to, until a
// line start that needs those rules or the end of the buffer. Returns where
// it stopped; `*at_line_start` says whether that is a line start.
const unsigned char* put_lines(output_stream& work, const unsigned char* p,
                               const unsigned char* end, bool* at_line_start) {
  while (true) {
    p = put_text_chunks(work, p, end, at_line_start);
    if (*at_line_start) {
      if (needs_line_start_rules(p, end)) return p;
      *at_line_start = false;
    }
    const void* found = std::memchr(p, LINE_TERMINATOR, static_cast<size_t>(end - p));
    if (found == nullptr) {
      put_bytes(work, p, static_cast<size_t>(end - p));
      *at_line_start = false;
      return end;
    }
    const unsigned char* nul = static_cast<const unsigned char*>(found);
    put_bytes(work, p, static_cast<size_t>(nul - p));
    put_bytes(work, LINE_END.data(), LINE_END.size());
    p = nul + 1;
    if (needs_line_start_rules(p, end)) {
      *at_line_start = true;
      return p;
    }
  }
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
  uint64_t separators = 0;
  skip_bytes(folder, FOLDER_HEADER_SKIP);
  bool at_line_start = true;
  size_t header_left = 0;  // bytes of a record header still to be skipped
  while (!work.failed && refill(folder)) {
    const unsigned char* p = folder.buffer + folder.position;
    const unsigned char* end = folder.buffer + folder.end;
    if (header_left > 0) {
      size_t available = static_cast<size_t>(end - p);
      size_t n = header_left < available ? header_left : available;
      folder.position += n;
      header_left -= n;
      if (header_left == 0) {
        put_separator_line(work);
        ++separators;
        at_line_start = false;
      }
      continue;
    }
    if (at_line_start) {
      if (*p == LINE_TERMINATOR) {
        // A run of NULs ends at most one line.
        folder.position = static_cast<size_t>(skip_nuls(p, end) - folder.buffer);
        continue;
      }
      if (*p == RECORD_MARKER) {
        ++folder.position;
        header_left = RECORD_HEADER_AFTER_MARKER;
        continue;
      }
    }
    folder.position = static_cast<size_t>(put_lines(work, p, end, &at_line_start) - folder.buffer);
  }
  if (records) *records = separators;
  bool written = flush(work);
  if (folder.failed) return pass_result::read_failed;
  return written ? pass_result::done : pass_result::write_failed;
}

}  // namespace tavro
