/* The per-folder yardstick: for each argument NAME, the files of a folder
 * job in one pass with no conversion and no checks: the work file NAME.$$$
 * made new (a job claims its name before it writes anything) and left
 * empty, NAME.MBX copied to the mailbox NAME, and the work file removed.
 * With WORK_FILE=0 in the environment the work file is left out: the
 * bytes alone. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char buffer[1 << 20];

static int copy_file(const char* from, const char* to) {
  int in = open(from, O_RDONLY);
  if (in < 0) return -1;
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) {
    close(in);
    return -1;
  }
  ssize_t n;
  int result = 0;
  while ((n = read(in, buffer, sizeof buffer)) > 0) {
    if (write(out, buffer, (size_t)n) != n) result = -1;
  }
  if (n < 0) result = -1;
  if (close(out) != 0) result = -1;
  close(in);
  return result;
}

int main(int argc, char** argv) {
  char folder[4096], work[4096];
  const char* setting = getenv("WORK_FILE");
  int with_work_file = setting == NULL || strcmp(setting, "0") != 0;
  int result = 0;
  for (int i = 1; i < argc; ++i) {
    if (strlen(argv[i]) + 5 > sizeof folder) return 1;
    snprintf(folder, sizeof folder, "%s.MBX", argv[i]);
    snprintf(work, sizeof work, "%s.$$$", argv[i]);
    int claimed = -1;
    if (with_work_file) {
      claimed = open(work, O_RDWR | O_CREAT | O_EXCL, 0600);
      if (claimed < 0) {
        result = 1;
        continue;
      }
    }
    if (copy_file(folder, argv[i]) != 0) result = 1;
    if (claimed >= 0) {
      close(claimed);
      unlink(work);
    }
  }
  return result;
}
