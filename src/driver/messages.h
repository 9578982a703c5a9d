// The console messages: every text the program shows, as its exact
// Shift_JIS bytes, and the one function that shows them.
#pragma once

#include <string_view>

namespace tavro {

enum class message_id {
  banner,        // the program's name and version, then an empty line
  cannot_open,   // a file cannot be opened or created
  source,        // the folder file has been opened
  bad_format,    // the folder does not begin with the signature
  writing,       // the mailbox is being written
  cannot_read,   // a read error
  cannot_write,  // a write error
  // tavro-charset
  charset_usage,           // how to run it
  bad_charset,             // the argument is no charset name
  not_a_mailbox,           // the input does not begin with a "From " line
  cannot_read_input,       // a read error on standard input
  cannot_write_output,     // a write error on standard output
  cannot_write_temporary,  // the temporary copy of a piped input cannot be written
  input_is_output,         // standard output is the file standard input reads
  count
};

struct message_text {
  std::string_view before;  // Shift_JIS bytes before the argument
  std::string_view after;   // Shift_JIS bytes after it
};

// The texts, for tests and documentation.
message_text text_of(message_id id);

// Shows the message on the console with `argument` in place of its "%s".
void show(message_id id, std::string_view argument = {});

}  // namespace tavro
