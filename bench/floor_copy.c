/* The floor of tavro's design: for each argument NAME, the two passes of a
 * folder job with nothing to convert, in one process, through the same
 * buffers and files as tavro on Linux. NAME.MBX is read 1 MiB at a time,
 * each block copied into a 1 MiB + 64 KiB output buffer and written in
 * 1 MiB units at 1 MiB offsets to a new work file NAME.$$$; the work file
 * is read back from its start the same way into an unnamed file, which is
 * then linked as NAME (or, where NAME exists, as NAME.$$M and renamed over
 * it), and the work file is removed. As tavro does, a file whose first
 * read fills the buffer is read on in place, through 1 MiB windows mapped
 * into memory (each unmapped before the next), and the unnamed output, of
 * 1 MiB or more, gets room on the disk before it is written (the named
 * work file gets none), and what is left of it is given back at close. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { BLOCK = 1 << 20, ROOM = 64 << 10, RESERVE_MIN = 1 << 20 };

static _Alignas(4096) unsigned char input[BLOCK];
static _Alignas(4096) unsigned char output[BLOCK + ROOM];

static int write_all(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) return -1;
    bytes += n;
    size -= (size_t)n;
  }
  return 0;
}

/* How a file is read: by read until a read fills the buffer, then in
 * place, through one window at a time (NULL before the first). */
struct window {
  int in_place;
  void* start;
  size_t size;
};

/* Reads the next block of `in` (of `size` bytes, now at `*offset`): the
 * first by read, the rest in place once a read has filled the buffer,
 * through `window`, unmapped first. Points `*bytes` at it; the count, 0 at
 * the end, -1 on an error. */
static ssize_t next_block(int in, uint64_t size, uint64_t* offset, const unsigned char** bytes,
                          struct window* window) {
  if (window->start != NULL) munmap(window->start, window->size);
  window->start = NULL;
  if (!window->in_place) {
    ssize_t n = read(in, input, sizeof input);
    *bytes = input;
    if (n > 0) *offset += (uint64_t)n;
    window->in_place = n == (ssize_t)sizeof input;
    return n;
  }
  if (*offset >= size) return 0;
  size_t n = size - *offset < BLOCK ? (size_t)(size - *offset) : BLOCK;
  void* start = mmap(NULL, n, PROT_READ, MAP_SHARED, in, (off_t)*offset);
  if (start == MAP_FAILED) return -1;
  window->start = start;
  window->size = n;
  *bytes = start;
  *offset += n;
  return (ssize_t)n;
}

/* Copies `in` from its start to its end into `out` through the two
 * buffers, with room for `size` bytes set aside first where `reserve`. */
static int copy_through(int in, int out, uint64_t size, int reserve) {
  int reserved = reserve && size >= RESERVE_MIN;
  if (reserved) fallocate(out, FALLOC_FL_KEEP_SIZE, 0, (off_t)size);
  size_t used = 0;
  ssize_t n;
  int result = 0;
  uint64_t offset = 0;
  const unsigned char* bytes;
  struct window window = {0, NULL, 0};
  while ((n = next_block(in, size, &offset, &bytes, &window)) > 0) {
    memcpy(output + used, bytes, (size_t)n);
    used += (size_t)n;
    if (used >= BLOCK) {
      if (write_all(out, output, BLOCK) != 0) result = -1;
      used -= BLOCK;
      memmove(output, output + BLOCK, used);
    }
  }
  if (window.start != NULL) munmap(window.start, window.size);
  if (n < 0 || write_all(out, output, used) != 0) result = -1;
  struct stat info;
  if (reserved && fstat(out, &info) == 0) (void)ftruncate(out, info.st_size);
  return result;
}

/* Links `path` to the open file `fd` as tavro does: by the descriptor where
 * the kernel lets this process, else through its /proc entry. */
static int link_descriptor(int fd, const char* path) {
  static int by_descriptor = 1;
  if (by_descriptor) {
    if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
    by_descriptor = 0;
  }
  char entry[64];
  snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, entry, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

static int job(const char* name) {
  char folder[4096], work[4096], new_name[4096];
  if (strlen(name) + 5 > sizeof folder) return -1;
  snprintf(folder, sizeof folder, "%s.MBX", name);
  snprintf(work, sizeof work, "%s.$$$", name);
  snprintf(new_name, sizeof new_name, "%s.$$M", name);
  int in = open(folder, O_RDONLY);
  if (in < 0) return -1;
  struct stat info;
  int result = fstat(in, &info);
  int w = open(work, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (w < 0) {
    close(in);
    return -1;
  }
  if (copy_through(in, w, (uint64_t)info.st_size, 0) != 0) result = -1;
  close(in);
  int m = open(".", O_TMPFILE | O_RDWR, 0666);
  if (m < 0 || lseek(w, 0, SEEK_SET) != 0) result = -1;
  struct stat work_info;
  if (result == 0 &&
      (fstat(w, &work_info) != 0 || copy_through(w, m, (uint64_t)work_info.st_size, 1) != 0)) {
    result = -1;
  }
  if (result == 0 && link_descriptor(m, name) != 0) {
    unlink(new_name);
    if (link_descriptor(m, new_name) != 0 || rename(new_name, name) != 0) {
      result = -1;
    }
  }
  if (m >= 0 && close(m) != 0) result = -1;
  close(w);
  unlink(work);
  return result;
}

int main(int argc, char** argv) {
  int result = 0;
  for (int i = 1; i < argc; ++i) {
    if (job(argv[i]) != 0) result = 1;
  }
  return result;
}
