// The driver on a host whose every call can fail (support/memory_host.h):
// each call the driver makes is failed in turn, and the console and the
// files left are held against the promises: the folder unchanged, the
// previous mailbox kept or the new one whole under its name, never a part
// of one, the work file kept whole when the mailbox fails, no file left
// open, and an error message whenever the new mailbox is not in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/messages.h"
#include "support/folders.h"
#include "support/memory_host.h"

namespace tavro::testing {
namespace {

const std::string FOLDER = "INBOX.MBX";
const std::string WORK = "INBOX.$$$";
const std::string NEW_MAILBOX = "INBOX.$$M";
const std::string MAILBOX = "INBOX";
const std::string PREVIOUS = "the previous mailbox\r\n";
const std::string NONE = "(no file)";

// A message as the host is given it.
std::string line(message_id id, const std::string& argument = "") {
  message_text text = text_of(id);
  return std::string(text.before) + argument + std::string(text.after) + "\n";
}

const std::string BANNER = line(message_id::banner, TAVRO_VERSION);
const std::string STARTED = BANNER + line(message_id::source, FOLDER);
const std::string DONE = STARTED + line(message_id::writing, MAILBOX);

// The host: with or without files that have no name, with or without a
// previous mailbox.
struct scenario {
  bool unnamed_files;
  bool previous;
};

const scenario UNNAMED_PREVIOUS{.unnamed_files = true, .previous = true};
const scenario UNNAMED_FIRST{.unnamed_files = true, .previous = false};
const scenario NAMED_PREVIOUS{.unnamed_files = false, .previous = true};
const scenario NAMED_FIRST{.unnamed_files = false, .previous = false};
const scenario SCENARIOS[] = {UNNAMED_FIRST, UNNAMED_PREVIOUS, NAMED_FIRST, NAMED_PREVIOUS};

// The faults: the nth call of a kind failing with its error or quietly,
// and the same for every call of the kind from the nth on.
fault error(host_call call, int nth) { return fault{call, nth, false, failure::error}; }
fault errors_from(host_call call, int nth) { return fault{call, nth, true, failure::error}; }
fault quiet(host_call call, int nth) { return fault{call, nth, false, failure::quiet}; }
fault quiet_from(host_call call, int nth) { return fault{call, nth, true, failure::quiet}; }

std::string describe(const scenario& s) {
  return std::string(s.unnamed_files ? "unnamed files" : "named files only") +
         (s.previous ? ", a previous mailbox" : ", no mailbox yet");
}

std::string describe(const fault& f) {
  return std::string(name_of(f.call)) + " #" + std::to_string(f.nth) + (f.lasting ? " on" : "") +
         (f.how == failure::quiet ? " (quiet)" : "");
}

std::string bytes_of(const memory_host& h, const std::string& name) {
  auto it = h.files.find(name);
  return it == h.files.end() ? NONE : it->second->bytes;
}

class DriverFaultTest : public ::testing::Test {
 protected:
  // The folder: a few messages, so that each stage takes many reads and
  // writes of the memory host's small buffers.
  const large_folder big = make_large_folder(4, 200);
  // Bytes of the folder that take no room on the disk.
  uint64_t folder_holes_ = 0;

  // Runs "tavro INBOX" on a fresh host with `faults`. Before every call the
  // folder must be as it was and the mailbox the previous one or the whole
  // new one, never a part of it.
  void run_job(const scenario& s, const std::vector<fault>& faults) {
    reset_host();
    memory_host& h = the_host();
    h.unnamed_files = s.unnamed_files;
    h.files[FOLDER] = std::make_shared<memory_file>(memory_file{big.folder, 0640, folder_holes_});
    if (s.previous) h.files[MAILBOX] = std::make_shared<memory_file>(memory_file{PREVIOUS, 0600});
    h.faults = faults;
    const std::string previous = s.previous ? PREVIOUS : NONE;
    h.on_call = [this, previous](const memory_host& now) {
      std::string mailbox = bytes_of(now, MAILBOX);
      if (mailbox != previous && mailbox != big.mailbox) {
        ADD_FAILURE() << "a mailbox of " << mailbox.size() << " bytes under the final name";
      }
      if (bytes_of(now, FOLDER) != big.folder) ADD_FAILURE() << "the folder was changed";
    };
    char program[] = "tavro";
    char argument[] = "INBOX";
    char* argv[] = {program, argument, nullptr};
    EXPECT_EQ(run_program(2, argv), 0);
    h.on_call = nullptr;
  }

  // The promises, after a run of `s` with the fault `f`.
  void expect_promises(const scenario& s, const fault& f) {
    const memory_host& h = the_host();
    std::string what = describe(s) + ", " + describe(f);
    EXPECT_TRUE(h.open.empty()) << what << ": " << h.open.size() << " files left open";
    EXPECT_TRUE(bytes_of(h, FOLDER) == big.folder) << what << ": the folder was changed";
    std::string mailbox = bytes_of(h, MAILBOX);
    bool placed = mailbox == big.mailbox;
    EXPECT_TRUE(placed || mailbox == (s.previous ? PREVIOUS : NONE))
        << what << ": a mailbox of " << mailbox.size() << " bytes";
    // A name that the driver could not tell was its own, or could not
    // remove, may be left; nothing else.
    bool may_leave = f.call == host_call::remove_file || f.call == host_call::names_file;
    for (const auto& [name, file] : h.files) {
      if (name == FOLDER || name == MAILBOX || name == WORK) continue;
      EXPECT_TRUE(may_leave && name == NEW_MAILBOX) << what << ": " << name << " left";
    }
    if (placed) {
      if (f.call != host_call::show_message) {
        EXPECT_EQ(h.console, DONE) << what;
      }
      if (!may_leave) {
        EXPECT_EQ(bytes_of(h, WORK), NONE) << what << ": work file left";
      }
      return;
    }
    // Not in place: the console must say so (unless the console itself is
    // what failed), and where the mailbox is what failed, the work file is
    // kept whole for the next run.
    if (f.call == host_call::show_message) return;
    const std::string mailbox_failures[] = {
        line(message_id::cannot_write, MAILBOX), line(message_id::cannot_open, NEW_MAILBOX),
        line(message_id::cannot_open, MAILBOX), line(message_id::cannot_read, WORK)};
    const std::string work_failures[] = {
        line(message_id::cannot_open, FOLDER), line(message_id::cannot_read, FOLDER),
        line(message_id::cannot_open, WORK), line(message_id::cannot_write, WORK)};
    auto ends_with = [&](const std::string& tail) {
      return h.console.size() >= tail.size() &&
             h.console.compare(h.console.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (std::any_of(std::begin(mailbox_failures), std::end(mailbox_failures), ends_with)) {
      EXPECT_TRUE(bytes_of(h, WORK) == big.work) << what << ": the work file is not kept whole";
    } else {
      EXPECT_TRUE(std::any_of(std::begin(work_failures), std::end(work_failures), ends_with))
          << what << ": no error shown; the console is\n"
          << h.console;
      if (!may_leave) {
        EXPECT_EQ(bytes_of(h, WORK), NONE) << what << ": work file left";
      }
    }
  }
};

TEST_F(DriverFaultTest, WithoutFaultsTheMailboxIsMade) {
  for (const scenario& s : SCENARIOS) {
    run_job(s, {});
    const memory_host& h = the_host();
    EXPECT_EQ(h.console, DONE) << describe(s);
    EXPECT_TRUE(bytes_of(h, MAILBOX) == big.mailbox) << describe(s);
    // One pass: nothing is written but the mailbox, the work file stays
    // empty until it is removed.
    EXPECT_EQ(h.bytes_written, big.mailbox.size()) << describe(s);
    EXPECT_EQ(h.files.size(), 2u) << describe(s);
    // The folder's permission bits, less the umask's.
    EXPECT_EQ(h.files.at(MAILBOX)->mode, 0640u) << describe(s);
    EXPECT_TRUE(h.open.empty()) << describe(s);
  }
}

TEST_F(DriverFaultTest, WhatIsAppendedToTheFolderDuringTheRunIsNotPartOfIt) {
  // Another program appends a message to the folder after its first read:
  // the mailbox holds what the folder held when it was opened, and so does
  // a work file left when the mailbox cannot be made.
  const std::string appended = record() + "Subject: late" + NUL;
  for (bool mailbox_made : {true, false}) {
    reset_host();
    memory_host& h = the_host();
    h.files[FOLDER] = std::make_shared<memory_file>(memory_file{big.folder, 0640});
    if (!mailbox_made) h.directories.push_back(MAILBOX);
    h.on_call = [this, &appended](const memory_host& now) {
      std::string& bytes = the_host().files.at(FOLDER)->bytes;
      if (now.counts[static_cast<int>(host_call::read_file)] == 1 &&
          bytes.size() == big.folder.size()) {
        bytes += appended;
      }
    };
    char program[] = "tavro";
    char argument[] = "INBOX";
    char* argv[] = {program, argument, nullptr};
    run_program(2, argv);
    h.on_call = nullptr;
    EXPECT_EQ(h.files.at(FOLDER)->bytes, big.folder + appended) << "the folder did not grow";
    if (mailbox_made) {
      EXPECT_EQ(h.console, DONE);
      EXPECT_TRUE(bytes_of(h, MAILBOX) == big.mailbox);
    } else {
      EXPECT_EQ(h.console, STARTED + line(message_id::cannot_open, MAILBOX));
      EXPECT_TRUE(bytes_of(h, WORK) == big.work);
    }
  }
}

TEST_F(DriverFaultTest, RoomSetAsideIsNoMoreThanTheFolderTakesOnTheDisk) {
  // A folder with holes (a sparse one) takes less room than its length:
  // the mailbox, the one file a job writes, asks for no more room before
  // its first byte than the folder takes (later, written past its room, it
  // asks for a quarter more as it goes).
  struct room_case {
    uint64_t holes;
    uint64_t taken;
  };
  const uint64_t length = big.folder.size();
  const room_case cases[] = {{0, length}, {length - 100, 100}, {length, 0}};
  for (const room_case& c : cases) {
    folder_holes_ = c.holes;
    run_job(UNNAMED_FIRST, {});
    const memory_host& h = the_host();
    EXPECT_EQ(h.console, DONE) << c.holes;
    EXPECT_TRUE(bytes_of(h, MAILBOX) == big.mailbox) << c.holes;
    std::vector<uint64_t> first_asks;
    for (const memory_host::reservation& r : h.reservations) {
      if (r.length == 0) first_asks.push_back(r.asked);
    }
    ASSERT_EQ(first_asks.size(), 1u) << c.holes;
    EXPECT_EQ(first_asks[0], c.taken) << c.holes;
  }
  folder_holes_ = 0;
}

TEST_F(DriverFaultTest, EveryCallFailingAtEveryCountKeepsThePromises) {
  for (const scenario& s : SCENARIOS) {
    run_job(s, {});
    const memory_host& clean = the_host();
    std::vector<int> counts(std::begin(clean.counts), std::end(clean.counts));
    for (int call = 0; call < static_cast<int>(host_call::count); ++call) {
      for (int nth = 1; nth <= counts[call]; ++nth) {
        for (bool lasting : {false, true}) {
          for (failure how : {failure::error, failure::quiet}) {
            host_call c = static_cast<host_call>(call);
            if (how == failure::quiet && c != host_call::write_file && c != host_call::file_size) {
              continue;
            }
            fault f{c, nth, lasting, how};
            run_job(s, {f});
            expect_promises(s, f);
          }
        }
      }
    }
  }
}

// The files a run leaves: which mailbox is under its name (the previous
// one where the host had one), what is under the work file's name, and
// whether the new mailbox's name is left.
enum class left { previous, new_mailbox, none };
enum class work_left { none, whole, empty };

// What the console shows before the case's own lines: the banner and the
// source message, or the banner alone (the folder cannot be opened, or the
// source message is the one lost).
enum class console_opening { banner_and_source, banner_only };

struct fault_case {
  const char* what;
  scenario host;
  std::vector<fault> faults;
  // The count of a read_file fault starts at the folder's second read,
  // after the first write to the mailbox failed, instead of at the start
  // of the run.
  bool counted_from_reread = false;
  console_opening opening = console_opening::banner_and_source;
  std::string console;  // after the opening
  left mailbox;
  work_left work = work_left::none;
  bool new_mailbox_left = false;
};

// The number of reads before the first write in a run that made the calls
// `trace`: the reads of the folder before a mailbox whose first write fails
// gives up, after which the folder is read again.
int reads_before_first_write(const std::vector<host_call>& trace) {
  int n = 0;
  for (host_call c : trace) {
    if (c == host_call::write_file) return n;
    if (c == host_call::read_file) ++n;
  }
  return n;
}

TEST_F(DriverFaultTest, EachCallFailingGivesItsMessageAndKeepsTheRightFiles) {
  const std::string WRITING = line(message_id::writing, MAILBOX);
  const std::string NOT_WRITTEN = WRITING + line(message_id::cannot_write, MAILBOX);
  using c = host_call;
  const fault_case cases[] = {
      // The decoding stage: the work file goes, nothing else changes.
      {.what = "folder cannot be opened",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::open_for_reading, 1)},
       .opening = console_opening::banner_only,
       .console = line(message_id::cannot_open, FOLDER),
       .mailbox = left::previous},
      {.what = "folder cannot be read",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::read_file, 1)},
       .console = line(message_id::cannot_read, FOLDER),
       .mailbox = left::previous},
      {.what = "work file cannot be made",
       .host = UNNAMED_PREVIOUS,
       .faults = {errors_from(c::create_new_file, 1)},
       .console = line(message_id::cannot_open, WORK),
       .mailbox = left::previous},
      // The work file is written only after the mailbox failed.
      {.what = "work file write fails",
       .host = UNNAMED_PREVIOUS,
       .faults = {errors_from(c::write_file, 1)},
       .console = line(message_id::cannot_write, WORK),
       .mailbox = left::previous},
      {.what = "work file write comes up short",
       .host = UNNAMED_PREVIOUS,
       .faults = {quiet_from(c::write_file, 1)},
       .console = line(message_id::cannot_write, WORK),
       .mailbox = left::previous},
      {.what = "work file shorter than written",
       .host = UNNAMED_PREVIOUS,
       .faults = {quiet_from(c::file_size, 2)},
       .console = line(message_id::cannot_write, WORK),
       .mailbox = left::previous},
      {.what = "folder size unknown",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::file_size, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "folder cannot be told from the job's names",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::names_file, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "folder's permission bits unknown",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::permissions_of, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "folder close fails",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::close_file, 3)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "folder's room on the disk unknown",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::space_on_disk, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "no room can be set aside",
       .host = UNNAMED_PREVIOUS,
       .faults = {errors_from(c::reserve_space, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "directory test fails",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::names_directory, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      // The folder read again for the work file after the mailbox failed:
      // a read error, and no work file.
      {.what = "folder cannot be rewound for the work file",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::write_file, 1), error(c::rewind_file, 1)},
       .console = line(message_id::cannot_read, FOLDER),
       .mailbox = left::previous},
      {.what = "folder cannot be read again",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::write_file, 1), error(c::read_file, 2)},
       .counted_from_reread = true,
       .console = line(message_id::cannot_read, FOLDER),
       .mailbox = left::previous},
      {.what = "folder cut during its second read",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::write_file, 1), quiet(c::read_file, 2)},
       .counted_from_reread = true,
       .console = line(message_id::cannot_read, FOLDER),
       .mailbox = left::previous},
      {.what = "folder's signature gone at its second read",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::write_file, 1), quiet(c::read_file, 1)},
       .counted_from_reread = true,
       .console = line(message_id::cannot_read, FOLDER),
       .mailbox = left::previous},
      // The mailbox fails: the work file is written from the folder and
      // kept whole, the previous mailbox stays.
      {.what = "mailbox write fails",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::write_file, 1)},
       .console = NOT_WRITTEN,
       .mailbox = left::previous,
       .work = work_left::whole},
      {.what = "mailbox write comes up short",
       .host = UNNAMED_PREVIOUS,
       .faults = {quiet(c::write_file, 1)},
       .console = NOT_WRITTEN,
       .mailbox = left::previous,
       .work = work_left::whole},
      {.what = "mailbox write comes up short, first mailbox",
       .host = NAMED_FIRST,
       .faults = {quiet(c::write_file, 1)},
       .console = NOT_WRITTEN,
       .mailbox = left::none,
       .work = work_left::whole},
      {.what = "mailbox flush fails",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::flush_file, 1)},
       .console = NOT_WRITTEN,
       .mailbox = left::previous,
       .work = work_left::whole},
      {.what = "mailbox flush fails, named new mailbox",
       .host = NAMED_PREVIOUS,
       .faults = {error(c::flush_file, 1)},
       .console = NOT_WRITTEN,
       .mailbox = left::previous,
       .work = work_left::whole},
      {.what = "mailbox shorter than written",
       .host = UNNAMED_PREVIOUS,
       .faults = {quiet(c::file_size, 2)},
       .console = NOT_WRITTEN,
       .mailbox = left::previous,
       .work = work_left::whole},
      {.what = "mailbox shorter than written, first mailbox",
       .host = UNNAMED_FIRST,
       .faults = {quiet(c::file_size, 2)},
       .console = NOT_WRITTEN,
       .mailbox = left::none,
       .work = work_left::whole},
      {.what = "unnamed mailbox cannot be named: written again with a name",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::name_unnamed_file, 2)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "unnamed mailbox cannot be named, nor made with a name",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::name_unnamed_file, 2), errors_from(c::create_new_file, 2)},
       .console = WRITING + line(message_id::cannot_open, NEW_MAILBOX),
       .mailbox = left::previous,
       .work = work_left::whole},
      {.what = "mailbox's own name taken first",
       .host = UNNAMED_FIRST,
       .faults = {error(c::name_unnamed_file, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "mailbox close fails after naming",
       .host = UNNAMED_FIRST,
       .faults = {error(c::close_file, 1)},
       .console = NOT_WRITTEN,
       .mailbox = left::none,
       .work = work_left::whole},
      {.what = "mailbox close fails",
       .host = NAMED_PREVIOUS,
       .faults = {error(c::close_file, 1)},
       .console = NOT_WRITTEN,
       .mailbox = left::previous,
       .work = work_left::whole},
      {.what = "rename fails",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::replace_file, 1)},
       .console = NOT_WRITTEN,
       .mailbox = left::previous,
       .work = work_left::whole},
      {.what = "rename fails, named new mailbox",
       .host = NAMED_FIRST,
       .faults = {error(c::replace_file, 1)},
       .console = NOT_WRITTEN,
       .mailbox = left::none,
       .work = work_left::whole},
      {.what = "named new mailbox cannot be made",
       .host = NAMED_PREVIOUS,
       .faults = {error(c::create_unnamed_file, 1), errors_from(c::create_new_file, 2)},
       .console = line(message_id::cannot_open, NEW_MAILBOX),
       .mailbox = left::previous,
       .work = work_left::whole},
      {.what = "no unnamed file: the named one",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::create_unnamed_file, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "new mailbox not told its own",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::names_file, 3)},
       .console = NOT_WRITTEN,
       .mailbox = left::previous,
       .work = work_left::whole,
       .new_mailbox_left = true},
      {.what = "previous mailbox not seen",
       .host = NAMED_PREVIOUS,
       .faults = {error(c::name_exists, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "stale new mailbox cannot be removed",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::remove_file, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox},
      {.what = "work file cannot be removed at the end",
       .host = NAMED_FIRST,
       .faults = {error(c::remove_file, 1)},
       .console = WRITING,
       .mailbox = left::new_mailbox,
       .work = work_left::empty},
      {.what = "console lost",
       .host = UNNAMED_PREVIOUS,
       .faults = {error(c::show_message, 2)},
       .opening = console_opening::banner_only,
       .console = WRITING,
       .mailbox = left::new_mailbox},
  };
  std::set<host_call> tried;
  for (const fault_case& t : cases) {
    run_job(t.host, {});
    std::vector<host_call> trace = the_host().calls;
    std::vector<fault> faults = t.faults;
    for (fault& f : faults) {
      if (t.counted_from_reread && f.call == host_call::read_file) {
        f.nth += reads_before_first_write(trace);
      }
      tried.insert(f.call);
    }
    run_job(t.host, faults);
    const memory_host& h = the_host();
    EXPECT_EQ(h.console, (t.opening == console_opening::banner_only ? BANNER : STARTED) + t.console)
        << t.what;
    std::string mailbox = bytes_of(h, MAILBOX);
    std::string expected = t.mailbox == left::previous      ? PREVIOUS
                           : t.mailbox == left::new_mailbox ? big.mailbox
                                                            : NONE;
    if (t.mailbox == left::previous && !t.host.previous) expected = NONE;
    EXPECT_TRUE(mailbox == expected) << t.what << ": a mailbox of " << mailbox.size() << " bytes";
    const std::string work = t.work == work_left::whole   ? big.work
                             : t.work == work_left::empty ? ""
                                                          : NONE;
    EXPECT_TRUE(bytes_of(h, WORK) == work)
        << t.what << ": a work file of " << bytes_of(h, WORK).size() << " bytes";
    EXPECT_EQ(h.files.count(NEW_MAILBOX), t.new_mailbox_left ? 1u : 0u) << t.what;
    EXPECT_TRUE(h.open.empty()) << t.what;
  }
  // Every call the driver makes, on every kind of host, has its case.
  for (const scenario& s : SCENARIOS) {
    run_job(s, {});
    for (host_call call : the_host().calls) {
      EXPECT_EQ(tried.count(call), 1u) << name_of(call) << " is never failed";
    }
  }
}

}  // namespace
}  // namespace tavro::testing
