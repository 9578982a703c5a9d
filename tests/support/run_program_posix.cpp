// Running a program on POSIX: fork, chdir and exec, with its output read
// through pipes. A program that runs longer than RUN_TIME_LIMIT_MS is
// killed, so that a hang fails its test instead of stopping the suite.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "support/run_program.h"

namespace tavro::testing {

namespace {

// Starts a program in a child process and gathers its output and exit code, with three thin public
// functions over one `run`. The parent makes the pipes or the terminal, forks, and closes its
// copies of the writing ends; the child sets up its descriptors and directory and then execs. The
// parent polls both streams until they end or the deadline passes, and only then waits for the
// child, so a full pipe cannot block the program for good.
constexpr int64_t RUN_TIME_LIMIT_MS = 120 * 1000;

// The result points into `strings`, which must stay alive and unchanged while it is used. The
// closing nullptr is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int64_t now_ms() {
  timespec t;
  // A monotonic clock, so that setting the system's time cannot move the deadline.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Runs the program with standard input from the file `input` ("/dev/null"
// for none).
run_result run(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& directory, const std::vector<std::string>& environment,
               console_mode console, const std::string& input) {
  // The lists are built before the fork, so the child need not allocate memory between fork and
  // exec.
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_strings = environment;
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);

  int out_pipe[2], err_pipe[2];
  // Returned as it is when a pipe or terminal cannot be made: exit_code stays -1, which no ended
  // program gives.
  run_result result;
  if (console == console_mode::terminal) {
    termios raw;
    std::memset(&raw, 0, sizeof raw);
    // Turns off output processing, which could otherwise make "\r\n" of each "\n".
    cfmakeraw(&raw);
    if (openpty(&out_pipe[0], &out_pipe[1], nullptr, &raw, nullptr) != 0) return result;
  } else if (pipe(out_pipe) != 0) {
    return result;
  }
  if (pipe(err_pipe) != 0) return result;
  if (console == console_mode::broken_pipe) {
    // Nobody can ever read this pipe: every write to it fails with EPIPE.
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across exec, so the default must be put back here.
    signal(SIGPIPE, SIG_DFL);
    if (console == console_mode::closed) {
      close(1);
    } else {
      dup2(out_pipe[1], 1);
    }
    dup2(err_pipe[1], 2);
    if (out_pipe[0] >= 0) close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    if (chdir(directory.c_str()) != 0) _exit(126);
    // Opened after the chdir, so a relative path would be looked up in `directory`.
    int input_fd = open(input.c_str(), O_RDONLY);
    if (input_fd < 0) _exit(126);
    dup2(input_fd, 0);
    // With standard output closed, the open above can land on descriptor 1; closing it here leaves
    // 1 closed for the program.
    if (input_fd != 0) close(input_fd);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a writing end itself, its reads would never see the end of the stream.
  close(out_pipe[1]);
  close(err_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = out_pipe[0] >= 0 ? 2 : 1;
  int64_t deadline = now_ms() + RUN_TIME_LIMIT_MS;
  bool timed_out = false;
  while (open_count > 0) {
    int64_t left = deadline - now_ms();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up arrives as POLLHUP, and the read below then
      // finds the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // An error ends the stream as well: on Linux a pseudo-terminal whose other side has closed
      // gives EIO, not 0.
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream no longer wakes the loop.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  if (timed_out) {
    // Must come before waitpid, which would otherwise wait for the hung program.
    kill(pid, SIGKILL);
    result.err += "run_program: killed after the time limit\n";
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is told as a shell does: SIGKILL, 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const std::vector<std::string>& environment) {
  return run(program, arguments, directory, environment, console_mode::pipe, "/dev/null");
}

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const std::vector<std::string>& environment,
                       console_mode console) {
  return run(program, arguments, directory, environment, console, "/dev/null");
}

run_result run_program_on_input(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& directory,
                                const std::vector<std::string>& environment,
                                const std::string& input) {
  return run(program, arguments, directory, environment, console_mode::pipe, input);
}

}  // namespace tavro::testing
