// What the page's worker calls in the WebAssembly module: the program's
// start and one folder job per picked file, as a command line would run
// them, and the pieces of the zip download.
#include "convert/charset_label.h"
#include "driver/driver.h"
#include "driver/file_streams.h"
#include "host/host.h"
#include "web/archive.h"

namespace {

unsigned char g_zip_header[tavro::web::ZIP_HEADER_MAX > tavro::web::ZIP_END_MAX
                               ? tavro::web::ZIP_HEADER_MAX
                               : tavro::web::ZIP_END_MAX];

}  // namespace

extern "C" {

// The host's start-up and the banner, as a run without arguments gives
// them; then the lead bytes the names are split by.
void tavro_web_start() {
  static char program[] = "tavro";
  char* argv[] = {program, nullptr};
  tavro::run_program(1, argv);
  tavro::lead_byte_range ranges[tavro::LEAD_BYTE_RANGES_MAX];
  tavro::set_lead_byte_ranges(ranges,
                              tavro::host::lead_byte_table(ranges, tavro::LEAD_BYTE_RANGES_MAX));
}

// Runs the folder job of the argument `argument` (its bytes, `size` of
// them); the page has made the picked file the one it reads. Returns the
// number of messages the folder holds (0 when the job failed before its
// folder was decoded).
double tavro_web_job(const char* argument, size_t size) {
  uint64_t messages = 0;
  tavro::run_folder_job(std::string_view(argument, size), &messages);
  return static_cast<double>(messages);
}

// The name of the mailbox the job of `argument` writes, NUL-terminated,
// valid until the next call; `*cut` says whether it is shorter than the
// name the argument gives (cut to its Shift_JIS length).
const char* tavro_web_mailbox_name(const char* argument, size_t size, int* cut) {
  static tavro::fixed_text<tavro::NAME_BYTES_MAX> name;
  tavro::job_names names =
      tavro::names_for(std::string_view(argument, size), tavro::host::directory_separator(),
                       tavro::HOST_PATH_LIMITS);
  name = names.mailbox_name;
  *cut = names.name_cut ? 1 : 0;
  return name.c_str();
}

// Writes the file `name` of the page's directory: a copy of the picked
// file, a mailbox, in which each message that names no character set and
// holds 8-bit bytes is labelled as Shift_JIS. The mailbox is read twice at
// once, by two streams over the two halves of the input buffer. Returns 1
// when the copy is complete; 0 when the picked file is not a mailbox (it
// has no separator line at its start) or a read or write failed.
int tavro_web_label(const char* name) {
  using namespace tavro;
  host::stream_buffers buffers = host::job_buffers();
  size_t half = buffers.input_size / 2;
  file_reader mailbox_file, ahead_file;
  host::file out_file;
  if (!host::open_for_reading(name, &mailbox_file.file)) return 0;
  bool opened = host::open_for_reading(name, &ahead_file.file);
  if (opened && !host::create_new_file(name, host::permissions{}, &out_file)) {
    host::close_file(ahead_file.file);
    opened = false;
  }
  if (!opened) {
    host::close_file(mailbox_file.file);
    return 0;
  }
  input_stream mailbox = file_input(&mailbox_file, buffers.input, half);
  input_stream ahead = file_input(&ahead_file, buffers.input + half, half);
  file_writer writer{&out_file};
  output_stream out = file_output(&writer, buffers);
  label_result result = label_charset(mailbox, ahead, out, DEFAULT_CHARSET);
  host::close_file(mailbox_file.file);
  host::close_file(ahead_file.file);
  host::close_file(out_file);
  return result == label_result::done ? 1 : 0;
}

uint32_t tavro_web_crc32(uint32_t crc, const unsigned char* bytes, size_t size) {
  return tavro::web::crc32_update(crc, bytes, size);
}

// The zip headers are made in one buffer; each call returns their length.
unsigned char* tavro_web_zip_header() { return g_zip_header; }

size_t tavro_web_zip_entry(int central, const char* name, size_t name_size, double size,
                           uint32_t crc, double offset, int dos_time, int dos_date) {
  tavro::web::zip_entry entry{std::string_view(name, name_size),
                              static_cast<uint64_t>(size),
                              crc,
                              static_cast<uint64_t>(offset),
                              static_cast<uint16_t>(dos_time),
                              static_cast<uint16_t>(dos_date)};
  return central != 0 ? tavro::web::zip_central_header(entry, g_zip_header)
                      : tavro::web::zip_local_header(entry, g_zip_header);
}

size_t tavro_web_zip_end(double count, double central_offset, double central_size) {
  return tavro::web::zip_end(static_cast<uint64_t>(count), static_cast<uint64_t>(central_offset),
                             static_cast<uint64_t>(central_size), g_zip_header);
}
}
