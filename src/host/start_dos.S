# The start of TAVRO.COM. DOS loads it at offset 100h of one segment with
# CS = DS = ES = SS and jumps here; the linker script puts this code first.
# The compiler's code uses 32-bit registers and addresses within that
# segment, so the upper halves of ESP must be zero, and it expects .bss to
# be zero, which DOS does not do.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        cld
        # DOS gives a .COM the largest free block, which may be smaller than
        # the segment the stack is put at the top of: then end at once.
        movw %cs, %ax
        movw 2, %bx             # the first segment past the block (PSP:0002)
        subw %ax, %bx
        cmpw $0x1000, %bx
        jb exit
        movl $__stack_top, %esp
        movw $__bss_start, %di
        movw $__bss_end, %cx
        subw %di, %cx
        xorb %al, %al
        rep stosb
        calll tavro_dos_main
exit:
        movw $0x4C00, %ax       # exit, status 0
        int $0x21

# INT 23h (Ctrl-C, Ctrl-Break), set by the host. DOS calls it during one of
# the program's own DOS calls, on the program's stack, which stays within
# the segment; it never returns.
        .globl tavro_dos_break
tavro_dos_break:
        cld
        pushw %cs
        popw %ds
        pushw %cs
        popw %es
        movzwl %sp, %esp
        calll tavro_dos_interrupted
