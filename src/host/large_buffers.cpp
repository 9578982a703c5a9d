// The stream buffers of hosts with memory to spare: 1 MiB to read into, and
// 1 MiB and a little room to write from, aligned to pages.
#include "host/host.h"
#include "host/io_sizes.h"

namespace tavro::host {
namespace {

constexpr size_t BLOCK_SIZE = TAVRO_IO_BLOCK_SIZE;
constexpr size_t OUTPUT_ROOM = TAVRO_IO_OUTPUT_ROOM;
constexpr size_t PAGE_ALIGNMENT = TAVRO_IO_PAGE_ALIGNMENT;

alignas(PAGE_ALIGNMENT) unsigned char g_input[BLOCK_SIZE];
alignas(PAGE_ALIGNMENT) unsigned char g_output[BLOCK_SIZE + OUTPUT_ROOM];

}  // namespace

stream_buffers job_buffers() {
  return stream_buffers{g_input, BLOCK_SIZE, g_output, BLOCK_SIZE + OUTPUT_ROOM, BLOCK_SIZE};
}

}  // namespace tavro::host
