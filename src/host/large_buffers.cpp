// The stream buffers of hosts with memory to spare: 1 MiB to read into,
// 1 MiB and a little room to write from, and 256 KiB for the text between
// the passes, aligned to pages; where the writes are made beside the
// passes, a second output buffer.
#include "host/host.h"
#include "host/io_sizes.h"

namespace tavro::host {
namespace {

constexpr size_t BLOCK_SIZE = TAVRO_IO_BLOCK_SIZE;
constexpr size_t OUTPUT_ROOM = TAVRO_IO_OUTPUT_ROOM;
constexpr size_t PAGE_ALIGNMENT = TAVRO_IO_PAGE_ALIGNMENT;
constexpr size_t TEXT_SIZE = TAVRO_IO_TEXT_SIZE;

alignas(PAGE_ALIGNMENT) unsigned char g_input[BLOCK_SIZE];
alignas(PAGE_ALIGNMENT) unsigned char g_output[BLOCK_SIZE + OUTPUT_ROOM];
alignas(PAGE_ALIGNMENT) unsigned char g_text[TEXT_SIZE];
alignas(PAGE_ALIGNMENT) unsigned char g_output_spare[BLOCK_SIZE + OUTPUT_ROOM];

}  // namespace

stream_buffers job_buffers() {
  return stream_buffers{
      g_input,    BLOCK_SIZE, g_output,  BLOCK_SIZE + OUTPUT_ROOM,
      BLOCK_SIZE, g_text,     TEXT_SIZE, works_beside() ? g_output_spare : nullptr};
}

}  // namespace tavro::host
