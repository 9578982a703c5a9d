/* Times two commands against each other in pairs, A then B, back to back:
 * before each timed part a clean-up command removes the outputs (untimed),
 * then the command runs REPEAT times in a row. Prints one line per pair:
 * the seconds of A's part and of B's part. A first pair warms the caches
 * and is not printed.
 *
 * Usage: pairs RUNS REPEAT CLEANUP A [ARG...] -- B [ARG...]
 * CLEANUP is a shell command ("" for none); output of A and B is discarded. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Runs `argv` once with its output discarded; 0 when it exits with 0. */
static int run(char** argv) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], argv);
    _exit(127);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

static double timed(const char* cleanup, char** argv, long repeat) {
  if (cleanup[0] != '\0' && system(cleanup) != 0) {
    fprintf(stderr, "pairs: clean-up failed: %s\n", cleanup);
    exit(1);
  }
  double start = now();
  for (long i = 0; i < repeat; ++i) {
    if (run(argv) != 0) {
      fprintf(stderr, "pairs: command failed: %s\n", argv[0]);
      exit(1);
    }
  }
  return now() - start;
}

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: pairs RUNS REPEAT CLEANUP A [ARG...] -- B [ARG...]\n");
    return 2;
  }
  long runs = strtol(argv[1], NULL, 10);
  long repeat = strtol(argv[2], NULL, 10);
  const char* cleanup = argv[3];
  char** a = argv + 4;
  char** b = NULL;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      b = argv + i + 1;
      break;
    }
  }
  if (b == NULL || b[0] == NULL || a[0] == NULL) {
    fprintf(stderr, "pairs: two commands are needed, split by --\n");
    return 2;
  }
  timed(cleanup, a, repeat);
  timed(cleanup, b, repeat);
  for (long i = 0; i < runs; ++i) {
    double ta = timed(cleanup, a, repeat);
    double tb = timed(cleanup, b, repeat);
    printf("%.6f %.6f\n", ta, tb);
    fflush(stdout);
  }
  if (cleanup[0] != '\0' && system(cleanup) != 0) return 1;
  return 0;
}
