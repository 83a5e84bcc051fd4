# Start-up of KOLMARO.COM and TEPSAL.COM. DOS loads a .COM at offset 0x100 of
# one segment with CS = DS = ES = SS, and jumps here. The code the compiler
# makes with -m16 is 32-bit code with size prefixes: it needs a 386, so the
# CPU is checked first with 8086 instructions only.
        .code16
        .section .text.start, "ax", @progbits
        .globl _start
_start:
        cld
        # An 8086 or 80186 keeps FLAGS bits 12-15 set whatever is written to
        # them; a 286 in real mode keeps them clear. A 386 lets them change.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0fff, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xf000, %ax
        cmp     $0xf000, %ax
        je      .Lold_cpu
        mov     %cx, %ax
        or      $0xf000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $0xf000, %ax
        jz      .Lold_cpu

        # DOS gives a .COM all the memory it has, which may be less than the
        # segment the link laid out (the PSP's word 2 is the first paragraph
        # past it).
        mov     0x0002, %ax
        mov     %cs, %bx
        sub     %bx, %ax
        cmp     $__stack_paragraphs, %ax
        jb      .Lno_memory

        # A 386: the stack through all of ESP, at the top of what the link laid out.
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp
        # .bss is not in the file: whatever was in memory there is cleared.
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        # The program's functions return with a 32-bit pop.
        calll   dos_start
        # dos_start ends the program; never here.
        jmp     .

.Lno_memory:
        mov     dos_memory_message, %si
        jmp     .Lsay
.Lold_cpu:
        mov     dos_cpu_message, %si
        # The program's message, a null-terminated text, then a line end.
.Lsay:
        mov     %si, %dx
        xor     %cx, %cx
1:      lodsb
        test    %al, %al
        jz      2f
        inc     %cx
        jmp     1b
2:      mov     $1, %bx
        mov     $0x40, %ah
        int     $0x21
        mov     $.Lcrlf, %dx
        mov     $2, %cx
        mov     $1, %bx
        mov     $0x40, %ah
        int     $0x21
        mov     $0x4c01, %ax
        int     $0x21

.Lcrlf: .ascii  "\r\n"

# Ctrl-C and Ctrl-Break (INT 23h). DOS calls this with its own DS, so our
# variables are reached through CS. With dos_break_ends set the program ends
# here with status 1 (DOS closes its files); else the break is noted for the
# program to act on, and DOS carries on with the call it was in.
        .globl dos_break_handler
dos_break_handler:
        cmpb    $0, %cs:dos_break_ends
        jne     1f
        movb    $1, %cs:dos_break_seen
        iret
1:      mov     $0x4c01, %ax
        int     $0x21

# A critical error (INT 24h: drive not ready, write-protected disk...). No
# question to the user: the error is noted, and the call fails where DOS
# allows that (3.1 and later, AH bit 3) or is ignored, which DOS 2 and 3.0
# know only; the program sees the note either way and reports the call as
# failed.
        .globl dos_critical_handler
dos_critical_handler:
        mov     %di, %cs:dos_critical_code
        movb    $1, %cs:dos_critical_seen
        mov     %cs:dos_critical_answer, %al
        cmp     $3, %al
        jne     1f
        test    $0x08, %ah
        jnz     1f
        xor     %al, %al
1:      iret
