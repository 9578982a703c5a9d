/* The few C library functions the compiler's code and the host call on DOS,
   where there is no C library, and the one the string views reach on a
   range error.
   Built without builtins so that the loops are not turned back into calls
   of these very functions. */
#include <stddef.h>

/* The string instructions take ESI, EDI and ECX (the addr32 prefix), as the
   compiler's own code addresses memory; DS and ES are both the program's
   one segment, and the direction flag is clear. One string instruction
   moves a whole run, where a loop would take several per byte. */
static void copy_forwards(void* to, const void* from, size_t size) {
  __asm__ volatile("addr32 rep movsb" : "+D"(to), "+S"(from), "+c"(size) : : "memory");
}

void* memcpy(void* restrict to, const void* restrict from, size_t size) {
  copy_forwards(to, from, size);
  return to;
}

void* memmove(void* to, const void* from, size_t size) {
  unsigned char* t = to;
  const unsigned char* f = from;
  /* Forwards byte by byte is right for a target below the source. */
  if (t <= f) {
    copy_forwards(to, from, size);
    return to;
  }
  while (size-- > 0) t[size] = f[size];
  return to;
}

void* memset(void* to, int byte, size_t size) {
  void* t = to;
  __asm__ volatile("addr32 rep stosb" : "+D"(t), "+c"(size) : "a"(byte) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t size) {
  const unsigned char* p = a;
  const unsigned char* q = b;
  for (; size > 0; --size, ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* bytes, int byte, size_t size) {
  if (size == 0) return NULL;
  const unsigned char* p = bytes;
  _Bool found;
  /* Stops past the first equal byte, or at the end with ZF clear. */
  __asm__ volatile("addr32 repne scasb"
                   : "=@ccz"(found), "+D"(p), "+c"(size)
                   : "a"(byte)
                   : "memory");
  return found ? (void*)(p - 1) : NULL;
}

size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

int strcmp(const char* a, const char* b) {
  const unsigned char* p = (const unsigned char*)a;
  const unsigned char* q = (const unsigned char*)b;
  for (; *p != '\0' && *p == *q; ++p, ++q) {
  }
  return *p < *q ? -1 : *p > *q;
}

/* std::__throw_out_of_range_fmt: the program never asks a string view for a
   position past its end; should it ever, it ends at once (status 0, as
   always). */
__attribute__((noreturn)) void tavro_out_of_range(const char* format, ...) __asm__(
    "_ZSt24__throw_out_of_range_fmtPKcz");
void tavro_out_of_range(const char* format, ...) {
  (void)format;
  for (;;) __asm__ volatile("movw $0x4C00, %%ax\n\tint $0x21" : : : "ax");
}
