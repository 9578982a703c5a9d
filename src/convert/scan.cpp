// Which block scans the passes use: the widest the processor has, found on
// first use, or the one a caller selected.
#include "convert/scan.h"

namespace tavro {
namespace {

// No dynamic initialiser: a start-up without constructors must work too.
bool g_chosen = false;
scan_kind g_kind = scan_kind::portable;

#if TAVRO_X86_SCANS
#define TAVRO_SUPPORTS(feature) &&__builtin_cpu_supports(#feature)
#endif

// The kind to take where no vector kind runs: the string instructions on a
// 32-bit or 16-bit x86 processor, the portable blocks anywhere else.
#if defined(__i386__)
constexpr scan_kind PLAIN_KIND = scan_kind::strings;
#else
constexpr scan_kind PLAIN_KIND = scan_kind::portable;
#endif

bool can_run(scan_kind kind) {
  if (kind == scan_kind::portable || kind == scan_kind::strings) return true;
#if TAVRO_X86_SCANS
  __builtin_cpu_init();
  switch (kind) {
    case scan_kind::portable:
    case scan_kind::strings:
    case scan_kind::sse2:
      return true;
    case scan_kind::avx2:
      return true TAVRO_AVX2_FEATURES(TAVRO_SUPPORTS);
    case scan_kind::avx512:
      return true TAVRO_AVX512_FEATURES(TAVRO_SUPPORTS);
  }
  return false;
#else
  return false;
#endif
}

}  // namespace

bool select_scans(scan_kind kind) {
  if (!can_run(kind)) return false;
  g_kind = kind;
  g_chosen = true;
  return true;
}

scan_kind selected_scans() {
  if (!g_chosen) {
    const scan_kind widest_first[] = {scan_kind::avx512, scan_kind::avx2, scan_kind::sse2,
                                      PLAIN_KIND};
    for (scan_kind kind : widest_first) {
      if (select_scans(kind)) break;
    }
    g_chosen = true;
  }
  return g_kind;
}

}  // namespace tavro
