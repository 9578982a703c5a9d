// The page's download of every mailbox in one file: a zip archive of stored
// (uncompressed) entries. Only the headers are made here; the entries'
// bytes go between them as they are, so an archive of any size needs no
// more memory than its headers. Entries or offsets past 4 GiB, and more
// than 65,534 entries, use the ZIP64 forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavro::web {

// The CRC-32 of zip archives (and of gzip and PNG), carried on from `crc`
// over `size` more bytes; 0 is the CRC of no bytes.
uint32_t crc32_update(uint32_t crc, const unsigned char* bytes, size_t size);

struct zip_entry {
  std::string_view name;  // UTF-8; a name that is not plain ASCII is marked as UTF-8
  uint64_t size;          // the entry's bytes, stored as they are
  uint32_t crc;           // their CRC-32
  uint64_t offset;        // where the entry's local header begins in the archive
  uint16_t dos_time;      // the modification time in the DOS form
  uint16_t dos_date;
};

// The longest entry name taken; a longer one is cut.
constexpr size_t ZIP_NAME_MAX = 255;
// Room that is always enough for any one of the headers below.
constexpr size_t ZIP_HEADER_MAX = 46 + ZIP_NAME_MAX + 28;
constexpr size_t ZIP_END_MAX = 56 + 20 + 22;

// Writes the local header that comes right before the entry's bytes, and
// returns its length.
size_t zip_local_header(const zip_entry& entry, unsigned char* out);

// Writes the entry's header of the central directory, which follows the
// last entry's bytes, one header per entry in order; returns its length.
size_t zip_central_header(const zip_entry& entry, unsigned char* out);

// Writes the records that end the archive, after the central directory of
// `count` entries, `central_size` bytes long from `central_offset`; returns
// their length.
size_t zip_end(uint64_t count, uint64_t central_offset, uint64_t central_size, unsigned char* out);

}  // namespace tavro::web
