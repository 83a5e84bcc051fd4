; FAILREAD.COM, for .ci/dos: runs a program with its standard error in a
; file and a read of its standard input failing, so that what a program does
; on a failed read can be seen under DOSBox, where no device fails.
;   FAILREAD [W][R][F][P]N ERRFILE PROGRAM.COM [ARGUMENTS]
; Every read of handle 0 gets at most one byte, so that each byte of a
; redirected input is a read of its own; the Nth read fails with "Access
; denied" (N = 0: none does). With W, every write to handle 1 writes nothing,
; as DOS tells a full disk; with R every read, with F every write of a file
; the program opened itself (a handle past the five standard ones) fails;
; with P, every such write but the first does (a change that cannot be undone).
; The ERRORLEVEL is the program's.

        cpu     8086
        org     100h

STACK_SIZE      equ 256

start:
        cld
        mov     sp, stack_top
        ; Give back the memory past this program, for the one it runs.
        mov     ah, 4Ah
        mov     bx, (stack_top - $$ + 100h + 15) / 16
        int     21h
        jc      usage

        mov     si, 81h
        call    skip_blanks
.flag:
        lodsb
        mov     bx, full_output
        cmp     al, 'W'
        je      .set
        mov     bx, fail_file_reads
        cmp     al, 'R'
        je      .set
        mov     bx, fail_file_writes
        cmp     al, 'F'
        je      .set
        mov     bx, fail_later_writes
        cmp     al, 'P'
        jne     .count
.set:
        mov     byte [bx], 1
        jmp     .flag
.count:
        dec     si
        call    read_decimal
        mov     [fail_at], bx
        call    skip_blanks
        call    take_word
        jc      usage
        mov     [error_name], dx
        call    skip_blanks
        call    take_word
        jc      usage
        mov     [program_name], dx
        ; The rest of the line is the program's command tail.
        mov     di, child_tail + 1
        xor     cx, cx
.tail:
        lodsb
        stosb
        cmp     al, 13
        je      .tailed
        inc     cx
        jmp     .tail
.tailed:
        mov     [child_tail], cl

        ; Standard error into the file, for the program to inherit.
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, [error_name]
        int     21h
        jc      usage
        mov     bx, ax
        mov     cx, 2
        mov     ah, 46h
        int     21h
        jc      usage
        mov     ah, 3Eh
        int     21h

        mov     ax, 3521h
        int     21h
        mov     [old_21], bx
        mov     [old_21 + 2], es
        push    cs
        pop     es
        mov     ax, 2521h
        mov     dx, hook
        int     21h

        mov     [block_tail + 2], cs
        mov     [block_fcb1 + 2], cs
        mov     [block_fcb2 + 2], cs
        mov     [saved_sp], sp
        mov     ax, 4B00h
        mov     dx, [program_name]
        mov     bx, block
        int     21h
        ; DOS 2 keeps no register but CS and IP across EXEC.
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, ax
        mov     es, ax
        pushf
        push    ds
        lds     dx, [old_21]
        mov     ax, 2521h
        int     21h
        pop     ds
        popf
        jc      usage
        mov     ah, 4Dh
        int     21h
        mov     ah, 4Ch
        int     21h

usage:
        mov     ah, 40h
        mov     bx, 2
        mov     cx, usage_end - usage_text
        mov     dx, usage_text
        int     21h
        mov     ax, 4C02h
        int     21h

skip_blanks:
        cmp     byte [si], ' '
        je      .skip
        cmp     byte [si], 9
        jne     .done
.skip:
        inc     si
        jmp     skip_blanks
.done:
        ret

; The word at SI, null-terminated in place; DX its start. CF: no word.
take_word:
        mov     dx, si
.next:
        lodsb
        cmp     al, ' '
        je      .end
        cmp     al, 9
        je      .end
        cmp     al, 13
        je      .last
        jmp     .next
.last:
        dec     si
        mov     byte [si], 0
        cmp     si, dx
        je      .none
        ; The tail's carriage return is gone: put it back past the word.
        mov     byte [si + 1], 13
        inc     si
        clc
        ret
.end:
        mov     byte [si - 1], 0
        cmp     si, dx
        clc
        ret
.none:
        stc
        ret

; INT 21h while the program runs: reads of handle 0 one byte at a time, and
; the chosen one failed.
hook:
        cmp     ah, 40h
        jne     .read
        cmp     bx, 5
        jb      .output
        cmp     byte [cs:fail_file_writes], 0
        jne     .failed
        cmp     byte [cs:fail_later_writes], 0
        je      .chain
        cmp     byte [cs:file_written], 0
        jne     .failed
        mov     byte [cs:file_written], 1
        jmp     .chain
.output:
        cmp     bx, 1
        jne     .chain
        cmp     byte [cs:full_output], 0
        jne     .full
.read:
        cmp     ah, 3Fh
        jne     .chain
        cmp     bx, 5
        jb      .standard
        cmp     byte [cs:fail_file_reads], 0
        jne     .failed
        jmp     .chain
.standard:
        test    bx, bx
        jnz     .chain
        inc     word [cs:reads]
        push    ax
        mov     ax, [cs:reads]
        cmp     ax, [cs:fail_at]
        pop     ax
        je      .fail
        jcxz    .chain
        mov     cx, 1
.chain:
        jmp     far [cs:old_21]
.fail:
.failed:
        push    bp
        mov     bp, sp
        or      word [bp + 6], 1
        pop     bp
        mov     ax, 5
        iret
.full:
        push    bp
        mov     bp, sp
        and     word [bp + 6], 0FFFEh
        pop     bp
        xor     ax, ax
        iret

%include "decimal.inc"

usage_text:     db      'usage: FAILREAD N ERRFILE PROGRAM.COM [ARGUMENTS]', 13, 10
usage_end:
reads:          dw      0
fail_at:        dw      0
full_output:    db      0
fail_file_reads: db     0
fail_file_writes: db    0
fail_later_writes: db   0
file_written:   db      0
error_name:     dw      0
program_name:   dw      0
saved_sp:       dw      0
old_21:         dd      0
block:          dw      0
block_tail:     dw      child_tail, 0
block_fcb1:     dw      5Ch, 0
block_fcb2:     dw      6Ch, 0
child_tail:     times 130 db 0
                times STACK_SIZE db 0
stack_top:
