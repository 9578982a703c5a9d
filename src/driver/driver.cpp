// The argument loop and the folder job of each argument. A failure ends
// only its own job; the loop always goes on and the exit status is 0.
//
// A job reads the folder once: the decoder's text goes block by block in
// memory to the writer, which writes the mailbox. The work file is made
// first, to claim its name, and stays empty; it gets the folder's text
// (the folder read again) only where the mailbox cannot be made, named or
// written, and is then left for the next run.
//
// No file but the job's own is ever written: the folder is only read; the
// work file is always a new file; the mailbox is written as a new file of
// its own, without a name where the host allows, and put in place of the
// old one only when it is complete and, where it replaces one, on the
// disk. The job's files get the folder's permission bits, so that they are
// never readable by more users than the folder.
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
// and goes if the run is interrupted, as the empty work file does.
bool create_new_mailbox(const job_names& names, host::permissions mode, bool unnamed_allowed,
                        host::file* out, bool* unnamed) {
  const char* new_name = names.new_mailbox_name.c_str();
  *unnamed = unnamed_allowed && host::create_unnamed_file(mode, out);
  if (*unnamed) {
    host::remove_file(new_name);
    return true;
  }
  if (!create_own_file(new_name, nullptr, mode, out)) return false;
  host::remove_on_interrupt(names.work_name.c_str(), new_name);
  return true;
}

// Opens the folder of `names` for reading: under the name as written
// first, where the cut shortened it, then under the cut name, but only
// where nothing has the name as written (a file of that name that cannot be
// opened is never swapped for another). `*opened` says whether it was
// opened; returns the path it was opened by, or the one that was not.
const fixed_text<FOLDER_PATH_MAX>& find_folder(const job_names& names, host::file* out,
                                               bool* opened) {
  const fixed_text<FOLDER_PATH_MAX>& written = names.written_folder_path;
  if (written.size != 0) {
    *opened = host::open_for_reading(written.c_str(), out);
    if (*opened || host::name_exists(written.c_str())) return written;
  }
  *opened = names.folder_path.size != 0 && host::open_for_reading(names.folder_path.c_str(), out);
  return names.folder_path;
}

// Opens and announces the folder and checks its signature; on failure says
// why and leaves nothing open. The folder's length is taken before anything
// of it is read (`file_reader::limit`), so that a folder cut while it is
// read, even within its first read, ends before it; the folder is read up
// to that length, and what another program appends to it meanwhile is not
// part of the job (a length of 0 is one the host could not tell: no
// limit). A folder found under the name as written is named by that path
// from then on.
bool open_folder(job_names* names, std::string_view argument, file_reader* folder,
                 input_stream& in) {
  bool opened = false;
  const fixed_text<FOLDER_PATH_MAX>& path = find_folder(*names, &folder->file, &opened);
  if (!opened) {
    // A path too long to be built is named by the argument itself.
    show(message_id::cannot_open, path.size != 0 ? path.view() : argument);
    return false;
  }
  if (&path != &names->folder_path) names->folder_path = path;
  folder->limit = host::file_size(folder->file);
  show(message_id::source, names->folder_path.view());
  signature_result signature = check_signature(in);
  if (signature == signature_result::matches) return true;
  if (signature == signature_result::read_failed) {
    show(message_id::cannot_read, names->folder_path.view());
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
  const fixed_text<NAME_BYTES_MAX>& mailbox = names.mailbox_name;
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

// Decodes the folder, its signature read from `in`, into `out`. A folder
// that ended before its length when it was opened was cut while it was
// read: the rest of it is not in the output. `*records`, when given,
// receives the number of messages.
pass_result decode_folder(const file_reader& folder, input_stream& in, output_stream& out,
                          uint64_t* records = nullptr) {
  pass_result result = decode_folder_body(in, out, records);
  if (result == pass_result::done && folder.bytes_read < folder.limit) {
    result = pass_result::read_failed;
  }
  return result;
}

// Moves the folder back to its start for another read, with a new stream
// `*in` over it, and reads its signature again, which must still be there.
bool read_folder_again(file_reader* folder, const host::stream_buffers& buffers, input_stream* in) {
  if (!host::rewind_file(folder->file)) return false;
  folder->bytes_read = 0;
  *in = file_input(folder, buffers.input, buffers.input_size);
  return check_signature(*in) == signature_result::matches;
}

// Writes the folder's text into the open, empty work file, which is then
// left for the next run: the folder read on from `in` (its signature
// read), or with `again` read again from its start. On failure says why
// and removes the work file. Closes the work file.
bool leave_work_file(const job_names& names, const host::stream_buffers& buffers,
                     file_reader* folder, input_stream& in, bool again, host::file work_file) {
  const char* work_name = names.work_name.c_str();
  pass_result result = pass_result::read_failed;
  if (!again || read_folder_again(folder, buffers, &in)) {
    // Until it is complete, the work file goes if the run is interrupted.
    host::remove_on_interrupt(work_name);
    file_writer writer{&work_file};
    output_stream out = file_output(&writer, buffers);
    result = decode_folder(*folder, in, out);
    // A disk may take writes whole and lose them later; the length tells.
    if (result == pass_result::done && host::file_size(work_file) != writer.written) {
      result = pass_result::write_failed;
    }
  }
  host::remove_on_interrupt(nullptr);
  if (result == pass_result::done) {
    host::close_file(work_file);
    return true;
  }
  if (result == pass_result::read_failed) {
    show(message_id::cannot_read, names.folder_path.view());
  } else {
    show(message_id::cannot_write, names.work_name.view());
  }
  close_and_remove(work_name, work_file);
  return false;
}

// The writing message, where it is due: where the first new mailbox could
// be made, shown once the folder's text is whole in a file of the job's
// (the mailbox in place, or the work file left), before any message on the
// mailbox's failure.
void show_writing(const job_names& names, bool due) {
  if (due) show(message_id::writing, names.mailbox_name.view());
}

// How writing the mailbox in the read of the folder ended: put in place,
// a read error on the folder, or a mailbox that could not be made, or not
// be written or named.
enum class one_pass { placed, folder_failed, not_made, mailbox_failed };

// Decodes the folder, its signature read from `in`, and writes the mailbox
// in the same read: each block of text the decoder makes goes in memory to
// the writer, into a new mailbox file that is put in place of the mailbox
// once it is complete. On any failure nothing of the new mailbox is left
// and any previous mailbox stays as it was. `*records` receives the number
// of messages, and `*writing_due` whether the writing message is due.
one_pass write_in_one_pass(const job_names& names, const host::stream_buffers& buffers,
                           file_reader* folder, input_stream& in, host::permissions mode,
                           bool* writing_due, uint64_t* records) {
  const char* work_name = names.work_name.c_str();
  const char* new_name = names.new_mailbox_name.c_str();
  // An unnamed new mailbox that could be given no name (a /proc that
  // changed under the run) is written again, as a named one, from the
  // folder read again.
  for (bool unnamed_allowed : {true, false}) {
    if (!unnamed_allowed && !read_folder_again(folder, buffers, &in)) {
      return one_pass::folder_failed;
    }
    host::file new_file;
    bool unnamed = false;
    if (!create_new_mailbox(names, mode, unnamed_allowed, &new_file, &unnamed)) {
      return one_pass::not_made;
    }
    if (unnamed_allowed) *writing_due = true;
    file_writer writer{&new_file};
    // The mailbox comes out about as long as the folder. Room is set aside
    // for no more than the folder takes on the disk: a folder with holes (a
    // sparse one: its holes read as runs of NULs, which decode to nothing)
    // would otherwise ask for room that the mailbox never needs.
    const uint64_t on_disk = host::space_on_disk(folder->file);
    reserve_space(&writer, on_disk < folder->limit ? on_disk : folder->limit);
    output_stream out = file_output(&writer, buffers, folder->limit);
    mailbox_copy copy{&out, {}};
    output_stream text{copy_block, &copy, buffers.text, buffers.text_size};
    pass_result result = decode_folder(*folder, in, text, records);
    if (result == pass_result::done) result = finish_copy(copy);
    if (!finish_writes(&writer) && result == pass_result::done) result = pass_result::write_failed;
    host::remove_on_interrupt(work_name);
    if (result != pass_result::done) {
      if (unnamed) {
        host::close_file(new_file);
      } else {
        close_and_remove(new_name, new_file);
      }
      return result == pass_result::read_failed ? one_pass::folder_failed
                                                : one_pass::mailbox_failed;
    }
    placing placed = put_in_place(names, new_file, unnamed, writer.written);
    if (placed == placing::placed) return one_pass::placed;
    if (placed == placing::failed) break;
  }
  return one_pass::mailbox_failed;
}

// The rest of the job once the work file is made (open, empty): the
// mailbox written in one read of the folder, and the work file removed.
// Where the mailbox cannot be made, named or written, the work file gets
// the folder's text instead and is left for the next run, and any previous
// mailbox stays as it was. Closes the work file. `*messages`, when given,
// receives the number of messages once the mailbox is written.
void write_mailbox(const job_names& names, const host::stream_buffers& buffers, file_reader* folder,
                   input_stream& in, host::permissions mode, host::file work_file,
                   uint64_t* messages) {
  const char* work_name = names.work_name.c_str();
  if (names.mailbox_name.size == 0 || host::names_directory(names.mailbox_name.c_str())) {
    if (leave_work_file(names, buffers, folder, in, false, work_file)) {
      show(message_id::cannot_open, names.mailbox_name.view());
    }
    return;
  }
  bool writing_due = false;
  uint64_t records = 0;
  one_pass ended = write_in_one_pass(names, buffers, folder, in, mode, &writing_due, &records);
  if (ended == one_pass::placed || ended == one_pass::folder_failed) {
    if (ended == one_pass::placed) {
      show_writing(names, writing_due);
      if (messages != nullptr) *messages = records;
    }
    if (ended == one_pass::folder_failed) show(message_id::cannot_read, names.folder_path.view());
    host::remove_on_interrupt(nullptr);
    close_and_remove(work_name, work_file);
    return;
  }
  // The folder is read again for the work file, as it is unchanged.
  if (!leave_work_file(names, buffers, folder, in, true, work_file)) return;
  show_writing(names, writing_due);
  if (ended == one_pass::not_made) {
    show(message_id::cannot_open, names.new_mailbox_name.view());
  } else {
    show(message_id::cannot_write, names.mailbox_name.view());
  }
}

// Whether the console is redirected onto the folder of one of the
// arguments, which the banner and the messages of the jobs before it would
// then be written into. Asked only when the console is a file.
bool console_goes_into_a_folder(int argc, char** argv) {
  if (!host::console_is_a_file()) return false;
  for (int i = 1; i < argc; ++i) {
    job_names names = names_for(argv[i], host::directory_separator(), HOST_PATH_LIMITS);
    host::file folder;
    bool opened = false;
    find_folder(names, &folder, &opened);
    if (!opened) continue;
    bool into = host::console_writes_into(folder);
    host::close_file(folder);
    if (into) return true;
  }
  return false;
}

}  // namespace

job_names names_for(std::string_view argument, char separator, path_limits limits) {
  path_parts parts = split_path(argument, limits);
  job_names names;
  merge_path(parts.drive, parts.directory, parts.name, FOLDER_EXTENSION, separator,
             &names.folder_path);
  // Under the DOS limits the system cuts the name itself, as the rules do.
  if (limits != path_limits::dos && parts.name.size() != parts.written_name.size()) {
    names.name_cut = true;
    // A path with the name as written that is too long to be built is never
    // swapped for the shorter one of the cut name: neither is opened.
    if (!merge_path(parts.drive, parts.directory, parts.written_name, FOLDER_EXTENSION, separator,
                    &names.written_folder_path)) {
      names.folder_path.assign({});
    }
  }
  names.work_name.assign(parts.name);
  names.work_name.append(WORK_EXTENSION);
  names.mailbox_name.assign(parts.name);
  names.new_mailbox_name.assign(parts.name);
  names.new_mailbox_name.append(NEW_MAILBOX_EXTENSION);
  return names;
}

void run_folder_job(std::string_view argument, uint64_t* messages) {
  job_names names = names_for(argument, host::directory_separator(), HOST_PATH_LIMITS);
  host::stream_buffers buffers = host::job_buffers();
  file_reader folder;
  input_stream in = file_input(&folder, buffers.input, buffers.input_size);
  if (!open_folder(&names, argument, &folder, in)) return;
  host::permissions mode = host::permissions_of(folder.file);
  host::file work_file;
  bool refused = refuses_names(names, folder.file);
  if (!refused && !create_own_file(names.work_name.c_str(), &folder.file, mode, &work_file)) {
    show(message_id::cannot_open, names.work_name.view());
    refused = true;
  }
  if (!refused) {
    // The work file stays empty until the job must leave it: until then it
    // goes if the run is interrupted.
    host::remove_on_interrupt(names.work_name.c_str());
    write_mailbox(names, buffers, &folder, in, mode, work_file, messages);
  }
  host::close_file(folder.file);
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
