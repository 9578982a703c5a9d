// The system around the program failing, lying or set otherwise, end to
// end on a POSIX host: what takes a mount (no /dev/null to take closed
// standard streams, a disk that reports its write errors only at flush, a
// /proc that is not procfs, a disk with just enough room), a library
// preloaded into the program that changes what a system call answers
// (links by descriptor refused, a name replaced right after its link, room
// set aside logged), and the permission rules (a private folder under a
// permissive umask, a user whose new files get another group than the
// folder's). The mounts need root for a mount namespace of their own
// (unshare), which goes with the test's shell, mounts and loop device
// included. Faults a user makes with files, pipes and devices belong in
// faults_posix_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::set<std::string>;

const std::string BODY = record() + "Subject: hi" + NUL + NUL + "From me" + NUL + "text" + NUL;
const std::string MAILBOX = MAILBOX_SEPARATOR + "Subject: hi\r\n>From me\r\ntext\r\n\r\n";
const std::string PREVIOUS = "the previous mailbox\r\n";

class SystemFaultTest : public ProgramTest {
 protected:
  // Runs `script` with /bin/sh in a mount namespace of its own (as root),
  // so that whatever it mounts is gone when it ends, on every path; "$0" is
  // the program.
  run_result run_in_namespace(const std::string& script) const {
    std::string quoted;
    for (char c : script) {
      if (c == '\'') {
        quoted += "'\\''";
      } else {
        quoted += c;
      }
    }
    return run_shell(
        "PATH=/usr/sbin:/sbin:$PATH; export PATH; exec unshare --mount --propagation private "
        "/bin/sh -c '" +
            quoted + "' \"$0\"",
        {});
  }

  // Runs the program under the umask `mask` with `arguments`.
  run_result run_with_umask(unsigned mask, const std::vector<std::string>& arguments) const {
    char text[8];
    snprintf(text, sizeof text, "%03o", mask);
    return run_shell(std::string("umask ") + text + " && exec \"$0\" \"$@\"", arguments);
  }
};

// The cases that need root (to mount in a namespace of their own, or to
// run as another user): skipped, with the reason, without root or where
// no such namespace can be made (in a chroot
// whose "/" is no mount point unshare cannot make "/" private).
class RootSystemFaultTest : public SystemFaultTest {
 protected:
  void SetUp() override {
    SystemFaultTest::SetUp();
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root for a mount namespace of its own (CI runs as root)";
    }
    static const run_result probe = run_in_namespace("true");
    if (probe.exit_code != 0) {
      GTEST_SKIP() << "cannot make a mount namespace of its own here: " << probe.err;
    }
  }
};

// The room `n` bytes take on a disk of 4 KiB pages.
uint64_t pages(uint64_t n) { return (n + 4095) / 4096 * 4096; }

uint32_t mode_of(const fs::path& p) {
  struct stat info;
  if (lstat(p.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 07777;
}

TEST_F(RootSystemFaultTest, ClosedStandardStreamsWithoutDevNull) {
  // With no /dev/null to take them, descriptors 0 and 1 would go to the
  // folder and the work file, and the console into a mailbox.
  const char* redirections[] = {">&-", "<&- >&-", "<&- >&- 2>&-"};
  for (const char* redirection : redirections) {
    write("A.MBX", folder(BODY));
    write("B.MBX", folder(record() + "b"));
    run_result result = run_in_namespace(
        std::string("mount -t tmpfs tmpfs /dev && exec \"$0\" A MISSING B ") + redirection);
    EXPECT_EQ(result.exit_code, 0) << redirection << ": " << result.err;
    EXPECT_EQ(result.out, "") << redirection;
    EXPECT_EQ(files(), (Files{"A", "A.MBX", "B", "B.MBX"})) << redirection;
    EXPECT_EQ(read("A"), MAILBOX) << redirection;
    EXPECT_EQ(read("B"), MAILBOX_SEPARATOR + "b\r\n\r\n") << redirection;
    fs::remove(path("A"));
    fs::remove(path("B"));
  }
}

TEST_F(RootSystemFaultTest, WriteErrorReportedOnlyAtFlushKeepsThePreviousMailbox) {
  // ext4 on a loop device whose backing file lies on a small tmpfs: the
  // file system takes every write into its cache, and the room behind it
  // runs out only when the cache goes to the disk, at the flush.
  large_folder big = make_large_folder(4000);
  write("BIG.MBX", big.folder);
  write("previous", PREVIOUS);
  fs::create_directory(path("store"));
  fs::create_directory(path("disk"));
  run_result result = run_in_namespace(
      "set -e\n"
      "mount -t tmpfs -o size=64m tmpfs store\n"
      "truncate -s 64m store/image\n"
      "mkfs.ext4 -q -F -O ^has_journal -E lazy_itable_init=0 -m 0 store/image\n"
      "mount -o loop,errors=continue store/image disk\n"
      "cp previous disk/BIG\n"
      "sync\n"
      "used=$(du -k store/image | cut -f1)\n"
      "mount -o remount,size=$((used + 1024))k store\n"
      "cd disk\n"
      "\"$0\" ../BIG\n"
      "echo ---\n"
      "ls\n"
      "cmp BIG ../previous && echo kept\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, banner() + source("../BIG.MBX") + writing("BIG") + cannot_write("BIG") +
                            "---\nBIG\nBIG.$$$\nlost+found\nkept\n");
}

TEST_F(RootSystemFaultTest, ProcThatIsNotProcfsTakesTheNamedPath) {
  // A /proc whose entries link elsewhere would give the mailbox's name to
  // another file; an empty one cannot name anything. Either way the new
  // mailbox is made with a name of its own, with the folder's permission
  // bits, and replaces the previous one or takes the free name; so does
  // the next folder of the same run.
  write("other", "another file");
  const std::string procs[] = {
      "",
      "mkdir -p /proc/self/fd",
      "mkdir -p /proc/self/fd && for i in $(seq 0 30); do ln -s \"$PWD/other\" /proc/self/fd/$i; "
      "done",
  };
  for (const std::string& proc : procs) {
    for (bool previous : {false, true}) {
      for (const char* name : {"A", "B"}) {
        write(std::string(name) + ".MBX", folder(BODY));
        fs::permissions(path(std::string(name) + ".MBX"), fs::perms(0640));
        if (previous) write(name, PREVIOUS);
      }
      run_result result = run_in_namespace("mount -t tmpfs tmpfs /proc && " + proc +
                                           "\numask 022 && exec \"$0\" A B");
      std::string what = "/proc by \"" + proc + "\", previous " + std::to_string(previous);
      EXPECT_EQ(result.out,
                banner() + source("A.MBX") + writing("A") + source("B.MBX") + writing("B"))
          << what;
      EXPECT_EQ(files(), (Files{"A", "A.MBX", "B", "B.MBX", "other"})) << what;
      for (const char* name : {"A", "B"}) {
        EXPECT_EQ(read(name), MAILBOX) << what << ", " << name;
        EXPECT_EQ(mode_of(path(name)), 0640u) << what << ", " << name;
        fs::remove(path(name));
      }
      EXPECT_EQ(read("other"), "another file") << what;
      EXPECT_EQ(fs::hard_link_count(path("other")), 1u) << what;
    }
  }
}

TEST_F(SystemFaultTest, LinkByDescriptorRefusedTakesTheProcPath) {
#ifndef TAVRO_LINK_BY_PROC_ONLY
  GTEST_SKIP() << "no link-refusing library in a sanitizer build";
#else
  // Older kernels (Debian 12's among them) refuse a process without the
  // capability to read any directory a link to an open file by its
  // descriptor alone: the unnamed new mailbox is then linked through
  // /proc, from the first folder on, and the run asks the refusing way
  // only once. A mailbox that exists is replaced as always.
  write("A.MBX", folder(BODY));
  write("B.MBX", folder(BODY));
  write("B", PREVIOUS);
  fs::copy_file(TAVRO_LINK_BY_PROC_ONLY, path("link.so"));
  run_result result = run_program(
      TAVRO_PROGRAM, {"A", "B"}, dir_.string(),
      environment("C", {"LD_PRELOAD=./link.so", "TAVRO_LINK_LOG=" + path("link.log").string()}));
  EXPECT_EQ(result.out, banner() + source("A.MBX") + writing("A") + source("B.MBX") + writing("B"));
  EXPECT_EQ(files(), (Files{"A", "A.MBX", "B", "B.MBX", "link.log", "link.so"}));
  EXPECT_EQ(read("A"), MAILBOX);
  EXPECT_EQ(read("B"), MAILBOX);
  // A: refused, then by path. B: by path onto the name that exists (which
  // fails), then by path as the new mailbox, renamed over B.
  EXPECT_EQ(read("link.log"), "descriptor\npath\npath\npath\n");
#endif
}

TEST_F(SystemFaultTest, FilePutUnderTheMailboxNameRightAfterItsLinkStays) {
#ifndef TAVRO_REPLACE_AFTER_LINK
  GTEST_SKIP() << "no replacing library in a sanitizer build";
#else
  // Another program renames a file of its own over the new mailbox right
  // after the link: that is its file now, as after any later rename, and
  // the run must not take it for a link gone wrong and remove it.
  write("A.MBX", folder(BODY));
  write("other", "another file");
  fs::copy_file(TAVRO_REPLACE_AFTER_LINK, path("replace.so"));
  run_result result =
      run_program(TAVRO_PROGRAM, {"A"}, dir_.string(),
                  environment("C", {"LD_PRELOAD=./replace.so", "TAVRO_REPLACE_WITH=other"}));
  EXPECT_EQ(result.out, banner() + source("A.MBX") + writing("A"));
  EXPECT_EQ(files(), (Files{"A", "A.MBX", "replace.so"}));
  EXPECT_EQ(read("A"), "another file");
#endif
}

TEST_F(RootSystemFaultTest, WorkFileGivesBackItsRoomBeforeTheMailboxAsks) {
  // A folder just over 1 MiB, so that room is set aside for its mailbox,
  // which comes out longer and gets a quarter more. A disk with room for
  // a work file and the mailbox, and no more: the room set aside must not
  // take what the mailbox needs.
  large_folder big = make_large_folder(1100);
  write("BIG.MBX", big.folder);
  fs::create_directory(path("small"));
  size_t room = pages(big.work.size()) + pages(big.mailbox.size()) + 64 * 1024;
  run_result result = run_in_namespace("mount -t tmpfs -o size=" + std::to_string(room) +
                                       " tmpfs small && cd small && \"$0\" ../BIG && ls && "
                                       "cat BIG");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.out ==
              banner() + source("../BIG.MBX") + writing("BIG") + "BIG\n" + big.mailbox)
      << result.out.substr(0, 400);
}

TEST_F(RootSystemFaultTest, DiskWithRoomForTheMailboxAloneIsEnough) {
  // The folder is read once and only the mailbox is written: a disk with
  // room for the mailbox but not for the work file beside it takes the
  // job. With room for neither, the mailbox fails, the work file the folder
  // is read again for fails too, and the previous mailbox stays.
  large_folder big = make_large_folder(1100);
  write("BIG.MBX", big.folder);
  write("previous", PREVIOUS);
  ASSERT_LT(pages(big.mailbox.size()) + 64 * 1024,
            pages(big.work.size()) + pages(big.mailbox.size()));
  struct room_case {
    const char* what;
    size_t room;
    std::string out;  // of the run, then of ls, then the mailbox
  };
  const room_case cases[] = {
      {"mailbox alone", pages(big.mailbox.size()) + 64 * 1024,
       banner() + source("../BIG.MBX") + writing("BIG") + "BIG\n" + big.mailbox},
      {"none", 64 * 1024,
       banner() + source("../BIG.MBX") + cannot_write("BIG.$$$") + "BIG\n" + PREVIOUS},
  };
  for (const room_case& c : cases) {
    fs::create_directory(path("small"));
    run_result result = run_in_namespace("mount -t tmpfs -o size=" + std::to_string(c.room) +
                                         " tmpfs small && cd small && cp ../previous BIG && "
                                         "\"$0\" ../BIG && ls && cat BIG");
    EXPECT_EQ(result.exit_code, 0) << c.what << ": " << result.err;
    EXPECT_TRUE(result.out == c.out) << c.what << ": " << result.out.substr(0, 400);
    fs::remove(path("small"));
  }
}

#ifdef TAVRO_LOG_RESERVATIONS
// One line of the reservation log: the room asked for, the file's length
// then, and the room free on the disk before and after.
struct reservation {
  uint64_t asked = 0;
  int64_t length = 0;
  uint64_t free_before = 0, free_after = 0;
};

std::vector<reservation> reservations_in(const std::string& log) {
  std::vector<reservation> out;
  std::istringstream lines(log);
  reservation r;
  while (lines >> r.asked >> r.length >> r.free_before >> r.free_after) out.push_back(r);
  return out;
}
#endif

TEST_F(SystemFaultTest, KilledRightAfterRoomIsSetAsideLeavesNoFileHoldingIt) {
#ifndef TAVRO_LOG_RESERVATIONS
  GTEST_SKIP() << "no reservation-logging library in a sanitizer build";
#else
  // A crash or kill -9 right after room is set aside on the disk: no file
  // left may hold room beyond its length, and no more room is asked for
  // than the folder takes, also for a sparse folder (a hole of 4 MiB after
  // its messages: empty lines, which give nothing).
  large_folder big = make_large_folder(2000);
  fs::copy_file(TAVRO_LOG_RESERVATIONS, path("log.so"));
  for (bool sparse : {false, true}) {
    const std::string what = sparse ? "sparse folder" : "folder";
    write("BIG.MBX", big.folder);
    if (sparse) fs::resize_file(path("BIG.MBX"), big.folder.size() + (4u << 20));
    struct stat folder_info;
    ASSERT_EQ(stat(path("BIG.MBX").c_str(), &folder_info), 0);
    const uint64_t folder_room = static_cast<uint64_t>(folder_info.st_blocks) * 512;
    run_result result = run_program(
        TAVRO_PROGRAM, {"BIG"}, dir_.string(),
        environment("C", {"LD_PRELOAD=./log.so", "TAVRO_RESERVE_LOG=" + path("log").string(),
                          "TAVRO_KILL_AFTER_RESERVE=1"}));
    EXPECT_EQ(result.exit_code, 128 + SIGKILL) << what;
    // Killed as the new mailbox, which has no name, gets its room.
    EXPECT_EQ(files(), (Files{"BIG.$$$", "BIG.MBX", "log", "log.so"})) << what;
    std::vector<reservation> asked = reservations_in(read("log"));
    ASSERT_EQ(asked.size(), 1u) << what;
    EXPECT_EQ(asked[0].length, 0) << what;
    EXPECT_LE(asked[0].asked, folder_room) << what;
    // The work file, empty, holds no room beyond its length.
    struct stat info;
    ASSERT_EQ(stat(path("BIG.$$$").c_str(), &info), 0) << what;
    uint64_t length = static_cast<uint64_t>(info.st_size);
    EXPECT_EQ(length, 0u) << what;
    EXPECT_LE(static_cast<uint64_t>(info.st_blocks) * 512, pages(length) + 65536)
        << what << ": the work file holds room beyond its length " << length;
    fs::remove(path("BIG.$$$"));
    fs::remove(path("log"));
  }
#endif
}

TEST_F(RootSystemFaultTest, RoomSetAsideNeverTakesMoreThanHalfOfWhatIsFree) {
#ifndef TAVRO_LOG_RESERVATIONS
  GTEST_SKIP() << "no reservation-logging library in a sanitizer build";
#else
  // A disk with room for the mailbox and a little more: setting the
  // mailbox's room aside at once would leave it nearly full while the
  // mailbox is written, and other programs' writes would fail. The run still ends with the whole
  // mailbox.
  large_folder big = make_large_folder(3000);
  write("BIG.MBX", big.folder);
  fs::copy_file(TAVRO_LOG_RESERVATIONS, path("log.so"));
  fs::create_directory(path("small"));
  size_t room = pages(big.mailbox.size()) + big.mailbox.size() / 4;
  run_result result =
      run_in_namespace("mount -t tmpfs -o size=" + std::to_string(room) +
                       " tmpfs small && cd small && LD_PRELOAD=" + path("log.so").string() +
                       " TAVRO_RESERVE_LOG=" + path("log").string() + " \"$0\" ../BIG && cat BIG");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.out == banner() + source("../BIG.MBX") + writing("BIG") + big.mailbox)
      << result.out.substr(0, 400);
  std::vector<reservation> asked = reservations_in(read("log"));
  EXPECT_FALSE(asked.empty());
  for (const reservation& r : asked) {
    // A page of rounding aside.
    EXPECT_GE(r.free_after * 2 + 8192, r.free_before)
        << "asked " << r.asked << " at " << r.length << ": " << r.free_before << " free before, "
        << r.free_after << " after";
  }
#endif
}

TEST_F(SystemFaultTest, JobFilesGetTheFolderPermissionsUnderTheUmask) {
  // As cp gives a copy: the folder's bits, less those of the umask. The
  // work file is seen where the mailbox cannot be made (a directory has its
  // name) and the work file is kept.
  struct mode_case {
    unsigned folder_mode, umask, expected;
  };
  const mode_case cases[] = {
      {0600, 022, 0600}, {0640, 027, 0640}, {0666, 077, 0600},
      {0644, 022, 0644}, {0400, 022, 0400}, {0755, 022, 0755},
  };
  for (const mode_case& c : cases) {
    std::string what =
        "folder " + std::to_string(c.folder_mode) + " umask " + std::to_string(c.umask);
    for (bool previous : {false, true}) {
      // A read-only folder of the round before cannot be written again
      // without root.
      fs::remove(path("A.MBX"));
      write("A.MBX", folder(BODY));
      fs::permissions(path("A.MBX"), fs::perms(c.folder_mode));
      if (previous) write("A", PREVIOUS);
      run_result result = run_with_umask(c.umask, {"A"});
      EXPECT_EQ(result.out, banner() + source("A.MBX") + writing("A")) << what;
      EXPECT_EQ(mode_of(path("A")), c.expected) << what << ", previous " << previous;
      fs::remove(path("A"));
    }
    fs::create_directory(path("A"));
    run_result kept = run_with_umask(c.umask, {"A"});
    EXPECT_EQ(kept.out, banner() + source("A.MBX") + cannot_open("A")) << what;
    EXPECT_EQ(mode_of(path("A.$$$")), c.expected) << what << ", work file";
    fs::remove(path("A"));
    fs::remove(path("A.$$$"));
  }
}

TEST_F(RootSystemFaultTest, GroupBitsOnlyWhereTheNewFileHasTheFolderGroup) {
  // A user whose group is not the folder's (or a set-group-ID directory of
  // another group) must not give the group bits to the group the new files
  // get, which could not read the folder. The user runs through setpriv,
  // a copy of the program in a directory of the user's own.
  constexpr unsigned USER = 4242, MAIL = 4243, USERS = 4244, OTHER = 4245;
  struct group_case {
    const char* what;
    unsigned user_group;
    unsigned directory_group;  // the directory is set-group-ID where it is not USER's group
    unsigned expected_group;
    unsigned expected_mode;
  };
  const group_case cases[] = {
      {"the user's group is the folder's", MAIL, USERS, MAIL, 0640},
      {"the user's group is another", USERS, USERS, USERS, 0600},
      {"set-group-ID directory of the folder's group", USERS, MAIL, MAIL, 0640},
      {"set-group-ID directory of another group", MAIL, OTHER, OTHER, 0600},
  };
  fs::create_directory(path("home"));
  fs::copy_file(TAVRO_PROGRAM, path("home/tavro"));
  for (const group_case& c : cases) {
    ASSERT_EQ(chown(path("home").c_str(), USER, c.directory_group), 0);
    unsigned directory_mode = c.directory_group == USERS ? 0755 : 02755;
    ASSERT_EQ(chmod(path("home").c_str(), directory_mode), 0);
    write("home/A.MBX", folder(BODY));
    ASSERT_EQ(chown(path("home/A.MBX").c_str(), USER, MAIL), 0);
    fs::permissions(path("home/A.MBX"), fs::perms(0640));
    const std::string as_user =
        "umask 022 && cd home && exec setpriv --reuid=" + std::to_string(USER) +
        " --regid=" + std::to_string(c.user_group) + " --clear-groups ./tavro A";
    // The mailbox, then the work file, kept where a directory has the
    // mailbox's name.
    for (const char* name : {"A", "A.$$$"}) {
      if (std::string(name) == "A.$$$") fs::create_directory(path("home/A"));
      run_result result = run_shell(as_user, {});
      EXPECT_EQ(result.exit_code, 0) << c.what << ": " << result.err;
      struct stat info;
      ASSERT_EQ(lstat(path(std::string("home/") + name).c_str(), &info), 0) << c.what << name;
      EXPECT_EQ(info.st_gid, c.expected_group) << c.what << ", " << name;
      EXPECT_EQ(info.st_mode & 07777, c.expected_mode) << c.what << ", " << name;
      fs::remove(path(std::string("home/") + name));
    }
    fs::remove(path("home/A"));
  }
}

}  // namespace
}  // namespace tavro::testing
