// The message table. The Japanese texts are kept as Shift_JIS bytes, written
// out in hex so that no editor or compiler can re-encode them; the comment
// beside each shows the text.
#include "driver/messages.h"

#include "host/host.h"

namespace tavro {
namespace {

// "エラー： " (the colon is the full-width one, 0x81 0x46, then a space).
#define TAVRO_ERROR_PREFIX "\x83\x47\x83\x89\x81\x5b\x81\x46\x20"

constexpr message_text MESSAGES[] = {
    // banner
    {"tavro Ver.", "  Copyright (C) 2026 tavro contributors\n"},
    // "エラー： %s を開けません。"
    {TAVRO_ERROR_PREFIX, "\x20\x82\xf0\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
    // "変換元： %s"
    {"\x95\xcf\x8a\xb7\x8c\xb3\x81\x46\x20", ""},
    // "エラー： ファイルの形式が違います。"
    {TAVRO_ERROR_PREFIX
     "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8c\x60\x8e\xae\x82\xaa\x88\xe1\x82\xa2\x82\xdc"
     "\x82\xb7\x81\x42",
     ""},
    // "出力中： %s"
    {"\x8f\x6f\x97\xcd\x92\x86\x81\x46\x20", ""},
    // "エラー： %s を読み込めません。"
    {TAVRO_ERROR_PREFIX,
     "\x20\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
    // "エラー： %s に書き込めません。"
    {TAVRO_ERROR_PREFIX,
     "\x20\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
};

#undef TAVRO_ERROR_PREFIX

static_assert(sizeof MESSAGES / sizeof MESSAGES[0] == static_cast<size_t>(message_id::count),
              "one text for each message_id, in its order");

}  // namespace

message_text text_of(message_id id) { return MESSAGES[static_cast<int>(id)]; }

void show(message_id id, std::string_view argument) {
  message_text text = text_of(id);
  host::show_message(text.before, argument, text.after);
}

}  // namespace tavro
