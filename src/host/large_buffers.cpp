// The stream buffers of hosts with memory to spare: two of 1 MiB, aligned to
// pages.
#include "host/host.h"

namespace tavro::host {
namespace {

// Writes of 1 MiB cost the kernel no more than a plain block copy does;
// smaller writes measurably add system time.
constexpr size_t BLOCK_SIZE = 1024 * 1024;
// Page-aligned like the kernel's own page cache, so that the copies between
// the two run on aligned memory at both ends.
constexpr size_t PAGE_ALIGNMENT = 4096;

alignas(PAGE_ALIGNMENT) unsigned char g_input[BLOCK_SIZE];
alignas(PAGE_ALIGNMENT) unsigned char g_output[BLOCK_SIZE];

}  // namespace

// The kernel caches files in pages of this size: a write that ends inside a
// page makes the next write take that page up again, which measurably adds
// system time.
constexpr size_t CACHE_PAGE = 4096;
static_assert(BLOCK_SIZE % CACHE_PAGE == 0);

stream_buffers job_buffers() {
  return stream_buffers{g_input, g_output, BLOCK_SIZE, CACHE_PAGE};
}

}  // namespace tavro::host
