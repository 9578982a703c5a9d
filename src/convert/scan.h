// Block scans for the two passes: each kind loads WIDTH bytes and gives, for
// one byte value, a mask with bit i set where byte i has that value. The
// passes' block steps are written once over these and compiled for each kind
// the processor may have; the widest one it has is chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// x86-64 with GCC or clang gets the vector kinds; everything else, and a
// build that asks for it, only the portable one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TAVRO_PORTABLE_SCANS)
#define TAVRO_X86_SCANS 1
#include <immintrin.h>
#else
#define TAVRO_X86_SCANS 0
#endif

namespace tavro {

enum class scan_kind { portable, sse2, avx2, avx512 };

// Makes both passes use `kind` from now on. False, changing nothing, when
// this build or this processor cannot run it. Without a call the passes take
// the widest kind the processor has; tests call it to check each kind.
bool select_scans(scan_kind kind);

// The kind the passes use now.
scan_kind selected_scans();

// Eight bytes in a 64-bit word: runs on any processor, including 16-bit ones.
struct portable_scan {
  static constexpr size_t WIDTH = 8;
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

#if TAVRO_X86_SCANS

struct sse2_scan {
  static constexpr size_t WIDTH = 16;
  static uint64_t equal(const unsigned char* p, unsigned char value) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i same = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
    return static_cast<uint32_t>(_mm_movemask_epi8(same));
  }
  static void copy(unsigned char* out, const unsigned char* p) { std::memcpy(out, p, WIDTH); }
};

struct avx2_scan {
  static constexpr size_t WIDTH = 32;
  __attribute__((target("avx2"))) static uint64_t equal(const unsigned char* p,
                                                        unsigned char value) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i same = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(value)));
    return static_cast<uint32_t>(_mm256_movemask_epi8(same));
  }
  __attribute__((target("avx2"))) static void copy(unsigned char* out, const unsigned char* p) {
    std::memcpy(out, p, WIDTH);
  }
};

struct avx512_scan {
  static constexpr size_t WIDTH = 64;
  __attribute__((target("avx512f,avx512bw"))) static uint64_t equal(const unsigned char* p,
                                                                    unsigned char value) {
    __m512i bytes = _mm512_loadu_si512(p);
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(value)));
  }
  __attribute__((target("avx512f,avx512bw"))) static void copy(unsigned char* out,
                                                               const unsigned char* p) {
    std::memcpy(out, p, WIDTH);
  }
};

// The target attributes for the block steps of each kind; a step is marked
// flatten as well, so that the scan's functions are compiled into it.
#define TAVRO_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2"), flatten))
#define TAVRO_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx2,bmi,bmi2"), flatten))

#endif

// The lowest set bit's index; `mask` must not be 0.
inline size_t lowest_bit(uint64_t mask) { return static_cast<size_t>(__builtin_ctzll(mask)); }

// Bit i set for every i < width (width at most 64).
constexpr uint64_t low_bits(size_t width) { return width >= 64 ? ~0ull : (1ull << width) - 1; }

}  // namespace tavro
