# ONECOPY.COM NAME: a folder job with nothing to convert, in one pass, the
# yardstick bench/run holds TAVRO.COM against. Copies NAME.MBX to NAME,
# 14 KiB at a time as TAVRO.COM reads and writes, every byte through a
# register (lodsb, stosb) into a second buffer and back, as TAVRO.COM moves
# each byte twice (through the text between its passes). Stops at the
# first failing call, exit status 1.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        cld
        movw $0x81, %si         # the command tail, ended by CR
        movw $name, %di
1:      lodsb                   # blanks before the name
        cmpb $' ', %al
        je 1b
        cmpb $'\t', %al
        je 1b
2:      cmpb $' ', %al          # the name, up to a blank or the CR
        jbe 3f
        stosb
        lodsb
        jmp 2b
3:      movw %di, name_end

        movw $folder, %di
        movw $folder_suffix, %bx
        call make_name
        movw $mailbox, %di
        movw $mailbox_suffix, %bx
        call make_name

        movw $folder, %dx
        movw $mailbox, %bp
        call copy_file
        movw $0x4C00, %ax
        int $0x21

fail:   movw $0x4C01, %ax
        int $0x21

# Writes the name and then the NUL-ended suffix at BX to DI.
make_name:
        movw $name, %si
        movw name_end, %cx
        subw %si, %cx
        rep movsb
        movw %bx, %si
1:      lodsb
        stosb
        testb %al, %al
        jnz 1b
        ret

# Moves CX bytes from SI to DI, one at a time through AL.
move_bytes:
1:      lodsb
        stosb
        loop 1b
        ret

# Copies the file named at DX to a new file named at BP.
copy_file:
        movw $0x3D00, %ax       # open for reading
        int $0x21
        jc fail
        movw %ax, in_handle
        movb $0x3C, %ah         # create or truncate
        xorw %cx, %cx
        movw %bp, %dx
        int $0x21
        jc fail
        movw %ax, out_handle
1:      movb $0x3F, %ah         # read up to 14 KiB
        movw in_handle, %bx
        movw $0x3800, %cx
        movw $input, %dx
        int $0x21
        jc fail
        testw %ax, %ax
        jz 3f
        movw %ax, count
        movw %ax, %cx           # into the second buffer
        movw $input, %si
        movw $output, %di
        call move_bytes
        movw count, %cx         # and back
        movw $output, %si
        movw $input, %di
        call move_bytes
        movw count, %cx         # write what was read
        movb $0x40, %ah
        movw out_handle, %bx
        movw $input, %dx
        int $0x21
        jc fail
        jmp 1b
3:      movb $0x3E, %ah
        movw out_handle, %bx
        int $0x21
        jc fail
        movb $0x3E, %ah
        movw in_handle, %bx
        int $0x21
        jc fail
        ret

folder_suffix:  .asciz ".MBX"
mailbox_suffix: .asciz ""

        .bss
in_handle:      .skip 2
out_handle:     .skip 2
count:          .skip 2
name_end:       .skip 2
name:           .skip 128
folder:         .skip 136
mailbox:        .skip 136
input:          .skip 0x3800
output:         .skip 0x3800
