// tavro: converts mail folder files into Berkeley mbox files.
#include "driver/driver.h"

int main(int argc, char** argv) { return tavro::run_program(argc, argv); }
