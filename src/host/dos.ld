/* Links TAVRO.COM: one segment from offset 100h (the program segment prefix
   comes before it), the start-up code first, the stack at the top. Fails
   when the program, its buffers and the stack do not fit. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

STACK_MIN = 8192;
__stack_top = 0xFFFC;
/* The command tail DOS leaves in the program segment prefix: its length,
   then its bytes, ended by CR. */
tavro_command_tail = 0x80;

SECTIONS {
  . = 0x100;
  .text : { *(.startup) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Nothing runs static constructors on DOS: there must be none. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    __bss_end = .;
  }
  /DISCARD/ : { *(.eh_frame .eh_frame.*) *(.note .note.*) *(.comment) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors do not run on DOS")
ASSERT(__bss_end + STACK_MIN <= __stack_top,
       "TAVRO.COM: the program, its buffers and an 8 KiB stack do not fit 64 KiB")
