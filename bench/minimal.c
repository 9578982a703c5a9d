/* The start-up yardstick: a C program that prints one line, as a run of
 * tavro without arguments prints its banner. */
#include <unistd.h>

int main(void) {
  static const char line[] = "minimal\n";
  return write(1, line, sizeof line - 1) == (long)(sizeof line - 1) ? 0 : 1;
}
