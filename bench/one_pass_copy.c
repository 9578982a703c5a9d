/* The per-folder yardstick: for each argument NAME, copies NAME.MBX to the
 * mailbox NAME in one pass: the bytes a folder job must read and write,
 * with no conversion and no files of its own beside them. */
#include <fcntl.h>
#include <stdio.h>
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
  char folder[4096];
  int result = 0;
  for (int i = 1; i < argc; ++i) {
    if (strlen(argv[i]) + 5 > sizeof folder) return 1;
    snprintf(folder, sizeof folder, "%s.MBX", argv[i]);
    if (copy_file(folder, argv[i]) != 0) result = 1;
  }
  return result;
}
