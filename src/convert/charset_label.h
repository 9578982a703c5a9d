// Labelling a mailbox's messages with a character set: readers that cannot
// be told the set of text without a label (Shift_JIS header text above all)
// then show it. A pass over the streams, in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/stream.h"

namespace tavro {

// The set a label names unless the caller names another.
constexpr std::string_view DEFAULT_CHARSET = "Shift_JIS";
// The longest set name a label takes (MIME's registered names are shorter).
constexpr size_t CHARSET_NAME_MAX = 40;

// Whether `name` may stand in a label: 1 to CHARSET_NAME_MAX bytes, each a
// printable ASCII character that MIME allows in a token (no space, no
// control byte, none of ()<>@,;:\"/[]?=).
bool is_charset_name(std::string_view name);

// How label_charset ended.
enum class label_result {
  done,
  not_a_mailbox,  // the input does not begin with a "From " line; nothing was written
  read_failed,
  write_failed,
};

// Whether `bytes`, the `size` bytes of an input from its offset `offset` on,
// agree with the beginning of a mailbox: false when one of them lies within
// the input's first QUOTE_PREFIX.size() bytes and differs from QUOTE_PREFIX's
// byte there. label_charset finds such an input not_a_mailbox, so an input
// that comes in pieces can be refused at its first bytes, before the rest
// is read. (An input shorter than QUOTE_PREFIX that agrees is no mailbox
// either, unless it is empty: that is left to label_charset.)
bool may_begin_mailbox(uint64_t offset, const unsigned char* bytes, size_t size);

// Copies the mailbox read from `mailbox` to `out` byte for byte, except that
// each message that needs a label gets added lines at the end of its header.
//
// The input is a mailbox: a "From " line (a line that begins with
// QUOTE_PREFIX) starts each message, and the first line is one; an empty
// input is an empty mailbox. Lines end in LF or CR LF, both taken as they
// come. A message's header is the run of lines after its "From " line that
// are header fields (a name of printable ASCII without ':', optional blanks,
// then ':') or continuation lines (a blank first, after a field). It ends
// at the first other line: an empty line (LF or CR LF alone), a text line,
// the next "From " line, or the end of the input. So a message whose first
// line is text, or a continuation line, has an empty header.
//
// A message needs a label when no field of its header is named
// Content-Type (in any letter case) and some byte after its "From " line,
// header or body, is above 0x7F. Then, where its header ends, come
// "MIME-Version: 1.0" (unless the header has a MIME-Version field),
// "Content-Type: text/plain; charset=" `charset`, and, when the header did
// not end at an empty line, an empty line, so that what follows stays the
// body. The added lines end like the line before them; a header that ends
// the input without a line end first gets one, of its "From " line's kind.
//
// `ahead` must read the same bytes as `mailbox`, from the same start: the
// pass reads it up to a message's end before it copies the message from
// `mailbox`. Neither is read twice. `charset` must pass
// is_charset_name. Stops at the first read error of either stream or the
// first write error; flushes `out` at the end unless a read failed. On
// not_a_mailbox nothing has been put into `out`.
label_result label_charset(input_stream& mailbox, input_stream& ahead, output_stream& out,
                           std::string_view charset);

}  // namespace tavro
