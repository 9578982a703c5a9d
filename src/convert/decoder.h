// The first pass: the folder file's signature test, and its body decoded into
// work-file text.
#pragma once

#include "convert/stream.h"

namespace tavro {

enum class signature_result { matches, differs, read_failed };

// Reads the first four bytes one at a time and compares them with
// FOLDER_SIGNATURE, stopping at the first mismatch; the end of the file
// counts as a mismatch.
signature_result check_signature(input_stream& folder);

// Decodes the folder, positioned right after its signature, into `work`:
// the folder header is skipped, every record header becomes a separator
// line (SEPARATOR_MARK, SEPARATOR_TEXT, CR LF), every NUL that ends a line
// becomes CR LF, and all other bytes are copied unchanged. Flushes `work`
// at the end; the caller still closes both files. `records`, when given,
// receives the number of separator lines written.
pass_result decode_folder_body(input_stream& folder, output_stream& work,
                               uint64_t* records = nullptr);

}  // namespace tavro
