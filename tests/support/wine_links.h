// Files of the Linux side planted from a Windows test under wine, as another
// user of the directory could plant them: symbolic links, which wine itself
// cannot make and shows only as what they point to. wine runs Linux
// programs, but gives no handle to wait for one on, so each script ends by
// making a marker file, which is waited for.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace tavro::testing {

// Whether this runs under wine: its ntdll has wine_get_version.
inline bool under_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The Linux path of `path`, in single quotes for the shell; empty quotes
// where wine cannot tell.
inline std::string linux_path(const std::filesystem::path& path) {
  using unix_name_function = char* (*)(const WCHAR*);
  auto unix_name = reinterpret_cast<unix_name_function>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  char* name = unix_name == nullptr ? nullptr : unix_name(path.wstring().c_str());
  std::string quoted = "'" + std::string(name == nullptr ? "" : name) + "'";
  if (name != nullptr) HeapFree(GetProcessHeap(), 0, name);
  return quoted;
}

// Runs `script` (no double quotes or backslashes in it) with /bin/sh and
// waits for its end, using the file `marker`, which must not exist; false
// when it has not ended within 10 s.
inline bool run_linux_shell(const std::string& script, const std::filesystem::path& marker) {
  std::string command = "/bin/sh -c \"" + script + "; touch " + linux_path(marker) + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int waited = 0; waited < 1000; ++waited) {
    std::error_code ignored;
    if (std::filesystem::remove(marker, ignored)) return true;
    Sleep(10);
  }
  return false;
}

// Whether anything has the name `path`, a link to nothing included.
inline bool linux_name_exists(const std::filesystem::path& path) {
  std::filesystem::path yes = path.parent_path() / "exists.marker";
  run_linux_shell("if [ -e " + linux_path(path) + " -o -L " + linux_path(path) + " ]; then touch " +
                      linux_path(yes) + "; fi",
                  path.parent_path() / "ended.marker");
  std::error_code ignored;
  return std::filesystem::remove(yes, ignored);
}

}  // namespace tavro::testing
