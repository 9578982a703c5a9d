// The argument loop and the decoding stage of each folder job. A failure
// ends only its own job; the loop always goes on and the exit status is 0.
#include "driver/driver.h"

#include "convert/decoder.h"
#include "convert/writer.h"
#include "driver/messages.h"
#include "host/host.h"

namespace tavro {

job_names names_for(std::string_view argument) {
  path_parts parts = split_path(argument);
  job_names names;
  names.folder_path =
      merge_path(parts.drive.view(), parts.directory.view(), parts.name.view(), FOLDER_EXTENSION);
  names.work_name.assign(parts.name.view());
  names.work_name.append(WORK_EXTENSION);
  names.mailbox_name.assign(parts.name.view());
  return names;
}

void run_folder_job(std::string_view argument) {
  job_names names = names_for(argument);
  const char* folder_path = names.folder_path.c_str();
  const char* work_name = names.work_name.c_str();

  host::stream_buffers buffers = host::job_buffers();
  host::file folder_file;
  if (!host::open_for_reading(folder_path, &folder_file)) {
    show(message_id::cannot_open, names.folder_path.view());
    return;
  }
  show(message_id::source, names.folder_path.view());
  input_stream folder = file_input(&folder_file, buffers.input, buffers.size);
  signature_result signature = check_signature(folder);
  if (signature != signature_result::matches) {
    if (signature == signature_result::read_failed) {
      show(message_id::cannot_read, names.folder_path.view());
    } else {
      show(message_id::bad_format);
    }
    host::close_file(folder_file);
    return;
  }
  host::file work_file;
  if (!host::open_for_writing(work_name, &work_file)) {
    show(message_id::cannot_open, names.work_name.view());
    host::close_file(folder_file);
    return;
  }
  // The work file comes out about as long as the folder.
  host::reserve_space(&work_file, host::file_size(folder_file));
  output_stream work = file_output(&work_file, buffers.output, buffers.size);
  pass_result result = decode_folder_body(folder, work);
  bool work_closed = host::close_file(work_file);
  host::close_file(folder_file);
  if (result != pass_result::done || !work_closed) {
    if (result == pass_result::read_failed) {
      show(message_id::cannot_read, names.folder_path.view());
    } else {
      show(message_id::cannot_write, names.work_name.view());
    }
    host::remove_file(work_name);
    return;
  }
  write_mailbox(work_name, names.mailbox_name.c_str(), buffers);
}

int run_program(int argc, char** argv) {
  host::start();
  lead_byte_range ranges[LEAD_BYTE_RANGES_MAX];
  set_lead_byte_ranges(ranges, host::lead_byte_table(ranges, LEAD_BYTE_RANGES_MAX));
  show(message_id::banner, PROGRAM_VERSION);
  for (int i = 1; i < argc; ++i) run_folder_job(argv[i]);
  return 0;
}

}  // namespace tavro
