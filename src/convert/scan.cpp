// Which block scans the passes use: the widest the processor has, found on
// first use, or the one a caller selected.
#include "convert/scan.h"

#if TAVRO_X86_SCANS
#include <cpuid.h>
#endif

namespace tavro {
namespace {

// No dynamic initialiser: a start-up without constructors must work too.
bool g_chosen = false;
scan_kind g_kind = scan_kind::portable;

#if TAVRO_X86_SCANS

// The features the vector kinds need, as the processor and the system give
// them. They are asked of the processor on first use, not through the
// compiler's own check, which asks at every start, even of a run that
// converts nothing: in a virtual machine each question to the processor is
// a trip out to the host.
struct x86_features {
  bool known;
  bool popcnt, bmi, bmi2, avx2, avx512f, avx512bw, avx512vbmi, avx512vbmi2;
};
x86_features g_features = {};

bool bit(unsigned value, int at) { return ((value >> at) & 1) != 0; }

x86_features read_features() {
  x86_features f = {};
  f.known = true;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  f.popcnt = bit(c, 23);
  // The wide registers count only where the system saves them: the 256-bit
  // state for AVX and AVX2, the 512-bit state and the mask registers too
  // for AVX-512.
  uint64_t saved = 0;
  if (bit(c, 27)) {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    saved = (static_cast<uint64_t>(high) << 32) | low;
  }
  bool ymm = bit(c, 28) && (saved & 0x6) == 0x6;
  bool zmm = ymm && (saved & 0xE0) == 0xE0;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, a, b, c, d);
  f.bmi = bit(b, 3);
  f.bmi2 = bit(b, 8);
  f.avx2 = ymm && bit(b, 5);
  f.avx512f = zmm && bit(b, 16);
  f.avx512bw = zmm && bit(b, 30);
  f.avx512vbmi = zmm && bit(c, 1);
  f.avx512vbmi2 = zmm && bit(c, 6);
  return f;
}

// The features, asked of the processor on first use.
const x86_features& features() {
  if (!g_features.known) g_features = read_features();
  return g_features;
}

#define TAVRO_SUPPORTS(feature) &&features().feature
#define TAVRO_RUNS_WITH(kind, scan, FEATURES) \
  case scan_kind::kind:                       \
    return true FEATURES(TAVRO_SUPPORTS);
#else
#define TAVRO_RUNS_WITH(kind, scan, FEATURES) \
  case scan_kind::kind:                       \
    return false;
#endif
#define TAVRO_RUNS_ANYWHERE(kind, scan) \
  case scan_kind::kind:                 \
    return true;

// The kind to take where no vector kind runs: the string instructions on a
// 32-bit or 16-bit x86 processor, the portable blocks anywhere else.
#if defined(__i386__)
constexpr scan_kind PLAIN_KIND = scan_kind::strings;
#else
constexpr scan_kind PLAIN_KIND = scan_kind::portable;
#endif

bool can_run(scan_kind kind) {
  switch (kind) { TAVRO_SCAN_KINDS(TAVRO_RUNS_ANYWHERE, TAVRO_RUNS_ANYWHERE, TAVRO_RUNS_WITH) }
  return false;
}

// The vector kinds, narrowest first.
#define TAVRO_VECTOR_KIND(kind, ...) scan_kind::kind,
#define TAVRO_NOT_VECTOR(...)
constexpr scan_kind VECTOR_KINDS[] = {
    TAVRO_SCAN_KINDS(TAVRO_NOT_VECTOR, TAVRO_NOT_VECTOR, TAVRO_VECTOR_KIND)};

}  // namespace

bool select_scans(scan_kind kind) {
  if (!can_run(kind)) return false;
  g_kind = kind;
  g_chosen = true;
  return true;
}

scan_kind selected_scans() {
  if (!g_chosen) {
    size_t widest = sizeof VECTOR_KINDS / sizeof VECTOR_KINDS[0];
    while (widest > 0 && !select_scans(VECTOR_KINDS[widest - 1])) --widest;
    if (widest == 0) select_scans(PLAIN_KIND);
  }
  return g_kind;
}

}  // namespace tavro
