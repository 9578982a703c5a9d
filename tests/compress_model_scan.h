// A plain model of the AVX-512 scan for a test build of the passes, in which
// it takes the portable kind's place (scan.h includes this header where the
// build names it as TAVRO_PORTABLE_KIND_SCAN), so that the compress steps
// run on any processor: the same width, and the same bytes read and written
// as avx512_scan, one byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavro {

struct compress_model_scan : block_scan_traits {
  static constexpr size_t WIDTH = 64;
  static constexpr scan_step STEP = scan_step::compress;
  static uint64_t equal(const unsigned char* p, unsigned char value) {
    uint64_t mask = 0;
    for (size_t i = 0; i < WIDTH; ++i) mask |= static_cast<uint64_t>(p[i] == value) << i;
    return mask;
  }
  static void copy(unsigned char* out, const unsigned char* p) { std::memcpy(out, p, WIDTH); }
  // As avx512_scan::first_with.
  static uint64_t first_with(const unsigned char* p, uint64_t candidates, const unsigned char* text,
                             size_t size) {
    size_t at = candidates != 0 ? lowest_bit(candidates) : 0;
    uint64_t same = 0;
    for (size_t i = 0; i < WIDTH; ++i) same |= static_cast<uint64_t>(p[at + i] == text[i]) << i;
    uint64_t wanted = low_bits(size);
    return (same & wanted) == wanted ? candidates & (0 - candidates) : 0;
  }
  // As avx512_scan::put_with_inserts: the slots of the first 32 bytes, then
  // those of the last 32, each half stored as a whole block of which only
  // the kept slots count.
  static unsigned char* put_with_inserts(unsigned char* out, const unsigned char* p,
                                         const block_edits& e) {
    for (size_t half = 0; half < WIDTH; half += WIDTH / 2) {
      unsigned char slots[WIDTH] = {};
      size_t kept = 0;
      for (size_t k = half; k < half + WIDTH / 2; ++k) {
        if ((e.inserts >> k) & 1) slots[kept++] = (e.alt >> k) & 1 ? e.alt_byte : e.insert_byte;
        if ((e.keep >> k) & 1) slots[kept++] = (e.replace >> k) & 1 ? e.replace_byte : p[k];
      }
      std::memcpy(out, slots, WIDTH);
      out += kept;
    }
    return out;
  }
};

using portable_kind_scan = compress_model_scan;

}  // namespace tavro
