// The stream buffers of hosts with memory to spare: 1 MiB to read into, and
// 1 MiB and a little room to write from, aligned to pages.
#include "host/host.h"

namespace tavro::host {
namespace {

// Reads and writes of 1 MiB cost the kernel no more than a plain block copy
// does; smaller ones measurably add system time. Writes of exactly 1 MiB at
// multiples of 1 MiB in the file let the kernel cache it in large pieces:
// on 256 MiB folders they ran 5-10% faster than writes of whole 4 KiB
// pages, which in turn ran faster than writes that end inside a page.
constexpr size_t BLOCK_SIZE = 1024 * 1024;
// Beyond a whole block, room for what the passes write before they stop to
// make room; far more than they need.
constexpr size_t OUTPUT_ROOM = 64 * 1024;
// Page-aligned like the kernel's own page cache, so that the copies between
// the two run on aligned memory at both ends.
constexpr size_t PAGE_ALIGNMENT = 4096;

alignas(PAGE_ALIGNMENT) unsigned char g_input[BLOCK_SIZE];
alignas(PAGE_ALIGNMENT) unsigned char g_output[BLOCK_SIZE + OUTPUT_ROOM];

}  // namespace

stream_buffers job_buffers() {
  return stream_buffers{g_input, BLOCK_SIZE, g_output, BLOCK_SIZE + OUTPUT_ROOM, BLOCK_SIZE};
}

}  // namespace tavro::host
