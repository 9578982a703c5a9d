// tavro on DOS: the start-up code calls this with the program segment
// prefix in place; the command tail is split into words and run as argv.
#include "driver/driver.h"
#include "host/command_line.h"

// Placed at offset 80h by the linker script.
extern "C" const unsigned char tavro_command_tail[128];

extern "C" void tavro_dos_main() {
  static tavro::command_words words;
  static char program_name[] = "TAVRO";
  static char* argv[tavro::COMMAND_WORDS_MAX + 2];
  size_t length = tavro_command_tail[0];
  tavro::split_command_line(
      std::string_view(reinterpret_cast<const char*>(tavro_command_tail + 1), length), &words);
  argv[0] = program_name;
  for (size_t i = 0; i < words.count; ++i) argv[i + 1] = const_cast<char*>(words.words[i]);
  tavro::run_program(static_cast<int>(words.count + 1), argv);
}
