// The argument loop and the two stages of each folder job. A failure ends
// only its own job; the loop always goes on and the exit status is 0.
//
// No file but the job's own is ever written: the folder is only read; the
// work file is always a new file, kept open from its first byte to its
// last read; the mailbox is written as a new file of its own, without a
// name where the host allows, and put in place of the old one only when it
// is complete and, where it replaces one, on the disk. The job's files get
// the folder's permission bits, so that they are never readable by more
// users than the folder.
#include "driver/driver.h"

#include "convert/decoder.h"
#include "convert/format.h"
#include "convert/writer.h"
#include "driver/file_streams.h"
#include "driver/messages.h"
#include "host/host.h"

namespace tavro {
namespace {

constexpr std::string_view PROGRAM_VERSION = TAVRO_VERSION;

// Creates `name` as a new file of this job's own, with the permission bits
// `mode`. Whatever has the name gives way (a file left by a killed run, or
// a link, which is removed itself), unless it is `*folder` under another
// name (when `folder` is given). Most often nothing has the name, and the
// first try is all it takes.
bool create_own_file(const char* name, const host::file* folder, host::permissions mode,
                     host::file* out) {
  if (host::create_new_file(name, mode, out)) return true;
  if (folder != nullptr && host::names_file(name, *folder)) return false;
  host::remove_file(name);
  return host::create_new_file(name, mode, out);
}

// Removes `name` if it still names `f`, then closes `f`. Another run may
// have put a file of its own under the name meanwhile; that one stays.
void close_and_remove(const char* name, host::file f) {
  bool ours = host::names_file(name, f);
  host::close_file(f);
  if (ours) host::remove_file(name);
}

// How putting a new mailbox in place ended: `unnamed_left` is an unnamed
// file that could be given no name at all, which a named new mailbox may
// still replace.
enum class placing { placed, failed, unnamed_left };

// Puts the complete new mailbox `f`, of `written` bytes, in place of the
// mailbox and closes it. On failure nothing of it is left under either
// name.
//
// A disk may take writes whole and lose them later: the file must be as
// long as was written, and where it replaces a previous mailbox it must be
// on the disk first, so that no late write error can take both. An unnamed
// file takes the mailbox's name at once where nothing has it (a first
// conversion: the folder still holds everything); else it takes the new
// mailbox's name, and that is renamed over the mailbox, in one step, if the
// name is still its own.
placing put_in_place(const job_names& names, host::file f, bool unnamed, uint64_t written) {
  const char* mailbox_name = names.mailbox_name.c_str();
  const char* new_name = names.new_mailbox_name.c_str();
  if (unnamed) {
    if (host::file_size(f) != written) {
      host::close_file(f);
      return placing::failed;
    }
    if (host::name_unnamed_file(f, mailbox_name)) {
      if (host::close_file(f)) return placing::placed;
      host::remove_file(mailbox_name);
      return placing::failed;
    }
    host::remove_file(new_name);
    if (!host::flush_file(f)) {
      host::close_file(f);
      return placing::failed;
    }
    if (!host::name_unnamed_file(f, new_name)) {
      host::close_file(f);
      return placing::unnamed_left;
    }
  } else {
    // DOS tells the true length only after the flush.
    bool replacing = host::name_exists(mailbox_name);
    if ((replacing && !host::flush_file(f)) || host::file_size(f) != written) {
      close_and_remove(new_name, f);
      return placing::failed;
    }
  }
  bool ours = host::names_file(new_name, f);
  bool closed = host::close_file(f);
  if (ours && closed && host::replace_file(new_name, mailbox_name)) return placing::placed;
  if (ours) host::remove_file(new_name);
  return placing::failed;
}

// Creates the new mailbox file; `*unnamed` says whether it has no name yet.
// Where the host can (and `unnamed_allowed`), the new mailbox has no name
// until it is complete, so that nothing half-written is ever seen or left
// behind, and a new mailbox left by a killed run goes. Else it is NAME.$$M
// from the start (the folder was ruled out before the work file was made)
// and goes if the run is interrupted.
bool create_new_mailbox(const job_names& names, host::permissions mode, bool unnamed_allowed,
                        host::file* out, bool* unnamed) {
  const char* new_name = names.new_mailbox_name.c_str();
  *unnamed = unnamed_allowed && host::create_unnamed_file(mode, out);
  if (*unnamed) {
    host::remove_file(new_name);
    return true;
  }
  if (!create_own_file(new_name, nullptr, mode, out)) return false;
  host::remove_on_interrupt(new_name);
  return true;
}

// The writing stage: copies the open work file, of `work_length` bytes, into
// a new mailbox file and puts it in place of the mailbox. On any failure the
// work file is kept and any previous mailbox stays as it was. Closes the
// work file.
void write_mailbox(const job_names& names, host::file work_file, uint64_t work_length,
                   uint64_t mailbox_size, host::permissions mode, host::stream_buffers buffers) {
  const char* work_name = names.work_name.c_str();
  const char* mailbox_name = names.mailbox_name.c_str();
  const char* new_name = names.new_mailbox_name.c_str();
  if (names.mailbox_name.size == 0 || host::names_directory(mailbox_name)) {
    show(message_id::cannot_open, names.mailbox_name.view());
    host::close_file(work_file);
    return;
  }
  // An unnamed new mailbox that could be given no name (a /proc that
  // changed under the run) is written again, as a named one.
  placing placed = placing::unnamed_left;
  pass_result result = pass_result::done;
  for (bool unnamed_allowed : {true, false}) {
    if (placed != placing::unnamed_left) break;
    file_reader work{work_file};
    if (!host::rewind_file(work_file)) {
      show(message_id::cannot_read, names.work_name.view());
      host::close_file(work_file);
      return;
    }
    host::file new_file;
    bool unnamed = false;
    if (!create_new_mailbox(names, mode, unnamed_allowed, &new_file, &unnamed)) {
      show(message_id::cannot_open, names.new_mailbox_name.view());
      host::close_file(work_file);
      return;
    }
    if (unnamed_allowed) show(message_id::writing, names.mailbox_name.view());
    file_writer writer{&new_file};
    reserve_space(&writer, mailbox_size);
    input_stream in = file_input(&work, buffers.input, buffers.input_size);
    output_stream out = file_output(&writer, buffers);
    result = copy_to_mailbox(in, out);
    // A read-back that ends before the work file's length (a file system
    // that lost part of it) is a read error.
    if (result == pass_result::done && work.bytes_read != work_length) {
      result = pass_result::read_failed;
    }
    host::remove_on_interrupt(nullptr);
    placed = placing::failed;
    if (result == pass_result::done) {
      placed = put_in_place(names, new_file, unnamed, writer.written);
    } else if (unnamed) {
      host::close_file(new_file);
    } else {
      close_and_remove(new_name, new_file);
    }
  }
  if (placed == placing::placed) {
    close_and_remove(work_name, work_file);
    return;
  }
  if (result == pass_result::read_failed) {
    show(message_id::cannot_read, names.work_name.view());
  } else {
    show(message_id::cannot_write, names.mailbox_name.view());
  }
  host::close_file(work_file);
}

// Opens and announces the folder and checks its signature; on failure says
// why and leaves nothing open. `*size` receives the folder's length before
// anything of it is read, so that a folder cut while it is read, even
// within its first read, ends before it.
bool open_folder(const job_names& names, file_reader* folder, input_stream& in, uint64_t* size) {
  if (!host::open_for_reading(names.folder_path.c_str(), &folder->file)) {
    show(message_id::cannot_open, names.folder_path.view());
    return false;
  }
  *size = host::file_size(folder->file);
  show(message_id::source, names.folder_path.view());
  signature_result signature = check_signature(in);
  if (signature == signature_result::matches) return true;
  if (signature == signature_result::read_failed) {
    show(message_id::cannot_read, names.folder_path.view());
  } else {
    show(message_id::bad_format);
  }
  host::close_file(folder->file);
  return false;
}

// Whether the system takes `name` for a file of its own, not a part of
// another file (on Windows "A.MBX:X" is a stream of A.MBX). An empty name
// is left to fail where the file would be made.
bool is_own_file_name(const char* name) {
  char opened_name[host::OPENED_NAME_MAX + 1];
  host::name_as_opened(name, opened_name);
  return name[0] == '\0' || opened_name[0] != '\0';
}

// Whether a file of the job would be written over the folder, which it then
// names, or into another file: a mailbox named like a folder, a mailbox or
// new mailbox name that is the folder itself under another name, or a name
// that is part of another file. The name counts as the system opens it: on
// Windows "A.MBX." is "A.MBX".
bool refuses_names(const job_names& names, host::file folder) {
  for (const char* name : {names.work_name.c_str(), names.mailbox_name.c_str()}) {
    if (!is_own_file_name(name)) {
      show(message_id::cannot_open, name);
      return true;
    }
  }
  const fixed_text<NAME_MAX_BYTES>& mailbox = names.mailbox_name;
  char opened_name[host::OPENED_NAME_MAX + 1];
  host::name_as_opened(mailbox.c_str(), opened_name);
  if (has_folder_extension(opened_name) || host::names_file(mailbox.c_str(), folder)) {
    show(message_id::cannot_open, mailbox.view());
    return true;
  }
  if (host::names_file(names.new_mailbox_name.c_str(), folder)) {
    show(message_id::cannot_open, names.new_mailbox_name.view());
    return true;
  }
  return false;
}

// The decoding stage: decodes the open folder (its signature read, its
// length `folder_size` when it was opened) into a new work file, which it
// leaves open and whole; `*work_length` receives its length,
// `*mailbox_size` an estimate of the mailbox's and `*records` the number of
// messages. On failure it says why, and no work file is left. Closes the
// folder.
bool decode_to_work_file(const job_names& names, host::stream_buffers buffers,
                         const file_reader& folder, uint64_t folder_size, input_stream& in,
                         host::permissions mode, host::file* work_file, uint64_t* work_length,
                         uint64_t* mailbox_size, uint64_t* records) {
  const char* work_name = names.work_name.c_str();
  bool refused = refuses_names(names, folder.file);
  if (!refused && !create_own_file(work_name, &folder.file, mode, work_file)) {
    show(message_id::cannot_open, names.work_name.view());
    refused = true;
  }
  if (refused) {
    host::close_file(folder.file);
    return false;
  }
  // Until it is complete, the work file goes if the run is interrupted.
  host::remove_on_interrupt(work_name);
  // The work file comes out about as long as the folder.
  file_writer writer{work_file};
  reserve_space(&writer, folder_size);
  output_stream out = file_output(&writer, buffers);
  pass_result result = decode_folder_body(in, out, records);
  host::remove_on_interrupt(nullptr);
  host::close_file(folder.file);
  // A folder that ended before its size when it was opened was cut while it
  // was read: the rest of it is not in the work file.
  if (result == pass_result::done && folder.bytes_read < folder_size) {
    result = pass_result::read_failed;
  }
  // A disk may take writes whole and lose them later; the length tells.
  if (result == pass_result::done && host::file_size(*work_file) != writer.written) {
    result = pass_result::write_failed;
  }
  if (result != pass_result::done) {
    if (result == pass_result::read_failed) {
      show(message_id::cannot_read, names.folder_path.view());
    } else {
      show(message_id::cannot_write, names.work_name.view());
    }
    close_and_remove(work_name, *work_file);
    return false;
  }
  // The room set aside for the work file beyond its length is not needed
  // any more, and the mailbox may need it.
  host::give_back_space(work_file);
  // In the mailbox each separator line loses its mark and gains the empty
  // line before it or at the end, and a last line may gain its end; the
  // rest comes out about as it is.
  *work_length = writer.written;
  *mailbox_size = out.handed_over + *records + 2 * LINE_END.size();
  return true;
}

// Whether the console is redirected onto the folder of one of the
// arguments, which the banner and the messages of the jobs before it would
// then be written into. Asked only when the console is a file.
bool console_goes_into_a_folder(int argc, char** argv) {
  if (!host::console_is_a_file()) return false;
  for (int i = 1; i < argc; ++i) {
    job_names names = names_for(argv[i], host::directory_separator());
    host::file folder;
    if (!host::open_for_reading(names.folder_path.c_str(), &folder)) continue;
    bool into = host::console_writes_into(folder);
    host::close_file(folder);
    if (into) return true;
  }
  return false;
}

}  // namespace

job_names names_for(std::string_view argument, char separator) {
  path_parts parts = split_path(argument);
  job_names names;
  names.folder_path = merge_path(parts.drive.view(), parts.directory.view(), parts.name.view(),
                                 FOLDER_EXTENSION, separator);
  names.work_name.assign(parts.name.view());
  names.work_name.append(WORK_EXTENSION);
  names.mailbox_name.assign(parts.name.view());
  names.new_mailbox_name.assign(parts.name.view());
  names.new_mailbox_name.append(NEW_MAILBOX_EXTENSION);
  return names;
}

void run_folder_job(std::string_view argument, uint64_t* messages) {
  job_names names = names_for(argument, host::directory_separator());
  host::stream_buffers buffers = host::job_buffers();
  file_reader folder;
  input_stream in = file_input(&folder, buffers.input, buffers.input_size);
  uint64_t folder_size = 0;
  if (!open_folder(names, &folder, in, &folder_size)) return;
  host::permissions mode = host::permissions_of(folder.file);
  host::file work_file;
  uint64_t work_length = 0, mailbox_size = 0, records = 0;
  if (decode_to_work_file(names, buffers, folder, folder_size, in, mode, &work_file, &work_length,
                          &mailbox_size, &records)) {
    if (messages) *messages = records;
    write_mailbox(names, work_file, work_length, mailbox_size, mode, buffers);
  }
}

int run_program(int argc, char** argv) {
  host::start();
  lead_byte_range ranges[LEAD_BYTE_RANGES_MAX];
  // Only arguments need the lead bytes.
  if (argc > 1) set_lead_byte_ranges(ranges, host::lead_byte_table(ranges, LEAD_BYTE_RANGES_MAX));
  if (console_goes_into_a_folder(argc, argv)) host::silence_console();
  show(message_id::banner, PROGRAM_VERSION);
  for (int i = 1; i < argc; ++i) run_folder_job(argv[i]);
  return 0;
}

}  // namespace tavro
