// tavro-charset: labels the messages of a mailbox with a character set.
#include "driver/charset_program.h"

int main(int argc, char** argv) { return tavro::run_charset_program(argc, argv); }
