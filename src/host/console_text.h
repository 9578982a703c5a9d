// A built-in conversion of the Shift_JIS message texts to UTF-8, for the
// consoles that are written in UTF-8, so that showing a message needs no
// conversion module of the C library. It knows only the characters the
// texts use. Pure: no locale and no operating-system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavro {

// One double-byte character: its Shift_JIS code (lead byte first) and its
// Unicode code point.
struct text_character {
  uint16_t shift_jis;
  uint16_t unicode;
};

// Every double-byte character of the message texts, in Shift_JIS order.
// Generated from the texts in driver/messages.cpp; the unit tests check
// every pair against the C library's own conversion and every text against
// this table.
inline constexpr text_character TEXT_CHARACTERS[] = {
    {0x8142, 0x3002},  // 。
    {0x8146, 0xFF1A},  // ：
    {0x815B, 0x30FC},  // ー
    {0x8169, 0xFF08},  // （
    {0x816A, 0xFF09},  // ）
    {0x82A0, 0x3042},  // あ
    {0x82A2, 0x3044},  // い
    {0x82A6, 0x3048},  // え
    {0x82AA, 0x304C},  // が
    {0x82AB, 0x304D},  // き
    {0x82AF, 0x3051},  // け
    {0x82B6, 0x3058},  // じ
    {0x82B7, 0x3059},  // す
    {0x82B9, 0x305B},  // せ
    {0x82C5, 0x3067},  // で
    {0x82C6, 0x3068},  // と
    {0x82C9, 0x306B},  // に
    {0x82CC, 0x306E},  // の
    {0x82CD, 0x306F},  // は
    {0x82DC, 0x307E},  // ま
    {0x82DD, 0x307F},  // み
    {0x82DF, 0x3081},  // め
    {0x82E8, 0x308A},  // り
    {0x82F0, 0x3092},  // を
    {0x82F1, 0x3093},  // ん
    {0x8340, 0x30A1},  // ァ
    {0x8343, 0x30A4},  // イ
    {0x8347, 0x30A8},  // エ
    {0x834E, 0x30AF},  // ク
    {0x8352, 0x30B3},  // コ
    {0x8358, 0x30B9},  // ス
    {0x8362, 0x30C3},  // ッ
    {0x8368, 0x30C9},  // ド
    {0x8374, 0x30D5},  // フ
    {0x837B, 0x30DC},  // ボ
    {0x8381, 0x30E1},  // メ
    {0x8389, 0x30E9},  // ラ
    {0x838B, 0x30EB},  // ル
    {0x88E1, 0x9055},  // 違
    {0x88EA, 0x4E00},  // 一
    {0x8A4A, 0x958B},  // 開
    {0x8AB7, 0x63DB},  // 換
    {0x8C60, 0x5F62},  // 形
    {0x8CB3, 0x5143},  // 元
    {0x8D73, 0x884C},  // 行
    {0x8D9E, 0x8FBC},  // 込
    {0x8E67, 0x4F7F},  // 使
    {0x8E9A, 0x5B57},  // 字
    {0x8E9E, 0x6642},  // 時
    {0x8EAE, 0x5F0F},  // 式
    {0x8F6F, 0x51FA},  // 出
    {0x8F80, 0x6E96},  // 準
    {0x8F91, 0x66F8},  // 書
    {0x9286, 0x4E2D},  // 中
    {0x93AF, 0x540C},  // 同
    {0x93C7, 0x8AAD},  // 読
    {0x93FC, 0x5165},  // 入
    {0x9557, 0x6A19},  // 標
    {0x95B6, 0x6587},  // 文
    {0x95CF, 0x5909},  // 変
    {0x95FB, 0x65B9},  // 方
    {0x96BC, 0x540D},  // 名
    {0x96DA, 0x76EE},  // 目
    {0x97CD, 0x529B},  // 力
};
inline constexpr size_t TEXT_CHARACTER_COUNT = sizeof TEXT_CHARACTERS / sizeof TEXT_CHARACTERS[0];

// Whether `text` is all ASCII, and so the same bytes in every set the
// console may use.
bool is_ascii_text(std::string_view text);

// Appends `text` (Shift_JIS) in UTF-8 to out[*used] on, within `capacity`
// bytes in all, and advances `*used`. ASCII bytes are copied. Returns false,
// with `*used` unchanged, when a character is not in TEXT_CHARACTERS, the
// text ends inside a character, or the room runs out.
bool append_utf8_from_shift_jis(std::string_view text, char* out, size_t capacity, size_t* used);

}  // namespace tavro
