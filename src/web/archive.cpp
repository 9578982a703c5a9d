// Zip headers as the archive format gives them: little-endian fields, the
// 32-bit sizes and offsets replaced by 0xFFFFFFFF and a ZIP64 extra field
// where they do not fit.
#include "web/archive.h"

namespace tavro::web {
namespace {

constexpr uint32_t LOCAL_SIGNATURE = 0x04034B50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
// Version 2.0 (names in UTF-8 and plain stored entries), 4.5 where ZIP64
// fields are needed; made on Unix, so that the permissions below are read.
constexpr uint16_t VERSION_PLAIN = 20;
constexpr uint16_t VERSION_ZIP64 = 45;
constexpr uint16_t MADE_ON_UNIX = 3 << 8;
constexpr uint16_t FLAG_UTF8_NAME = 1 << 11;
constexpr uint32_t REGULAR_FILE_RW_R_R = 0100644u << 16;
constexpr uint32_t FIELD_FULL = 0xFFFFFFFF;
constexpr uint16_t COUNT_FULL = 0xFFFF;

struct writer {
  unsigned char* out;
  size_t used = 0;
  void u16(uint16_t v) {
    out[used++] = static_cast<unsigned char>(v);
    out[used++] = static_cast<unsigned char>(v >> 8);
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void bytes(std::string_view text) {
    for (char c : text) out[used++] = static_cast<unsigned char>(c);
  }
};

std::string_view cut_name(std::string_view name) {
  return name.size() > ZIP_NAME_MAX ? name.substr(0, ZIP_NAME_MAX) : name;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A field of 32 bits, or FIELD_FULL when the value needs the ZIP64 one.
uint32_t field32(uint64_t value) {
  return value >= FIELD_FULL ? FIELD_FULL : static_cast<uint32_t>(value);
}

// The fields every header shares, from the version needed to the name's
// length; `extra` is the length of the extra field that follows the name.
void common_fields(writer& w, const zip_entry& entry, std::string_view name, bool zip64,
                   uint16_t extra) {
  w.u16(zip64 ? VERSION_ZIP64 : VERSION_PLAIN);
  w.u16(is_ascii(name) ? 0 : FLAG_UTF8_NAME);
  w.u16(0);  // stored
  w.u16(entry.dos_time);
  w.u16(entry.dos_date);
  w.u32(entry.crc);
  w.u32(field32(entry.size));  // compressed size, the same for a stored entry
  w.u32(field32(entry.size));
  w.u16(static_cast<uint16_t>(name.size()));
  w.u16(extra);
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const unsigned char* bytes, size_t size) {
  // Four tables, so that each step takes four bytes: table k gives the CRC
  // of a byte followed by k zero bytes.
  static const auto tables = [] {
    struct {
      uint32_t t[4][256];
    } tables{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      tables.t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      for (int k = 1; k < 4; ++k) {
        uint32_t c = tables.t[k - 1][i];
        tables.t[k][i] = tables.t[0][c & 0xFF] ^ (c >> 8);
      }
    }
    return tables;
  }();
  const auto& t = tables.t;
  crc = ~crc;
  while (size >= 4) {
    crc ^= static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    crc = t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
    bytes += 4;
    size -= 4;
  }
  while (size-- > 0) crc = t[0][(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

size_t zip_local_header(const zip_entry& entry, unsigned char* out) {
  std::string_view name = cut_name(entry.name);
  // The local ZIP64 field holds both sizes, and only those.
  bool zip64 = entry.size >= FIELD_FULL;
  writer w{out};
  w.u32(LOCAL_SIGNATURE);
  common_fields(w, entry, name, zip64, zip64 ? 20 : 0);
  w.bytes(name);
  if (zip64) {
    w.u16(ZIP64_EXTRA_ID);
    w.u16(16);
    w.u64(entry.size);
    w.u64(entry.size);
  }
  return w.used;
}

size_t zip_central_header(const zip_entry& entry, unsigned char* out) {
  std::string_view name = cut_name(entry.name);
  // The central ZIP64 field holds, in this order, only the values whose
  // 32-bit fields are full.
  bool big_size = entry.size >= FIELD_FULL;
  bool big_offset = entry.offset >= FIELD_FULL;
  uint16_t extra_data = static_cast<uint16_t>((big_size ? 16 : 0) + (big_offset ? 8 : 0));
  bool zip64 = extra_data > 0;
  writer w{out};
  w.u32(CENTRAL_SIGNATURE);
  w.u16(MADE_ON_UNIX | (zip64 ? VERSION_ZIP64 : VERSION_PLAIN));
  common_fields(w, entry, name, zip64, zip64 ? static_cast<uint16_t>(4 + extra_data) : 0);
  w.u16(0);  // comment length
  w.u16(0);  // disk number
  w.u16(0);  // internal attributes
  w.u32(REGULAR_FILE_RW_R_R);
  w.u32(field32(entry.offset));
  w.bytes(name);
  if (zip64) {
    w.u16(ZIP64_EXTRA_ID);
    w.u16(extra_data);
    if (big_size) {
      w.u64(entry.size);
      w.u64(entry.size);
    }
    if (big_offset) w.u64(entry.offset);
  }
  return w.used;
}

size_t zip_end(uint64_t count, uint64_t central_offset, uint64_t central_size, unsigned char* out) {
  writer w{out};
  bool zip64 = count >= COUNT_FULL || central_offset >= FIELD_FULL || central_size >= FIELD_FULL;
  if (zip64) {
    uint64_t zip64_end_offset = central_offset + central_size;
    w.u32(ZIP64_END_SIGNATURE);
    w.u64(44);  // the record's length after this field
    w.u16(MADE_ON_UNIX | VERSION_ZIP64);
    w.u16(VERSION_ZIP64);
    w.u32(0);  // this disk
    w.u32(0);  // the disk of the central directory
    w.u64(count);
    w.u64(count);
    w.u64(central_size);
    w.u64(central_offset);
    w.u32(ZIP64_LOCATOR_SIGNATURE);
    w.u32(0);
    w.u64(zip64_end_offset);
    w.u32(1);  // disks in all
  }
  uint16_t count16 = count >= COUNT_FULL ? COUNT_FULL : static_cast<uint16_t>(count);
  w.u32(END_SIGNATURE);
  w.u16(0);
  w.u16(0);
  w.u16(count16);
  w.u16(count16);
  w.u32(field32(central_size));
  w.u32(field32(central_offset));
  w.u16(0);  // comment length
  return w.used;
}

}  // namespace tavro::web
