# FILLMEM.COM: leaves only 32 KiB of conventional memory free, by staying
# resident in all of its own block but the last 32 KiB, so that the tests
# can run a program with less memory than it needs.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        movw 2, %dx             # the first segment past our block (PSP:0002)
        movw %cs, %ax
        subw %ax, %dx           # the block's size in paragraphs
        subw $0x0800, %dx       # less 32 KiB
        movw $0x3100, %ax       # stay resident, status 0
        int $0x21
