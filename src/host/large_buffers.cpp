// The stream buffers of hosts with memory to spare: 1 MiB to read into,
// 1 MiB and a little room to write from, and 256 KiB for the text between
// the passes, aligned to pages.
#include "host/host.h"

namespace tavro::host {
namespace {

// Reads and writes of 1 MiB cost the kernel about what a plain block copy
// does. Every write but a file's last is exactly one block at a multiple of
// the block size in the file (the write unit), so that the kernel caches the
// file in large pieces and never takes a page up twice.
constexpr size_t BLOCK_SIZE = 1024 * 1024;
// Beyond a whole block, room for what the passes write before they stop to
// make room; far more than they need.
constexpr size_t OUTPUT_ROOM = 64 * 1024;
// The text one pass hands to the next is read again at once: a buffer that
// stays in the processor's cache between the two.
constexpr size_t TEXT_SIZE = 256 * 1024;
// Page-aligned like the kernel's own page cache, so that the copies between
// the two run on aligned memory at both ends.
constexpr size_t PAGE_ALIGNMENT = 4096;

alignas(PAGE_ALIGNMENT) unsigned char g_input[BLOCK_SIZE];
alignas(PAGE_ALIGNMENT) unsigned char g_output[BLOCK_SIZE + OUTPUT_ROOM];
alignas(PAGE_ALIGNMENT) unsigned char g_text[TEXT_SIZE];

}  // namespace

stream_buffers job_buffers() {
  return stream_buffers{g_input,    BLOCK_SIZE, g_output, BLOCK_SIZE + OUTPUT_ROOM,
                        BLOCK_SIZE, g_text,     TEXT_SIZE};
}

}  // namespace tavro::host
