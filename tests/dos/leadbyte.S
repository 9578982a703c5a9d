# LEADBYTE.COM: makes DOSBox a Japanese DOS for the tests. DOSBox reports an
# empty lead-byte table; this resident program answers INT 21h AX=6300h with
# the Shift_JIS table (81h-9Fh, E0h-FCh) and passes every other call on.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        jmp install

old_handler:
        .long 0
table:
        .byte 0x81, 0x9F, 0xE0, 0xFC, 0x00, 0x00

handler:
        cmpw $0x6300, %ax
        jne 1f
        pushw %cs
        popw %ds
        movw $table, %si
        xorb %al, %al
        clc
        lret $2                 # keeps the flags set here, not the caller's
1:      ljmp *%cs:old_handler

# Everything from here on is given back when the program stays resident.
install:
        movw $0x3521, %ax       # get the INT 21h vector into ES:BX
        int $0x21
        movw %bx, old_handler
        movw %es, old_handler + 2
        movw $0x2521, %ax       # set it to DS:DX
        movw $handler, %dx
        int $0x21
        movw $install + 15, %dx # paragraphs to keep, from the segment start
        shrw $4, %dx
        movw $0x3100, %ax       # stay resident, status 0
        int $0x21
