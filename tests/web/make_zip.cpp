// Writes a zip archive with the page's archive headers, for
// archive_test.py to read with another zip reader.
//
// Usage: make_zip ARCHIVE NAME:SIZE[:zeros]...
// Each entry holds SIZE bytes: a fixed pattern, or NUL bytes ("zeros"),
// which are left as a hole in the file so that entries past 4 GiB take no
// disk space.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "web/archive.h"

namespace {

using tavro::web::zip_entry;

constexpr size_t PIECE = 1 << 20;

unsigned char pattern_byte(uint64_t i) { return static_cast<unsigned char>((i * 7 + 3) % 251); }

bool put(FILE* f, const unsigned char* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, f) == size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_zip ARCHIVE NAME:SIZE[:zeros]...\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) return 1;
  std::vector<std::string> names;
  std::vector<zip_entry> entries;
  std::vector<unsigned char> piece(PIECE);
  std::vector<unsigned char> header(tavro::web::ZIP_HEADER_MAX + tavro::web::ZIP_END_MAX);
  uint64_t offset = 0;
  bool ok = true;
  names.reserve(static_cast<size_t>(argc));  // the entries keep views of the names
  for (int i = 2; i < argc; ++i) {
    std::string entry_argument = argv[i];
    size_t colon = entry_argument.find(':');
    names.push_back(entry_argument.substr(0, colon));
    std::string rest = entry_argument.substr(colon + 1);
    uint64_t size = std::strtoull(rest.c_str(), nullptr, 10);
    bool zeros = rest.find(":zeros") != std::string::npos;
    // The CRC first, as the page has it before it makes the archive.
    uint32_t crc = 0;
    for (uint64_t done = 0; done < size;) {
      size_t n = size - done < PIECE ? static_cast<size_t>(size - done) : PIECE;
      for (size_t k = 0; k < n; ++k) piece[k] = zeros ? 0 : pattern_byte(done + k);
      crc = tavro::web::crc32_update(crc, piece.data(), n);
      done += n;
    }
    zip_entry entry{names.back(), size, crc, offset, 0x0800, 0x2AA3};
    size_t length = tavro::web::zip_local_header(entry, header.data());
    ok = ok && put(f, header.data(), length);
    if (zeros) {
      ok = ok && fseeko(f, static_cast<off_t>(size), SEEK_CUR) == 0;
    } else {
      for (uint64_t done = 0; done < size;) {
        size_t n = size - done < PIECE ? static_cast<size_t>(size - done) : PIECE;
        for (size_t k = 0; k < n; ++k) piece[k] = pattern_byte(done + k);
        ok = ok && put(f, piece.data(), n);
        done += n;
      }
    }
    offset += length + size;
    entries.push_back(entry);
  }
  uint64_t central_offset = offset;
  for (const zip_entry& entry : entries) {
    size_t length = tavro::web::zip_central_header(entry, header.data());
    ok = ok && put(f, header.data(), length);
    offset += length;
  }
  size_t length =
      tavro::web::zip_end(entries.size(), central_offset, offset - central_offset, header.data());
  ok = ok && put(f, header.data(), length);
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : 1;
}
