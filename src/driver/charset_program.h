// tavro-charset: labels the messages of a mailbox on standard input with a
// character set and writes the mailbox to standard output.
#pragma once

namespace tavro {

// The whole program: at most one argument, the charset name. Returns the
// exit status: 0 when the whole mailbox was written, 1 after an error
// message on standard error.
int run_charset_program(int argc, char** argv);

}  // namespace tavro
