// Running a program on Windows: CreateProcess with a command line quoted so
// that the child's C runtime splits it back into exactly the argument bytes,
// and its output read through pipes.
#include <windows.h>

#include <thread>

#include "support/run_program.h"

namespace tavro::testing {

namespace {

// A program that has not ended by then is stopped, and the run fails.
constexpr DWORD RUN_TIMEOUT_MS = 60 * 1000;

// Appends `argument` quoted by the rules the C runtime splits a command
// line with: inside quotes, backslashes are literal unless they come before
// a quote, where each one is doubled and the quote gets one more. The second
// byte of a double-byte character is never taken for a backslash.
void append_quoted(std::string& line, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (size_t i = 0; i < argument.size(); ++i) {
    char byte = argument[i];
    if (IsDBCSLeadByte(static_cast<BYTE>(byte)) && i + 1 < argument.size()) {
      line.append(backslashes, '\\');
      backslashes = 0;
      line += byte;
      line += argument[++i];
      continue;
    }
    if (byte == '\\') {
      ++backslashes;
      continue;
    }
    if (byte == '"') {
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += byte;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

// Reads the pipe to its end into `sink`.
void drain(HANDLE pipe, std::string* sink) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

// Runs the program with standard input from the file `input` ("NUL" for
// none).
run_result run(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& directory, const std::vector<std::string>& environment,
               const std::string& input) {
  run_result result;
  std::string command_line;
  append_quoted(command_line, program);
  for (const std::string& argument : arguments) {
    command_line += ' ';
    append_quoted(command_line, argument);
  }
  std::string environment_block;
  for (const std::string& variable : environment) environment_block += variable + '\0';
  environment_block += '\0';

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return result;
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return result;
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE input_handle = CreateFileA(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_handle;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  BOOL started =
      CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                     environment_block.data(), directory.c_str(), &startup, &process);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (input_handle != INVALID_HANDLE_VALUE) CloseHandle(input_handle);
  if (started) {
    std::thread out_reader(drain, out_read, &result.out);
    std::thread err_reader(drain, err_read, &result.err);
    bool timed_out = WaitForSingleObject(process.hProcess, RUN_TIMEOUT_MS) == WAIT_TIMEOUT;
    if (timed_out) TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.exit_code = static_cast<int>(code);
    if (timed_out) result.err += "(stopped: still running after 60 s)";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

}  // namespace

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const std::vector<std::string>& environment) {
  return run(program, arguments, directory, environment, "NUL");
}

run_result run_program_on_input(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& directory,
                                const std::vector<std::string>& environment,
                                const std::string& input) {
  return run(program, arguments, directory, environment, input);
}

}  // namespace tavro::testing
