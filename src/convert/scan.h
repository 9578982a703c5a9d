// Block scans for the two passes, one kind for each family of processors:
// each kind loads WIDTH bytes and gives, for one byte value, a mask with bit
// i set where byte i has that value, and carries the kernels of its own that
// its passes' steps use (every vector intrinsic of the passes is here). The
// block steps are written once over these and compiled for each kind the
// processor may have; the widest one it has is chosen at run time. The
// string kind finds and moves whole runs of bytes instead (string_scan).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/format.h"
#include "convert/stream.h"

// x86-64 with GCC or clang gets the vector kinds; everything else, and a
// build that asks for it, only the portable one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TAVRO_PORTABLE_SCANS)
#define TAVRO_X86_SCANS 1
#include <immintrin.h>
#else
#define TAVRO_X86_SCANS 0
#endif

namespace tavro {

// Every scan kind, one a line. FALLBACK(kind, scan): the kind every build
// has, which the dispatch takes for a kind the build lacks. PLAIN(kind,
// scan): the other kinds every build has. VECTOR(kind, scan, FEATURES): the
// vector kinds of x86-64 builds, narrowest first, each compiled for the
// processor features that FEATURES lists and run only where the processor
// has them all; without a selection the passes take the widest that runs.
// The enum, the dispatch (run_selected), the processor check (select_scans),
// the tests of each kind (scan_kinds_test.cpp, and tests/CMakeLists.txt,
// which reads the names from these lines) and the fuzzer's kinds all come
// from this list.
// clang-format off
#define TAVRO_SCAN_KINDS(FALLBACK, PLAIN, VECTOR)   \
  FALLBACK(portable, portable_kind_scan)            \
  PLAIN(strings, string_scan)                       \
  VECTOR(sse2, sse2_scan, TAVRO_SSE2_FEATURES)      \
  VECTOR(avx2, avx2_scan, TAVRO_AVX2_FEATURES)      \
  VECTOR(avx512, avx512_scan, TAVRO_AVX512_FEATURES)
// clang-format on
// The list with one shape for every kind.
#define TAVRO_SCAN_KINDS_EACH(F) TAVRO_SCAN_KINDS(F, F, F)

#define TAVRO_SCAN_KIND_ENUMERATOR(kind, ...) kind,
enum class scan_kind { TAVRO_SCAN_KINDS_EACH(TAVRO_SCAN_KIND_ENUMERATOR) };

// Every kind, in the list's order, whether this build has it or not.
#define TAVRO_SCAN_KIND_VALUE(kind, ...) scan_kind::kind,
constexpr scan_kind ALL_SCAN_KINDS[] = {TAVRO_SCAN_KINDS_EACH(TAVRO_SCAN_KIND_VALUE)};

// Makes both passes use `kind` from now on. False, changing nothing, when
// this build or this processor cannot run it. Without a call the passes take
// the widest vector kind the processor has, or where it has none the string
// kind on x86 and the portable one elsewhere; tests call it to check each
// kind.
bool select_scans(scan_kind kind);

// The kind the passes use now.
scan_kind selected_scans();

// The block steps a kind's passes run, as its scan's STEP says.
enum class scan_step {
  // Block by block, the events of a block taken in order: the decoder's
  // event step and the writer's copy_step.
  events,
  // The decoder's line step (a line a round, two chains of rounds side by
  // side); the writer's copy_step.
  lines,
  // Block by block, each written by one compress (put_with_inserts): the
  // decoder's compress step and the writer's copy_step.
  compress,
  // The runs between events found and moved whole (find, move): both
  // passes' run_step.
  runs,
};

// What a compressing scan's put_with_inserts writes of a block, in masks
// with bit i for byte i: byte i goes out where `keep` has it (as
// `replace_byte` where `replace` has it too), after `insert_byte` where
// `inserts` has it (`alt_byte` where `alt` has it too).
struct block_edits {
  unsigned char replace_byte = 0;
  uint64_t replace = 0;
  unsigned char alt_byte = 0;
  unsigned char insert_byte = 0;
  uint64_t alt = 0;
  uint64_t inserts = 0;
  uint64_t keep = 0;
};

// The lowest set bit's index; `mask` must not be 0. On 32-bit processors in
// two halves, which needs no runtime library.
inline size_t lowest_bit(uint64_t mask) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return static_cast<size_t>(__builtin_ctzll(mask));
#else
  uint32_t low = static_cast<uint32_t>(mask);
  if (low != 0) return static_cast<size_t>(__builtin_ctz(low));
  return 32 + static_cast<size_t>(__builtin_ctz(static_cast<uint32_t>(mask >> 32)));
#endif
}

// Bit i set for every i < width (width at most 64).
constexpr uint64_t low_bits(size_t width) { return width >= 64 ? ~0ull : (1ull << width) - 1; }

// Why a block step stopped: the end of the input is near (the bytes left go
// one at a time), the output is nearly full and has room for a block step
// once emptied, or (the writer) a line head must be gathered.
enum class block_stop { tail, room, head };

// Where a block step stands: its input from `p` to `end` and its output
// from `out` to `out_end`, held in locals of the step: stores through the
// stream's own fields could alias the bytes written, and every block would
// reload them.
struct block_cursor {
  const unsigned char* p;
  const unsigned char* end;
  unsigned char* out;
  unsigned char* out_end;

  block_cursor(output_stream& stream, const unsigned char* from, const unsigned char* to)
      : p(from),
        end(to),
        out(stream.buffer + stream.used),
        out_end(stream.buffer + stream.capacity) {}

  // Whether `read` bytes are left in the input and `write` bytes of room in
  // the output.
  bool fits(size_t read, size_t write) const {
    return static_cast<size_t>(end - p) >= read && static_cast<size_t>(out_end - out) >= write;
  }

  // Gives the stream the bytes written.
  void hand_back(output_stream& stream) const {
    stream.used = static_cast<size_t>(out - stream.buffer);
  }
};

// The traits of a block scan beyond its WIDTH and STEP, as most kinds have
// them; a block scan derives from this and names the ones it has otherwise.
struct block_scan_traits {
  // The block steps first skim SKIM bytes at a time with a plain loop that
  // the compiler can run on vectors of the processor's own, and take the
  // slower blocks of the scan only where the skim finds a byte to look at;
  // 0 for none.
  static constexpr size_t SKIM = 0;
  // The writer's copy_step writes a block of three events or more by the
  // scan's put_shuffled rather than one event at a time.
  static constexpr bool SHUFFLES = false;
  // The writer's copy_step goes on after a plain block that follows one
  // plain or with only lines to quote by the scan's take_plain_runs.
  static constexpr bool PLAIN_RUNS = false;
};

// Eight bytes in a 64-bit word: runs on any processor, including 16-bit ones.
struct portable_scan : block_scan_traits {
  static constexpr size_t WIDTH = 8;
  static constexpr scan_step STEP = scan_step::events;
  // The block steps skim ahead of their blocks.
  static constexpr size_t SKIM = 64;
  static uint64_t equal(const unsigned char* p, unsigned char value) {
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    uint64_t x = word ^ (0x0101010101010101ull * value);
    // Bit 7 of each byte of x that is zero, and no other bit: adding 0x7F to
    // the low seven bits carries into bit 7 exactly when they are not all
    // zero, and no carry crosses into the next byte.
    uint64_t zero = ~(((x & LOW7) + LOW7) | x | LOW7);
    // The multiplication moves bit 8k+7 to bit 56+k; the other products
    // land below bit 56 or above bit 63, without carries between them.
    return (zero * 0x0002040810204081ull) >> 56;
  }
  static void copy(unsigned char* out, const unsigned char* p) { std::memcpy(out, p, WIDTH); }
};

}  // namespace tavro

// The scan of the portable kind: portable_scan, or in a test build the one
// of the header it names as TAVRO_PORTABLE_KIND_SCAN
// (tests/compress_model_scan.h).
#if defined(TAVRO_PORTABLE_KIND_SCAN)
#include TAVRO_PORTABLE_KIND_SCAN
#else
namespace tavro {
using portable_kind_scan = portable_scan;
}  // namespace tavro
#endif

namespace tavro {

// Runs of bytes, found and moved by the processor's string instructions
// (repne scasb, rep movsw) on x86, else by memchr and memcpy: the kind for
// 16-bit processors, on which a block of bytes in a word costs many
// instructions a byte while a string instruction takes about one. Its steps
// take whole runs between events instead of blocks. In 16-bit code the
// count is CX, so sizes stay below 64 KiB there.
struct string_scan {
  static constexpr scan_step STEP = scan_step::runs;
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
  // The index of the first of the `size` bytes at `p` equal to `value`, or
  // `size` when none is.
  static size_t find(const unsigned char* p, size_t size, unsigned char value) {
    if (size == 0) return 0;
    const unsigned char* q = p;
    bool found;
    asm("repne scasb" : "+D"(q), "+c"(size), "=@ccz"(found) : "a"(value), "m"(*p) : "memory");
    return static_cast<size_t>(q - p) - (found ? 1 : 0);
  }
  // Two bytes a step: a string step moves a word in about the time of a
  // byte.
  static void move(unsigned char* out, const unsigned char* p, size_t size) {
    size_t words = size / 2;
    asm volatile("rep movsw" : "+D"(out), "+S"(p), "+c"(words) : : "memory");
    if (size % 2 != 0) *out = *p;
  }
#else
  static size_t find(const unsigned char* p, size_t size, unsigned char value) {
    const void* at = std::memchr(p, value, size);
    return at != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(at) - p) : size;
  }
  static void move(unsigned char* out, const unsigned char* p, size_t size) {
    std::memcpy(out, p, size);
  }
#endif
};

#if TAVRO_X86_SCANS

// The processor features each vector kind's code is compiled for beyond
// SSE2, which is part of every x86-64 processor, as F(feature) items: the
// same list makes the target attribute of the kind's functions and the
// run-time check of select_scans.
#define TAVRO_SSE2_FEATURES(F)
#define TAVRO_AVX2_FEATURES(F) F(avx2) F(bmi) F(bmi2)
#define TAVRO_AVX512_FEATURES(F) \
  F(avx512f) F(avx512bw) F(avx512vbmi) F(avx512vbmi2) F(avx2) F(bmi) F(bmi2) F(popcnt)
#define TAVRO_FEATURE_NAME(feature) "," #feature
#define TAVRO_TARGET(FEATURES) __attribute__((target("sse2" FEATURES(TAVRO_FEATURE_NAME))))
#define TAVRO_AVX2 TAVRO_TARGET(TAVRO_AVX2_FEATURES)
#define TAVRO_AVX512 TAVRO_TARGET(TAVRO_AVX512_FEATURES)

struct sse2_scan : block_scan_traits {
  static constexpr size_t WIDTH = 16;
  static constexpr scan_step STEP = scan_step::lines;
  static uint64_t equal(const unsigned char* p, unsigned char value) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i same = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
    return static_cast<uint32_t>(_mm_movemask_epi8(same));
  }
  static void copy(unsigned char* out, const unsigned char* p) { std::memcpy(out, p, WIDTH); }
};

// The table of avx2_scan::put_shuffled: for a mask of eight slots, the
// indices of the kept ones in order, one in each byte from the lowest (the
// rest 0), and how many there are; and the same indices plus 8, for the
// slots in the high half of 16.
struct kept_slots {
  uint64_t indices[256];
  uint64_t high_indices[256];
  unsigned char counts[256];
};
constexpr kept_slots make_kept_slots() {
  kept_slots table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned kept = 0;
    for (unsigned slot = 0; slot < 8; ++slot) {
      if ((mask >> slot) & 1) table.indices[mask] |= static_cast<uint64_t>(slot) << (8 * kept++);
    }
    table.high_indices[mask] = table.indices[mask] + 0x0808080808080808ull;
    table.counts[mask] = static_cast<unsigned char>(kept);
  }
  return table;
}
constexpr kept_slots KEPT_SLOTS = make_kept_slots();

struct avx2_scan : block_scan_traits {
  static constexpr size_t WIDTH = 32;
  static constexpr scan_step STEP = scan_step::lines;
  // The writer's kernels of its own (SSE2 has no byte shuffle).
  static constexpr bool SHUFFLES = true;
  static constexpr bool PLAIN_RUNS = true;
  TAVRO_AVX2 static uint64_t equal(const unsigned char* p, unsigned char value) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i same = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(value)));
    return static_cast<uint32_t>(_mm256_movemask_epi8(same));
  }
  // By the intrinsics, not memcpy: GCC's generic tuning splits a memcpy of
  // 32 unaligned bytes into two 16-byte loads and stores.
  TAVRO_AVX2 static void copy(unsigned char* out, const unsigned char* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  // 0xFF in byte i where bit i of `mask` is set, else 0.
  TAVRO_AVX2 static __m256i mask_bytes(uint32_t mask) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    __m256i x = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)), spread);
    return _mm256_cmpeq_epi8(_mm256_and_si256(x, bits), bits);
  }

  // For the writer's copy_step: writes the work-file block at `p` to `out`
  // for the mailbox, up to its first head, and returns the new output end.
  // `heads` holds the line heads that the step settles on its own, `before`
  // the bytes before the first of them (all where there is none); a CR goes
  // before each LF without one, QUOTE_MARK before each line start of
  // `quotes`, and every CR without an LF after it is dropped. By the same
  // steps whatever the block holds, a line to quote or a head aside: each
  // byte gets two slots, itself and the byte that may go in after it (a CR
  // before a lone LF, QUOTE_MARK before a line to quote); the slots of eight
  // bytes at a time are packed by one shuffle, its order from two table
  // entries, to the ones kept, and stored as two pieces of eight bytes of
  // which only the kept count. The slots are found from the block's bytes
  // themselves rather than from the event masks, which keeps a detour through
  // the scalar registers off the path from the block's load to its stores.
  // The CR before a lone LF at the first byte has no slot and goes out first.
  // Writes up to twice the block's width and a byte.
  TAVRO_AVX2 static unsigned char* put_shuffled(unsigned char* out, const unsigned char* p,
                                                uint64_t quotes, uint64_t heads, uint64_t before) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    __m256i crs = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'));
    __m256i next_lfs = _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n'));
    // The byte after the last one is the next block's: a CR last is dropped,
    // and that block puts a CR before its LF.
    const __m256i inside =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
    next_lfs = _mm256_and_si256(next_lfs, inside);
    // Not kept: the CRs without an LF after them. Added after: a CR before
    // an LF without a CR before it, QUOTE_MARK before a line to quote.
    __m256i dropped = _mm256_andnot_si256(next_lfs, crs);
    __m256i after = _mm256_andnot_si256(crs, next_lfs);
    __m256i added =
        _mm256_blendv_epi8(_mm256_set1_epi8(QUOTE_MARK), _mm256_set1_epi8('\r'), next_lfs);
    if (quotes != 0) {
      after = _mm256_or_si256(after, mask_bytes(static_cast<uint32_t>(quotes >> 1)));
    }
    if (heads != 0) {
      dropped = _mm256_or_si256(dropped, mask_bytes(static_cast<uint32_t>(~before)));
      after = _mm256_and_si256(after, mask_bytes(static_cast<uint32_t>(before >> 1)));
    }
    *out = '\r';
    out += p[0] == '\n' ? 1 : 0;
    // Within each 128-bit lane, the low unpack takes bytes 0-7 of the lane,
    // the high one bytes 8-15: slot 2k is byte k, slot 2k + 1 the byte that
    // may go in after it.
    __m256i low = _mm256_unpacklo_epi8(bytes, added);
    __m256i high = _mm256_unpackhi_epi8(bytes, added);
    __m256i not_after = _mm256_cmpeq_epi8(after, _mm256_setzero_si256());
    uint32_t low_keep =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(dropped, not_after)));
    uint32_t high_keep =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(dropped, not_after)));
    // The groups of eight slots in the order of the block: bytes 0-3, 4-7
    // (low, lane 0), 8-11, 12-15 (high, lane 0), 16-19, 20-23 (low, lane 1),
    // 24-27, 28-31 (high, lane 1).
    unsigned groups[8] = {low_keep & 0xFF,          (low_keep >> 8) & 0xFF,  high_keep & 0xFF,
                          (high_keep >> 8) & 0xFF,  (low_keep >> 16) & 0xFF, low_keep >> 24,
                          (high_keep >> 16) & 0xFF, high_keep >> 24};
    // Each piece of sixteen slots is packed by a shuffle of its own; its
    // second group takes its slots from bytes 8-15.
    __m128i pieces[4] = {_mm256_castsi256_si128(low), _mm256_castsi256_si128(high),
                         _mm256_extracti128_si256(low, 1), _mm256_extracti128_si256(high, 1)};
    for (int i = 0; i < 4; ++i) {
      __m128i order =
          _mm_set_epi64x(static_cast<long long>(KEPT_SLOTS.high_indices[groups[2 * i + 1]]),
                         static_cast<long long>(KEPT_SLOTS.indices[groups[2 * i]]));
      pieces[i] = _mm_shuffle_epi8(pieces[i], order);
    }
    for (int i = 0; i < 4; ++i) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pieces[i]);
      out += KEPT_SLOTS.counts[groups[2 * i]];
      _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(pieces[i]));
      out += KEPT_SLOTS.counts[groups[2 * i + 1]];
    }
    return out;
  }

  // Plain runs, for the writer's copy_step: after a plain block not ending a
  // line that follows one plain or with only lines to quote, the text is
  // likely to go on plain (message bodies, long lines, quoted lines), and is
  // taken 64 bytes at a time, tested for the byte pairs the writer's skim
  // looks at (breaks_plain_run) and stored whole, with no event masks. At the
  // first pair that breaks the run it takes the plain text before it: up to a
  // lone CR or LF, or through the CR LF before a line start that needs a
  // look; a line that begins with QUOTE_PREFIX gets QUOTE_MARK there and the
  // run goes on. Runs while `read` + 64 bytes are left and `write` + 64 of
  // room; returns whether the next byte is at a line start, which the step
  // then settles. The byte before the run is the last of a plain block:
  // neither a CR nor an LF.
  TAVRO_AVX2 static uint64_t take_plain_runs(block_cursor& at, size_t read, size_t write) {
    constexpr size_t RUN = 64;
    while (at.fits(read + RUN, write + RUN)) {
      const unsigned char* p = at.p;
      uint64_t breaks = p[0] == '\n' ? 1 : 0;  // lone, as no CR is before it
      for (size_t half = 0; half < RUN; half += 32) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
        __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half + 1));
        __m256i crs = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'));
        __m256i lfs = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'));
        __m256i next_lfs = _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n'));
        __m256i next_heads = _mm256_or_si256(
            _mm256_cmpeq_epi8(next, _mm256_set1_epi8(static_cast<char>(SEPARATOR_MARK))),
            _mm256_cmpeq_epi8(next, _mm256_set1_epi8(QUOTE_PREFIX[0])));
        __m256i broken =
            _mm256_or_si256(_mm256_xor_si256(crs, next_lfs), _mm256_and_si256(lfs, next_heads));
        breaks |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(broken)))
                  << half;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at.out + half), bytes);
      }
      // Before a break every CR has its LF after it, and every LF its CR
      // before it. A break at such an LF (a line start that needs a look, or
      // a lone LF after it) leaves the LF plain: the run takes it, and the
      // step settles the line start. Without a break the last byte may be a
      // CR whose LF is beyond the run: the run leaves it.
      size_t taken = RUN - (p[RUN - 1] == '\r' ? 1 : 0);
      if (breaks != 0) {
        taken = lowest_bit(breaks);
        if (taken > 0 && p[taken] == '\n') ++taken;
      }
      at.p += taken;
      at.out += taken;
      if (taken == 0) return 0;
      if (at.p[-1] == '\n') {
        // A line to quote gets its mark here and the run goes on; the step
        // settles any other line start.
        if (std::memcmp(at.p, QUOTE_PREFIX.data(), QUOTE_PREFIX.size()) != 0) return 1;
        *at.out++ = QUOTE_MARK;
        continue;
      }
      if (taken < RUN) return 0;
    }
    return 0;
  }
};

// With AVX-512 a block is also written in one go, whatever it holds, by
// put_with_inserts instead of one event at a time.
struct avx512_scan : block_scan_traits {
  static constexpr size_t WIDTH = 64;
  static constexpr scan_step STEP = scan_step::compress;
  TAVRO_AVX512 static uint64_t equal(const unsigned char* p, unsigned char value) {
    __m512i bytes = _mm512_loadu_si512(p);
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(value)));
  }
  TAVRO_AVX512 static void copy(unsigned char* out, const unsigned char* p) {
    std::memcpy(out, p, WIDTH);
  }
  // The lowest bit of `candidates` when the `size` bytes of `text` (which
  // must be readable for WIDTH bytes) stand at that place of the block at
  // `p`, else 0. Reads WIDTH bytes from that place.
  TAVRO_AVX512 static uint64_t first_with(const unsigned char* p, uint64_t candidates,
                                          const unsigned char* text, size_t size) {
    size_t at = candidates != 0 ? lowest_bit(candidates) : 0;
    uint64_t same = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + at), _mm512_loadu_si512(text));
    uint64_t wanted = low_bits(size);
    return (same & wanted) == wanted ? candidates & (0 - candidates) : 0;
  }
  // Writes the block at `p` to `out` as `e` says and returns the new output
  // end. Writes up to 2 * WIDTH bytes at `out`.
  //
  // Each byte gets two slots, the one that may go in before it and itself;
  // the slots are laid out in order over two vectors, and a compress keeps
  // the ones the masks name, so the step costs the same whatever the block
  // holds.
  TAVRO_AVX512 static unsigned char* put_with_inserts(unsigned char* out, const unsigned char* p,
                                                      const block_edits& e) {
    // Slot 2k takes byte k of the first vector (the byte that may go in),
    // slot 2k + 1 byte k of the second (64 + k): the first 32 bytes' slots,
    // then the last 32 bytes'.
    alignas(64) static const unsigned char LOW_SLOTS[64] = {
        0,  64, 1,  65, 2,  66, 3,  67, 4,  68, 5,  69, 6,  70, 7,  71, 8,  72, 9,  73, 10, 74,
        11, 75, 12, 76, 13, 77, 14, 78, 15, 79, 16, 80, 17, 81, 18, 82, 19, 83, 20, 84, 21, 85,
        22, 86, 23, 87, 24, 88, 25, 89, 26, 90, 27, 91, 28, 92, 29, 93, 30, 94, 31, 95};
    alignas(64) static const unsigned char HIGH_SLOTS[64] = {
        32, 96,  33, 97,  34, 98,  35, 99,  36, 100, 37, 101, 38, 102, 39, 103,
        40, 104, 41, 105, 42, 106, 43, 107, 44, 108, 45, 109, 46, 110, 47, 111,
        48, 112, 49, 113, 50, 114, 51, 115, 52, 116, 53, 117, 54, 118, 55, 119,
        56, 120, 57, 121, 58, 122, 59, 123, 60, 124, 61, 125, 62, 126, 63, 127};
    constexpr uint64_t EVEN = 0x5555555555555555ull;
    __m512i bytes = _mm512_loadu_si512(p);
    bytes =
        _mm512_mask_mov_epi8(bytes, e.replace, _mm512_set1_epi8(static_cast<char>(e.replace_byte)));
    __m512i added = _mm512_mask_mov_epi8(_mm512_set1_epi8(static_cast<char>(e.insert_byte)), e.alt,
                                         _mm512_set1_epi8(static_cast<char>(e.alt_byte)));
    __m512i low = _mm512_permutex2var_epi8(added, _mm512_load_si512(LOW_SLOTS), bytes);
    __m512i high = _mm512_permutex2var_epi8(added, _mm512_load_si512(HIGH_SLOTS), bytes);
    // pdep spreads the low 32 bits of a mask over every second bit.
    uint64_t low_slots = _pdep_u64(e.inserts, EVEN) | _pdep_u64(e.keep, ~EVEN);
    uint64_t high_slots = _pdep_u64(e.inserts >> 32, EVEN) | _pdep_u64(e.keep >> 32, ~EVEN);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(low_slots, low));
    out += _mm_popcnt_u64(low_slots);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(high_slots, high));
    return out + _mm_popcnt_u64(high_slots);
  }
};

// Each vector kind's copy of a block step, run_KIND: compiled for the kind's
// features and with the scan's functions compiled into it (flatten).
#define TAVRO_VECTOR_RUNNER(kind, scan, FEATURES)      \
  template <class step, class... A>                    \
  TAVRO_TARGET(FEATURES)                               \
  __attribute__((flatten)) auto run_##kind(A&&... a) { \
    return step::template run<scan>(a...);             \
  }
#define TAVRO_NO_RUNNER(...)
TAVRO_SCAN_KINDS(TAVRO_NO_RUNNER, TAVRO_NO_RUNNER, TAVRO_VECTOR_RUNNER)

#define TAVRO_RUN_VECTOR(kind, scan, FEATURES) \
  case scan_kind::kind:                        \
    return run_##kind<step>(a...);
#else
#define TAVRO_RUN_VECTOR(kind, scan, FEATURES)
#endif
#define TAVRO_RUN_PLAIN(kind, scan) \
  case scan_kind::kind:             \
    return step::template run<scan>(a...);
#define TAVRO_RUN_FALLBACK(kind, scan) \
  default:                             \
    return step::template run<scan>(a...);

// Runs a pass's block step with the scan of the selected kind: `step` has a
// `template <class scan> static R run(A...)`, the one dispatch of both
// passes from scan kind to code.
template <class step, class... A>
inline auto run_selected(A&&... a) {
  // The fallback kind's case is the default: it also takes any kind this
  // build lacks (never selected).
  switch (selected_scans()) {
    TAVRO_SCAN_KINDS(TAVRO_RUN_FALLBACK, TAVRO_RUN_PLAIN, TAVRO_RUN_VECTOR)
  }
}

}  // namespace tavro
