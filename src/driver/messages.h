// The console messages: every text the program shows, as its exact
// Shift_JIS bytes, and the one function that shows them.
#pragma once

#include <string_view>

namespace tavro {

enum class message_id {
  banner,        // "tavro Ver.%s  Copyright ...", then an empty line
  cannot_open,   // "エラー： %s を開けません。"
  source,        // "変換元： %s"
  bad_format,    // "エラー： ファイルの形式が違います。"
  writing,       // "出力中： %s"
  cannot_read,   // "エラー： %s を読み込めません。"
  cannot_write,  // "エラー： %s に書き込めません。"
};

struct message_text {
  std::string_view before;  // Shift_JIS bytes before the argument
  std::string_view after;   // Shift_JIS bytes after it
};

// The texts, for tests and documentation.
message_text text_of(message_id id);

// How many messages there are: the ids, in their order, are 0 to this less 1.
int message_count();

// Shows the message on the console with `argument` in place of its "%s".
void show(message_id id, std::string_view argument = {});

}  // namespace tavro
