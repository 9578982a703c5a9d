/* Times two commands (or more) against each other in rounds, A then B (then
 * C ...), back to back: before each timed part a clean-up command removes
 * the outputs (untimed), then the command runs REPEAT times in a row. Prints
 * one line per round: the seconds of each command's part, in order. A first
 * round warms the caches and is not printed.
 *
 * Usage: pairs RUNS REPEAT CLEANUP A [ARG...] -- B [ARG...] [-- C [ARG...]]...
 * CLEANUP is a shell command ("" for none); the commands' output is
 * discarded. */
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

enum { COMMANDS_MAX = 8 };

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: pairs RUNS REPEAT CLEANUP A [ARG...] -- B [ARG...] [-- C ...]\n");
    return 2;
  }
  long runs = strtol(argv[1], NULL, 10);
  long repeat = strtol(argv[2], NULL, 10);
  const char* cleanup = argv[3];
  char** commands[COMMANDS_MAX];
  int count = 1;
  commands[0] = argv + 4;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      if (count == COMMANDS_MAX) {
        fprintf(stderr, "pairs: at most %d commands\n", COMMANDS_MAX);
        return 2;
      }
      argv[i] = NULL;
      commands[count++] = argv + i + 1;
    }
  }
  for (int c = 0; c < count; ++c) {
    if (count < 2 || commands[c][0] == NULL) {
      fprintf(stderr, "pairs: two commands or more are needed, split by --\n");
      return 2;
    }
  }
  for (int c = 0; c < count; ++c) timed(cleanup, commands[c], repeat);
  for (long i = 0; i < runs; ++i) {
    for (int c = 0; c < count; ++c) {
      printf(c == 0 ? "%.6f" : " %.6f", timed(cleanup, commands[c], repeat));
    }
    printf("\n");
    fflush(stdout);
  }
  if (cleanup[0] != '\0' && system(cleanup) != 0) return 1;
  return 0;
}
