; TEPSAL.COM for every PC from the 8088 on, under DOS 2.0 or later: the same
; command line, texts, bytes and ERRORLEVELs as the clang edition, in 8086
; code only. The texts come from the message sources of every build
; (tepsal_texts.inc, made by tepsal_texts.cpp).
;   nasm -f bin -I<dir of tepsal_texts.inc>/ -o TEPSAL.COM tepsal.asm
        cpu     8086
        bits    16
        org     100h

ENC_BLOCK       equ 4608                ; bytes read at a time: 96 whole lines
ENC_ROOM        equ ENC_BLOCK / 3 * 4 + ENC_BLOCK / 48 * 2 + 16
DEC_BLOCK       equ 6144                ; text read at a time
DEC_ROOM        equ DEC_BLOCK / 4 * 3 + 8
NAME_SIZE       equ 256                 ; full names: drive, 64 of folder, 126 of name
MSG_SIZE        equ 768
STACK_SIZE      equ 768
NEEDED_PARAGRAPHS equ (memory_end - start + 100h + 15) / 16
MEMORY_LIMIT    equ 24576               ; all of it, the PSP included
TEXT_RECORD     equ 128                 ; a DOS text ends in Ctrl-Z unless a multiple of it
CTRL_Z          equ 1Ah
DISK_FULL       equ 39                  ; DOS tells a full disk by a short write
NOT_FOUND       equ 2
PATH_NOT_FOUND  equ 3
INVALID_HANDLE  equ 6

; Decoder phases.
BODY            equ 0
SEEK            equ 1                   ; the body ended: looking for the checksum group
CHECKSUM        equ 2
DONE            equ 3

start:
        cld
        ; DOS gives a .COM all the memory there is, which may be less than
        ; it needs (the PSP's word 2 is the first paragraph past it).
        mov     ax, [2]
        mov     bx, cs
        sub     ax, bx
        cmp     ax, NEEDED_PARAGRAPHS
        jae     .enough
        mov     dx, msg_needs_memory
        mov     si, dx
        xor     cx, cx
.count: lodsb
        test    al, al
        jz      .say
        inc     cx
        jmp     .count
.say:   mov     bx, 1
        mov     ah, 40h
        int     21h
        mov     dx, crlf
        mov     cx, 2
        mov     bx, 1
        mov     ah, 40h
        int     21h
        mov     ax, 4C01h
        int     21h
.enough:
        mov     sp, stack_top
        ; Nothing past the file is cleared on a real PC.
        mov     di, bss_start
        mov     cx, bss_end - bss_start
        xor     al, al
        rep stosb
        call    main
        ; AL: the ERRORLEVEL.
finish:
        cmp     byte [stdout_failed], 0
        je      .out
        ; The messages could not be written, so nothing told the user what
        ; happened: no success.
        mov     si, msg_stdout_error
        mov     ax, 2
        call    say_to
        mov     al, 1
.out:   mov     ah, 4Ch
        int     21h

; ---- DOS calls ---------------------------------------------------------

; INT 21h with the registers as given; CF set and AX the DOS error code when
; DOS failed the call or a critical error was noted during it (which DOS 2
; can only ignore, so the call looks successful).
dos:
        mov     byte [crit_seen], 0
        int     21h
        jc      .failed
        test    byte [crit_seen], 0FFh  ; clears CF
        jnz     .critical
        ret
.failed:
        test    byte [crit_seen], 0FFh
        jnz     .critical
        stc
        ret
.critical:
        mov     al, [crit_code]
        add     al, 19
        xor     ah, ah
        stc
        ret

; Ctrl-C (INT 23h) is only noted, so that the conversion stops and closes its
; files. DOS calls both handlers with its own DS.
break_handler:
        mov     byte [cs:break_seen], 1
        iret

; A critical error (INT 24h): no question to the user. The call fails where
; DOS allows that (3.1 on, AH bit 3), else it is ignored; the note fails it.
critical_handler:
        mov     [cs:crit_code], di
        mov     byte [cs:crit_seen], 1
        mov     al, [cs:crit_answer]
        cmp     al, 3
        jne     .answer
        test    ah, 08h
        jnz     .answer
        xor     al, al
.answer:
        iret

; BX: handle. AX: the device word (bit 7 for a device); CF on failure.
device_info:
        mov     ax, 4400h
        call    dos
        jc      .done
        mov     ax, dx
.done:  ret

; True (CF) when Ctrl-C was pressed; with the console as standard input DOS
; is asked to look now (0Bh), as it does at console input and output.
break_requested:
        mov     bx, 0
        call    device_info
        jc      .seen
        and     al, 81h
        cmp     al, 81h
        jne     .seen
        mov     ah, 0Bh
        call    dos
.seen:  cmp     byte [break_seen], 1    ; CF when below 1: clear it then
        cmc
        ret

; BX handle, DX buffer, CX count: all of it written, or CF with AX the
; reason (a short write: the disk is full). A write of nothing would cut the
; file there, so none is made.
write_all:
        jcxz    .done
        push    cx
        mov     ah, 40h
        call    dos
        pop     cx
        jc      .fail
        cmp     ax, cx
        je      .done
        mov     ax, DISK_FULL
        stc
.fail:  ret
.done:  clc
        ret

; Fills BX = buffer with up to CX bytes of the input; AX the count, CF with
; AX the reason on failure. Once the input ends it is not read again; at the
; console Ctrl-Z ends it, as it ends COPY CON.
fill:
        mov     [fill_at], bx
        mov     [fill_left], cx
        xor     ax, ax
        mov     [fill_got], ax
.more:  cmp     byte [in_ended], 0
        jne     .done
        mov     cx, [fill_left]
        jcxz    .done
        mov     dx, [fill_at]
        mov     bx, [in_handle]
        mov     ah, 3Fh
        call    dos
        jc      .fail
        test    ax, ax
        jz      .ended
        cmp     byte [in_console], 0
        je      .take
        mov     di, [fill_at]
        mov     cx, ax
        mov     dx, ax
        mov     al, CTRL_Z
        repne scasb
        mov     ax, dx
        jne     .take
        ; Up to the Ctrl-Z, and no more reads.
        sub     ax, cx
        dec     ax
        mov     byte [in_ended], 1
.take:  add     [fill_at], ax
        add     [fill_got], ax
        sub     [fill_left], ax
        jmp     .more
.ended: mov     byte [in_ended], 1
.done:  mov     ax, [fill_got]
        clc
.fail:  ret

; ---- Messages --------------------------------------------------------------

; Writes the format at SI to handle AX, "%s" taking the next pointer at BX,
; "%lX" the next double word there (in hexadecimal, no leading zeros), and
; each line end as CR LF. A failure on standard output is noted for the end.
say_to:
        push    ax
        mov     di, msg_buffer
.next:  lodsb
        test    al, al
        jz      .write
        cmp     al, 10
        jne     .not_line_end
        mov     ax, 0A0Dh
        stosw
        jmp     .next
.not_line_end:
        cmp     al, '%'
        jne     .put
        lodsb
        cmp     al, 's'
        je      .string
        lodsb                           ; "%lX"
        mov     ax, [bx]
        mov     dx, [bx + 2]
        add     bx, 4
        push    si
        call    put_hex
        pop     si
        jmp     .next
.string:
        push    si
        mov     si, [bx]
        add     bx, 2
        ; A name is at most the command tail: never past the buffer.
.copy:  lodsb
        test    al, al
        jz      .copied
        stosb
        jmp     .copy
.copied:
        pop     si
        jmp     .next
.put:   stosb
        jmp     .next
.write: pop     bx
        mov     dx, msg_buffer
        mov     cx, di
        sub     cx, dx
        push    bx
        call    write_all
        pop     bx
        jnc     .done
        cmp     bx, 1
        jne     .done
        mov     byte [stdout_failed], 1
.done:  ret

; DX:AX in upper-case hexadecimal without leading zeros, at DI.
put_hex:
        mov     si, hex_digits + 8
.digit: mov     cl, al
        and     cl, 0Fh
        add     cl, '0'
        cmp     cl, '9'
        jbe     .keep
        add     cl, 'A' - '9' - 1
.keep:  dec     si
        mov     [si], cl
        mov     cx, 4
.shift: shr     dx, 1
        rcr     ax, 1
        loop    .shift
        mov     cx, ax
        or      cx, dx
        jnz     .digit
.copy:  cmp     si, hex_digits + 8
        je      .done
        movsb
        jmp     .copy
.done:  ret

; Prints the format at SI where messages go, arguments at BX.
report:
        mov     ax, [report_handle]
        jmp     say_to

; AX: a DOS error code. SI: its text.
reason_text:
        mov     si, reasons
        mov     bl, al
.entry: lodsb
        test    al, al
        jz      .unknown
        cmp     al, bl
        je      .found
.skip:  lodsb
        test    al, al
        jnz     .skip
        jmp     .entry
.found: ret
.unknown:
        mov     si, unknown_error
        ret

; "cannot open X" or "cannot create X" where messages go, then the line
; with DOS's reason on handle 2. SI: the message, DI: the reason format, DX:
; the name, AX: the DOS code. AL: 1.
refuse_file:
        mov     [reason_code], ax
        mov     [args], dx
        mov     [args + 4], dx
        push    di
        mov     bx, args
        call    report
        mov     ax, [reason_code]
        call    reason_text
        mov     [args + 6], si
        pop     si
        mov     bx, args + 4
        mov     ax, 2
        call    say_to
        mov     al, 1
        ret

; "tepsal: MESSAGE" and the usage line where messages go. SI: the message.
usage:
        mov     [args], si
        mov     si, msg_usage_error
        mov     bx, args
        call    report
        mov     si, msg_usage
        call    report
        mov     al, 1
        ret

; ---- The command line ------------------------------------------------------

; CF when the names at SI and DI differ.
compare:
.next:  mov     al, [si]
        cmp     al, [di]
        jne     .differ
        inc     si
        inc     di
        test    al, al
        jnz     .next
        clc
        ret
.differ:
        stc
        ret

; Splits the command tail into words at blanks and tabs, as DOS programs
; have them; [argc] words, their pointers at [argv].
split_tail:
        mov     si, 81h
        mov     di, tail
        mov     cl, [80h]
        xor     ch, ch
        cmp     cx, 126
        jbe     .copy
        mov     cx, 126
.copy:  rep movsb
        xor     al, al
        stosb
        mov     si, tail
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, 9
        je      .skip
        cmp     al, 13
        je      .end
        test    al, al
        jz      .end
        mov     bx, [argc]
        cmp     bx, 4
        jae     .counted
        shl     bx, 1
        lea     dx, [si - 1]
        mov     [argv + bx], dx
.counted:
        inc     word [argc]
.word:  lodsb
        cmp     al, ' '
        je      .cut
        cmp     al, 9
        je      .cut
        cmp     al, 13
        je      .last
        test    al, al
        jnz     .word
        ret
.cut:   mov     byte [si - 1], 0
        jmp     .skip
.last:  mov     byte [si - 1], 0
.end:   ret

; CF when the name at SI holds ? or *: DOS names cannot, and DOS would take
; the name as a pattern and open whatever matched it.
wildcard:
.next:  lodsb
        test    al, al
        jz      .none
        cmp     al, '?'
        je      .found
        cmp     al, '*'
        jne     .next
.found: stc
        ret
.none:  clc
        ret

; CF when the name at SI is "-", standard input or output.
is_dash:
        cmp     word [si], '-'          ; "-" and its zero
        je      .yes
        clc
        ret
.yes:   stc
        ret

main:
        mov     ah, 30h
        int     21h
        ; Before DOS 3.1 a critical error can only be ignored (the note then
        ; fails the call); from 3.1 on the call itself can fail.
        xchg    al, ah
        mov     [dos_version], ax
        cmp     ax, 030Ah
        jb      .old_dos
        mov     byte [crit_answer], 3
.old_dos:
        ; DOS puts both vectors back from the PSP when the program ends.
        mov     dx, break_handler
        mov     ax, 2523h
        int     21h
        mov     dx, critical_handler
        mov     ax, 2524h
        int     21h
        mov     word [report_handle], 1
        ; A closed standard stream gets NUL, so that no file of ours takes its
        ; number and a message or the data lands in it.
        xor     bx, bx
.stream:
        push    bx
        call    device_info
        pop     bx
        jnc     .open
        cmp     ax, INVALID_HANDLE
        jne     .open
        mov     byte [closed + bx], 1
        push    bx
        mov     dx, nul_name
        mov     ax, 3D02h
        call    dos
        pop     bx
        jc      .no_nul
        cmp     ax, bx
        je      .open
        mov     ax, INVALID_HANDLE
.no_nul:
        mov     dx, nul_name
        mov     si, msg_cannot_open
        mov     di, msg_cannot_open_reason
        jmp     refuse_file
.open:  inc     bx
        cmp     bx, 3
        jb      .stream
        cmp     byte [closed + 1], 0
        je      .parse
        mov     word [report_handle], 2
.parse:
        call    split_tail
        cmp     word [argc], 1
        jne     .convert
        mov     si, [argv]
        mov     di, opt_help
        call    compare
        jnc     .help
        mov     si, [argv]
        mov     di, opt_dos_help
        call    compare
        jnc     .help
        mov     si, [argv]
        mov     di, opt_version
        call    compare
        jc      .convert
        mov     si, msg_version
        mov     ax, 1
        call    say_to
        xor     al, al
        ret
.help:  mov     si, msg_usage
        mov     ax, 1
        call    say_to
        mov     si, msg_help
        mov     ax, 1
        call    say_to
        mov     si, msg_help_dos
        mov     ax, 1
        call    say_to
        xor     al, al
        ret
.convert:
        cmp     word [argc], 3
        je      .three
        mov     si, msg_wrong_count
        jmp     usage
.three:
        ; With standard output as the output, messages go to handle 2.
        mov     si, [argv + 4]
        call    is_dash
        jnc     .mode
        mov     word [report_handle], 2
        mov     byte [out_dash], 1
.mode:  mov     si, [argv]
        mov     di, opt_encode
        call    compare
        jnc     .encode
        mov     si, [argv]
        mov     di, opt_decode
        call    compare
        jnc     .files
        mov     si, msg_no_mode
        jmp     usage
.encode:
        mov     byte [encoding], 1
.files: call    open_files
        jc      .end
        cmp     byte [encoding], 0
        je      .decode
        call    encode
        jmp     .close_input
.decode:
        call    decode
.close_input:
        push    ax
        mov     bx, [in_handle]
        mov     ah, 3Eh
        call    dos
        pop     ax
.end:   ret

; Opens the input and creates the output, or refuses with AL 1 and CF. The
; input is opened first, and everything told about it before the output is
; created or emptied: a refusal leaves no file behind or damaged.
open_files:
        mov     si, [argv + 2]
        mov     [in_name], si
        call    is_dash
        jnc     .named_input
        mov     bx, 0
        mov     ax, INVALID_HANDLE
        cmp     byte [closed], 0
        jne     .cannot_open
        mov     ah, 45h
        call    dos
        jc      .cannot_open
        mov     [in_handle], ax
        jmp     .input_open
.named_input:
        call    wildcard
        mov     ax, NOT_FOUND
        jc      .cannot_open
        mov     dx, [in_name]
        mov     ax, 3D00h
        call    dos
        jc      .cannot_open
        mov     [in_handle], ax
        mov     bx, ax
        call    device_info
        jc      .input_open
        test    al, 80h
        jnz     .input_open
        ; A file: its full name, so that another spelling of it is known.
        mov     si, [in_name]
        mov     di, in_full
        call    full_name
        jc      .input_open
        mov     byte [in_full_known], 1
.input_open:
        mov     bx, [in_handle]
        call    device_info
        jc      .output
        and     al, 81h
        cmp     al, 81h
        jne     .output
        mov     byte [in_console], 1
.output:
        mov     si, [argv + 4]
        mov     [out_name], si
        cmp     byte [out_dash], 0
        je      .named_output
        mov     bx, 1
        mov     ax, INVALID_HANDLE
        cmp     byte [closed + 1], 0
        jne     .cannot_create
        ; Standard output redirected to the input's file.
        cmp     byte [in_full_known], 0
        je      .two_handles
        mov     si, [in_name]
        call    handle_is_file
        jc      .same
        jmp     .dup_output
.two_handles:
        mov     ax, [in_handle]
        mov     [probe_reader], ax
        mov     word [probe_writer], 1
        mov     word [probe_name], dash_name
        mov     byte [probe_after], 1
        call    change_shows
        jc      .same
.dup_output:
        mov     bx, 1
        mov     ah, 45h
        call    dos
        jc      .cannot_create
        mov     [out_handle], ax
        jmp     .created
.named_output:
        cmp     byte [in_full_known], 0
        jne     .by_name
        ; A redirected input: no name to compare.
        mov     bx, [in_handle]
        mov     si, [out_name]
        call    handle_is_file
        jc      .same
        jmp     .not_same
.by_name:
        mov     si, [out_name]
        mov     di, out_full
        call    full_name
        jc      .not_same
        mov     si, in_full
        mov     di, out_full
        call    compare
        jc      .not_same
.same:  mov     ax, [in_name]
        mov     [args], ax
        mov     ax, [out_name]
        mov     [args + 2], ax
        mov     si, msg_same_file
        mov     bx, args
        call    report
        jmp     .refused
.not_same:
        mov     si, [out_name]
        call    wildcard
        mov     ax, PATH_NOT_FOUND
        jc      .cannot_create
        mov     dx, [out_name]
        xor     cx, cx
        mov     ah, 3Ch
        call    dos
        jc      .cannot_create
        mov     [out_handle], ax
        mov     byte [out_owned], 1
.created:
        mov     bx, [out_handle]
        call    device_info
        jc      .done
        test    al, 80h
        jz      .done
        mov     byte [out_device], 1
.done:  clc
        ret
.cannot_open:
        mov     dx, [in_name]
        mov     si, msg_cannot_open
        mov     di, msg_cannot_open_reason
        call    refuse_file
        stc
        ret
.cannot_create:
        push    ax
        mov     bx, [in_handle]
        mov     ah, 3Eh
        call    dos
        pop     ax
        mov     dx, [out_name]
        mov     si, msg_cannot_create
        mov     di, msg_cannot_create_reason
        call    refuse_file
        stc
        ret
.refused:
        mov     bx, [in_handle]
        mov     ah, 3Eh
        call    dos
        mov     al, 1
        stc
        ret

; ---- One file through two handles ------------------------------------------

; DOS gives a redirected handle no name, and files alike in drive, length and
; time may still be two (COPY keeps the time). The one sure sign is a change:
; the first byte written inverted through the writer shows through the reader
; only if both are one file. It is put back at once, and the file keeps its
; time unless more is to be written through the writer (it is not refused).
; Asked before anything moved the reader: DOSBox's folder drives keep what a
; handle has read. An empty file, or a writer that cannot read its own byte,
; is not tried. [probe_reader], [probe_writer], [probe_after]: CF when one.
change_shows:
        mov     byte [probe_shows], 0
        mov     bx, [probe_reader]
        call    file_facts
        jc      .not
        mov     [probe_drive], al
        mov     [probe_time], cx
        mov     [probe_date], dx
        mov     bx, [probe_writer]
        call    file_facts
        jc      .not
        cmp     al, [probe_drive]
        jne     .not
        cmp     cx, [probe_time]
        jne     .not
        cmp     dx, [probe_date]
        jne     .not
        mov     bx, [probe_writer]
        call    byte_at
        jc      .not
        mov     [probe_before], al
        not     al
        mov     [probe_inverted], al
        mov     bx, [probe_writer]
        call    put_byte_at
        jc      .put_back
        mov     bx, [probe_reader]
        call    byte_at
        jc      .put_back
        cmp     al, [probe_inverted]
        jne     .put_back
        mov     byte [probe_shows], 1
.put_back:
        mov     al, [probe_before]
        mov     bx, [probe_writer]
        call    put_byte_at
        jnc     .put
        ; It matters only where the file did change.
        mov     ax, [probe_error]
        mov     [probe_failure], ax
        mov     bx, [probe_writer]
        call    byte_at
        jc      .lost
        cmp     al, [probe_before]
        jne     .lost
.put:   cmp     byte [probe_shows], 0
        je      .time
        ; The reader reads it again: DOSBox's image driver writes back the
        ; sector a handle holds when it is closed, inverted byte and all.
        mov     bx, [probe_reader]
        call    byte_at
        jmp     .set_time
.time:  cmp     byte [probe_after], 0
        jne     .not
.set_time:
        mov     bx, [probe_writer]
        mov     cx, [probe_time]
        mov     dx, [probe_date]
        mov     ax, 5701h
        call    dos
        cmp     byte [probe_shows], 1   ; CF when 0
        cmc
        ret
.not:   clc
        ret
        ; On handle 2, which is never the data: where messages go may not be
        ; settled yet, and standard output may be this very file.
.lost:  mov     dx, [probe_name]
        mov     [args], dx
        mov     ax, [probe_failure]
        call    reason_text
        mov     [args + 2], si
        mov     si, msg_cannot_write
        mov     bx, args
        mov     ax, 2
        call    say_to
        mov     al, 1
        jmp     finish

; CF when the name at SI surely names the file open as handle BX.
handle_is_file:
        mov     [probe_reader], bx
        mov     byte [probe_after], 0
        mov     [probe_name], si
        push    si
        call    file_facts
        pop     dx
        jc      .not
        mov     ax, 3D02h
        call    dos
        jc      .not
        mov     [probe_writer], ax
        call    change_shows
        pushf
        mov     bx, [probe_writer]
        mov     ah, 3Eh
        call    dos
        popf
        ret
.not:   clc
        ret

; Handle BX: AL its drive, CX and DX its time and date; CF for a device or
; a handle that cannot be asked.
file_facts:
        push    bx
        call    device_info
        pop     bx
        jc      .fail
        test    al, 80h
        jnz     .fail
        and     al, 3Fh
        push    ax
        mov     ax, 5700h
        call    dos
        pop     ax
        ret
.fail:  stc
        ret

; The byte at offset 0 of handle BX in AL, its offset put back after; CF if
; it could not be had.
byte_at:
        mov     byte [probe_write], 0
        jmp     probe_byte

; Writes AL at offset 0 of handle BX and onto the disk, where another handle
; of the file reads it; its offset put back after. CF on failure.
put_byte_at:
        mov     byte [probe_write], 1
        mov     [probe_cell], al
probe_byte:
        mov     [probe_handle], bx
        mov     byte [probe_ok], 0
        mov     ax, 4201h
        xor     cx, cx
        xor     dx, dx
        call    dos
        jc      .failed
        mov     [probe_here], ax
        mov     [probe_here + 2], dx
        mov     bx, [probe_handle]
        mov     ax, 4200h
        xor     cx, cx
        xor     dx, dx
        call    dos
        jc      .error
        mov     bx, [probe_handle]
        mov     cx, 1
        mov     dx, probe_cell
        mov     ah, 3Fh
        add     ah, [probe_write]       ; 40h to write
        call    dos
        jc      .error
        cmp     ax, 1
        mov     ax, DISK_FULL           ; nothing written without a reason
        jne     .error
        cmp     byte [probe_write], 0
        je      .done
        call    commit
        jc      .error
.done:  mov     byte [probe_ok], 1
        jmp     .back
.error: mov     [probe_error], ax
.back:  mov     bx, [probe_handle]
        mov     ax, 4200h
        mov     dx, [probe_here]
        mov     cx, [probe_here + 2]
        call    dos
        jc      .failed
        cmp     byte [probe_ok], 1
        jne     .fail
        mov     al, [probe_cell]
        clc
        ret
.failed:
        mov     [probe_error], ax
.fail:  stc
        ret

; Brings what was written to handle [probe_handle] onto the disk: 68h from
; DOS 3.30 on; before it, closing a second handle does the same.
commit:
        mov     bx, [probe_handle]
        cmp     word [dos_version], 031Eh
        jb      .duplicate
        mov     ah, 68h
        jmp     dos
.duplicate:
        mov     ah, 45h
        call    dos
        jc      .done
        mov     bx, ax
        mov     ah, 3Eh
        call    dos
.done:  ret

; ---- Full names --------------------------------------------------------

; The name at SI as a full name at DI (drive, path from the root, upper case,
; 8.3), "." and ".." taken as DOS takes them; CF if it cannot be had.
full_name:
        mov     [name_start], di
        mov     al, [si]
        test    al, al
        jz      .current
        cmp     byte [si + 1], ':'
        jne     .current
        call    upper
        sub     al, 'A'
        add     si, 2
        jmp     .drive
.current:
        mov     ah, 19h
        call    dos
.drive: cmp     al, 26
        jae     .fail
        push    ax
        add     al, 'A'
        mov     ah, ':'
        stosw
        pop     ax
        mov     bl, [si]
        call    is_separator
        je      .path
        push    si
        mov     dl, al
        inc     dl
        mov     si, current_dir
        mov     ah, 47h
        call    dos
        jc      .fail_pop
        mov     si, current_dir
        call    add_path
        pop     si
        jc      .fail
.path:  call    add_path
        jc      .fail
        xor     al, al
        stosb
        clc
        ret
.fail_pop:
        pop     si
.fail:  stc
        ret

; ZF when BL is \ or /.
is_separator:
        cmp     bl, '\'
        je      .done
        cmp     bl, '/'
.done:  ret

upper:
        cmp     al, 'a'
        jb      .done
        cmp     al, 'z'
        ja      .done
        sub     al, 'a' - 'A'
.done:  ret

; Adds the components of the path at SI to the full name that ends at DI.
add_path:
.skip:  mov     bl, [si]
        call    is_separator
        jne     .component
        inc     si
        jmp     .skip
.component:
        test    bl, bl
        jz      .done
        ; Its length, to the next separator or the end.
        xor     cx, cx
        mov     bx, si
.length:
        mov     al, [bx]
        test    al, al
        jz      .measured
        push    bx
        mov     bl, al
        call    is_separator
        pop     bx
        je      .measured
        inc     bx
        inc     cx
        jmp     .length
.measured:
        cmp     cx, 1
        jne     .two
        cmp     byte [si], '.'
        je      .next
.two:   cmp     cx, 2
        jne     .append
        cmp     word [si], '..'
        jne     .append
        ; Back to the folder above, never past the drive.
.up:    mov     ax, di
        sub     ax, [name_start]
        cmp     ax, 2
        jbe     .next
        dec     di
        cmp     byte [di], '\'
        jne     .up
        jmp     .next
.append:
        call    append_component
        jc      .fail
.next:  add     si, cx
        jmp     .skip
.done:  clc
        ret
.fail:  stc
        ret

; Appends the CX characters at SI to DI as DOS stores them: a backslash, then
; upper case, the name cut to 8 characters and the extension to 3.
append_component:
        push    si
        push    cx
        mov     bx, [name_start]
        add     bx, NAME_SIZE - 2
        cmp     di, bx
        jae     .fail
        mov     al, '\'
        stosb
        xor     dx, dx                  ; DL kept of the name, DH of the extension
        xor     ah, ah                  ; in the extension
.char:  lodsb
        cmp     al, '.'
        jne     .counted
        test    ah, ah
        jnz     .counted
        mov     ah, 1
        jmp     .store
.counted:
        test    ah, ah
        jnz     .extension
        inc     dl
        cmp     dl, 8
        ja      .skip
        jmp     .store
.extension:
        inc     dh
        cmp     dh, 3
        ja      .skip
.store: cmp     di, bx
        jae     .fail
        call    upper
        stosb
.skip:  loop    .char
        ; "NAME." is NAME.
        cmp     byte [di - 1], '.'
        jne     .done
        dec     di
.done:  pop     cx
        pop     si
        clc
        ret
.fail:  pop     cx
        pop     si
        stc
        ret

; ---- Encoding --------------------------------------------------------------

; The packing tables, one page each: the character of a byte's low six bits,
; and its top two bits as they stand in the high-bits character (the first
; table with the 20h of that character added).
build_tables:
        mov     di, low_chars
        xor     bx, bx
.low:   mov     al, bl
        and     al, 3Fh
        add     al, 20h
        stosb
        inc     bl
        jnz     .low
.page:  mov     al, bl
        mov     cl, 6
        shr     al, cl
        mov     ah, al
        add     al, 20h
        mov     [high_first + bx], al
        shl     ah, 1
        shl     ah, 1
        mov     [high_second + bx], ah
        shl     ah, 1
        shl     ah, 1
        mov     [high_third + bx], ah
        inc     bl
        jnz     .page
        ret

; Folds the byte register %1 into the sum BP:DL (BP bits 23-8): rotated
; left by one within 24 bits, then the byte added. %2 is 0, or a register
; that holds 0 (shorter, so faster on the 8088, whose time goes on fetching).
%macro sum_byte 2
        shl     dl, 1
        rcl     bp, 1
        adc     dl, %1
        adc     bp, %2
%endmacro

; One group of three bytes at SI into four characters at DI, the sum folded;
; BH holds the tables' page, DH gathers the high-bits character, CX is 0.
%macro pack_group 0
        lodsw
        mov     bl, al
        mov     dh, [bx + high_first - low_chars]
        mov     al, [bx]
        sum_byte bl, cx
        mov     bl, ah
        add     dh, [bx + high_second - low_chars]
        mov     ah, [bx]
        stosw
        sum_byte bl, cx
        lodsb
        mov     bl, al
        add     dh, [bx + high_third - low_chars]
        mov     al, [bx]
        mov     ah, dh
        stosw
        sum_byte bl, cx
%endmacro

; The AX bytes at SI as text at DI; the column starts at 0 (every block
; before the last is whole lines). With [last] set, the tail follows.
encode_block:
        mov     bx, 3
        xor     dx, dx
        div     bx                      ; AX groups, DX bytes left over
        mov     [rest], dl
        mov     [block_groups], ax
        mov     cl, 4
        shr     ax, cl
        mov     [lines_left], ax
        mov     bp, [sum_high]
        mov     dl, [sum_low]
        mov     bh, (low_chars - start + 100h) >> 8
        xor     cx, cx
        cmp     [lines_left], cx
        jne     .line
        jmp     .short_line
.line:
%rep 16
        pack_group
%endrep
        mov     ax, 0A0Dh
        stosw
        dec     word [lines_left]
        jz      .short_line
        jmp     .line
.short_line:
        ; The groups of the last line: the count again, mod 16.
        mov     ax, [block_groups]
        and     ax, 15
        mov     [column], al
        jz      .rest
        mov     [lines_left], ax
.group: pack_group
        dec     word [lines_left]
        jnz     .group
.rest:  cmp     byte [rest], 0
        je      .saved
        ; One or two bytes: the absent ones put 1s into their high bits.
        lodsb
        mov     bl, al
        mov     dh, [bx + high_first - low_chars]
        add     dh, 0Ch + 30h
        mov     al, [bx]
        sum_byte bl, cx
        mov     ah, 60h
        cmp     byte [rest], 2
        jne     .one
        mov     bl, [si]
        inc     si
        sub     dh, 0Ch
        add     dh, [bx + high_second - low_chars]
        mov     ah, [bx]
        sum_byte bl, cx
.one:   stosw
        mov     al, 60h
        mov     ah, dh
        stosw
        inc     byte [column]
        cmp     byte [column], 16
        jne     .saved
        mov     ax, 0A0Dh
        stosw
.saved: mov     [sum_high], bp
        mov     [sum_low], dl
        cmp     byte [last], 0
        je      .done
        ; The tail: two line ends, the checksum group, a line end.
        mov     ax, 0A0Dh
        stosw
        stosw
        mov     ax, bp
        mov     cl, dl
        mov     bl, ah
        mov     dh, [bx + high_first - low_chars]
        mov     al, [bx]
        mov     bl, byte [sum_high]
        add     dh, [bx + high_second - low_chars]
        mov     ah, [bx]
        stosw
        mov     bl, cl
        add     dh, [bx + high_third - low_chars]
        mov     al, [bx]
        mov     ah, dh
        stosw
        mov     ax, 0A0Dh
        stosw
.done:  ret

; -s: the input as six-bit text in DOS's form. AL: the ERRORLEVEL.
encode:
        call    build_tables
.block: mov     bx, encode_bytes
        mov     cx, ENC_BLOCK
        call    fill
        jc      .cannot_read
        push    ax
        call    break_requested
        pop     ax
        jc      .failed
        cmp     ax, ENC_BLOCK
        je      .whole_block
        mov     byte [last], 1
.whole_block:
        mov     si, encode_bytes
        mov     di, encode_text
        call    encode_block
        mov     cx, di
        sub     cx, encode_text
        cmp     byte [last], 0
        je      .write
        ; In one write with the tail: no second write can fail after it.
        mov     ax, [length]
        add     ax, cx
        test    ax, TEXT_RECORD - 1
        jz      .no_ctrl_z
        ; Only a file tepsal created ends in one: not a device, nor standard
        ; output, which may be a log appended to (>>).
        cmp     byte [out_owned], 0
        je      .no_ctrl_z
        cmp     byte [out_device], 0
        jne     .no_ctrl_z
        mov     byte [di], CTRL_Z
        inc     cx
.no_ctrl_z:
        mov     ax, [length]
        mov     [before_last], ax
        mov     ax, [length + 2]
        mov     [before_last + 2], ax
.write: mov     [last_length], cx
        mov     bx, [out_handle]
        mov     dx, encode_text
        call    write_all
        jc      .cannot_write
        mov     ax, [last_length]
        add     [length], ax
        adc     word [length + 2], 0
        cmp     byte [last], 0
        je      .block
        ; Ctrl-C during the last write: the run failed, and so does the text.
        cmp     byte [break_seen], 0
        jne     .cut
        jmp     close_output
.cannot_read:
        call    cannot_read
        jmp     .failed
.cannot_write:
        call    cannot_write
        cmp     byte [last], 0
        je      .failed
        ; A text that failed must not look whole: without its last block it
        ; ends before the checksum group.
.cut:   call    cut_back
.failed:
        mov     bx, [out_handle]
        mov     ah, 3Eh
        call    dos
        mov     al, 1
        ret

; Cuts the text tepsal created back to [before_last] (a write of nothing
; there), and where the cut did not take (DOSBox's image drives ignore it),
; overwrites what the last write left with Ctrl-Z, which no text goes on past;
; [out_handle] may be another handle of the file then.
cut_back:
        cmp     byte [out_owned], 0
        je      .done
        cmp     byte [out_device], 0
        jne     .done
        call    seek_back
        jc      .done
        xor     cx, cx
        mov     ah, 40h
        call    dos
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        call    dos
        jc      .done
        cmp     ax, [before_last]
        jne     .overwrite
        cmp     dx, [before_last + 2]
        je      .done
.overwrite:
        ; What is left past the cut, at most the last block.
        sub     ax, [before_last]
        push    ax
        ; Through a handle of its own: DOSBox's image drives lose what is
        ; written through the one that ran into the full disk.
        mov     bx, [out_handle]
        mov     ah, 3Eh
        call    dos
        mov     dx, [out_name]
        mov     ax, 3D02h
        call    dos
        pop     cx
        jc      .done
        mov     [out_handle], ax
        push    cx
        call    seek_back
        pop     cx
        jc      .done
        mov     di, encode_text
        push    cx
        mov     al, CTRL_Z
        rep stosb
        pop     cx
        mov     dx, encode_text
        call    write_all
.done:  ret

seek_back:
        mov     bx, [out_handle]
        mov     ax, 4200h
        mov     dx, [before_last]
        mov     cx, [before_last + 2]
        jmp     dos

; "cannot read IN: reason" where messages go; AX the DOS code.
cannot_read:
        mov     dx, [in_name]
        mov     si, msg_cannot_read
        jmp     say_reason

; "cannot write OUT: reason"; AX the DOS code.
cannot_write:
        mov     dx, [out_name]
        mov     si, msg_cannot_write
say_reason:
        mov     [args], dx
        push    si
        call    reason_text
        mov     [args + 2], si
        pop     si
        mov     bx, args
        jmp     report

; Closes the output: AL 0, or 1 with the failure told.
close_output:
        mov     bx, [out_handle]
        mov     ah, 3Eh
        call    dos
        jc      .failed
        xor     al, al
        ret
.failed:
        call    cannot_write
        mov     al, 1
        ret

; ---- Decoding --------------------------------------------------------------

; Folds AL into the sum BP:DL.
%macro fold 0
        sum_byte al, 0
%endmacro

; The unpacking tables, one page each, indexed by the high-bits character
; less 20h: the top two bits it gives the first, second and third byte.
build_decode_tables:
        xor     bx, bx
.entry: mov     al, bl
        mov     cl, 6
        shl     al, cl
        mov     [dec_first + bx], al
        mov     al, bl
        mov     cl, 4
        shl     al, cl
        and     al, 0C0h
        mov     [dec_second + bx], al
        mov     al, bl
        shl     al, 1
        shl     al, 1
        and     al, 0C0h
        mov     [dec_third + bx], al
        inc     bl
        jnz     .entry
        ret

; One group at SI, taken as inside the alphabet, its bytes at DI and in the
; sum; CX gathers every character less 20h, so that one outside shows in
; its bits 7-6. BH holds the tables' page.
%macro decode_group 0
        mov     ax, [si + 2]
        sub     ax, 2020h
        or      cx, ax
        mov     bl, ah
        mov     dh, al
        lodsw
        sub     ax, 2020h
        or      cx, ax
        inc     si
        inc     si
        or      al, [bx]
        sum_byte al, 0
        or      ah, [bx + dec_second - dec_first]
        sum_byte ah, 0
        stosw
        mov     al, dh
        or      al, [bx + dec_third - dec_first]
        sum_byte al, 0
        stosb
%endmacro

; One byte of a group inside the alphabet: %1 its character less 20h, AH
; the high-bits character less 20h rotated so far; written and folded.
%macro fast_byte 1
        ror     ah, 1
        ror     ah, 1
        mov     al, ah
        and     al, 0C0h
        or      al, %1
        stosb
        fold
%endmacro

; Writes the value AX (a decoded byte, or below 0) at DI: -1 is an absent
; byte and writes nothing; another value below 0 is written (its low eight
; bits) but not summed; the rest are written and summed.
put_value:
        cmp     ax, -1
        je      .done
        stosb
        test    ah, ah
        js      .done
        fold
.done:  ret

; The text at SI, CX characters of it, decoded at DI with the state in
; memory. Whole groups inside the alphabet at a group's start take the fast
; way; everything else (line ends, carriage returns, the tail, junk) goes one
; character at a time.
decode_block:
        add     cx, si
        mov     [text_end], cx
        sub     cx, 3
        mov     [fast_end], cx
        mov     bp, [sum_high]
        mov     dl, [sum_low]
        cmp     byte [phase], BODY
        jne     .next
        cmp     byte [held], 0
        jne     .next
        ; Sixteen groups at a time, from a group's start (after a control
        ; character or not), undone if any character was outside the
        ; alphabet.
.line:  mov     ax, [text_end]
        sub     ax, si
        cmp     ax, 64
        jb      .short
        mov     [line_sum], bp
        mov     [line_sum + 2], dl
        xor     cx, cx
        mov     bh, (dec_first - start + 100h) >> 8
%rep 16
        decode_group
%endrep
        test    cx, 0C0C0h
        jnz     .undo
        mov     byte [control_seen], 0
        ; A carriage return is dropped anywhere; one control character
        ; before a group is passed over as the slow way passes it.
.line_end:
        cmp     si, [text_end]
        jae     .out
        mov     al, [si]
        cmp     al, 20h
        jae     .line
        cmp     al, 13
        jne     .control
        inc     si
        jmp     .line_end
.control:
        mov     bx, si
        inc     bx
        cmp     bx, [text_end]
        jae     .next
        cmp     byte [bx], 20h
        jb      .next
        mov     si, bx
        mov     byte [control_seen], 1
        jmp     .line
.undo:  sub     si, 64
        sub     di, 48
        mov     bp, [line_sum]
        mov     dl, [line_sum + 2]
.short: cmp     byte [control_seen], 0
        jne     .next
        ; One group at a time, up to the first outside the alphabet.
.fast:  cmp     si, [fast_end]
        jae     .next
        mov     bx, [si]
        mov     cx, [si + 2]
        sub     bx, 2020h
        sub     cx, 2020h
        mov     ax, bx
        or      ax, cx
        test    ax, 0C0C0h
        jnz     .next
        add     si, 4
        mov     ah, ch
        fast_byte bl
        fast_byte bh
        fast_byte cl
        jmp     .fast
.next:  cmp     si, [text_end]
        jae     .out
        lodsb
        cmp     al, 13
        je      .next
        mov     bl, [held]
        xor     bh, bh
        mov     ah, [phase]
        cmp     ah, BODY
        jne     .tail
        test    bl, bl
        jnz     .hold
        cmp     al, 20h
        jae     .hold
        ; One control character between groups is passed over; two end
        ; the body. After one, a line may start.
        xor     byte [control_seen], 1
        jz      .body_ended
        jmp     .line
.body_ended:
        mov     byte [phase], SEEK
        jmp     .next
.hold:  cmp     bl, 3
        je      .group
        mov     [pending + bx], al
        inc     byte [held]
        jmp     .next
.group: call    unpack_slow
        mov     byte [held], 0
        mov     byte [control_seen], 0
        mov     ax, [values]
        call    put_value
        mov     ax, [values + 2]
        call    put_value
        mov     ax, [values + 4]
        call    put_value
        jmp     .fast
.tail:  cmp     ah, SEEK
        jne     .checksum
        cmp     al, 20h
        jb      .next
        mov     [pending], al
        mov     byte [held], 1
        mov     byte [phase], CHECKSUM
        jmp     .next
.checksum:
        cmp     ah, CHECKSUM
        jne     .out
        cmp     bl, 3
        je      .received
        mov     [pending + bx], al
        inc     byte [held]
        jmp     .next
.received:
        call    unpack_slow
        mov     al, [values]
        mov     [received + 2], al
        mov     ah, [values + 2]
        mov     al, [values + 4]
        mov     [received], ax
        mov     byte [phase], DONE
.out:   mov     [sum_high], bp
        mov     [sum_low], dl
        ret

; The pending three characters and AL as the values of a group, at [values]
; (words): b1, b2, b3, each (c - 20h) plus its top bits from the high-bits
; character, -1 for the absent marker 60h in the second or third place.
unpack_slow:
        sub     al, 20h
        ror     al, 1
        ror     al, 1
        mov     [hi_rot], al            ; b1's top bits at 7-6, b2's at 1-0, b3's at 3-2
        mov     ah, al
        mov     al, [pending]
        call    one_value
        mov     [values], ax
        mov     ax, -1
        cmp     byte [pending + 1], 60h
        je      .second
        mov     ah, [hi_rot]
        ror     ah, 1
        ror     ah, 1
        mov     al, [pending + 1]
        call    one_value
.second:
        mov     [values + 2], ax
        mov     ax, -1
        cmp     byte [pending + 2], 60h
        je      .third
        mov     ah, [hi_rot]
        rol     ah, 1
        rol     ah, 1
        rol     ah, 1
        rol     ah, 1
        mov     al, [pending + 2]
        call    one_value
.third: mov     [values + 4], ax
        ret

; AL a character, AH its top bits at 7-6: AX = (AL - 20h) + those bits, the
; subtraction signed (a control character gives a value below 0).
one_value:
        and     ah, 0C0h
        mov     cl, ah
        xor     ch, ch
        sub     al, 20h
        mov     ah, 0
        jnc     .add
        mov     ah, 0FFh
.add:   add     ax, cx
        ret

; -b: the six-bit text back to its bytes. AL: the ERRORLEVEL.
decode:
        call    build_decode_tables
        mov     byte [ok], 1
.block: mov     bx, decode_text
        mov     cx, DEC_BLOCK
        call    fill
        jc      .cannot_read
        push    ax
        call    break_requested
        pop     ax
        jc      .stopped
        test    ax, ax
        jz      .closing
        mov     cx, ax
        mov     si, decode_text
        mov     di, decode_bytes
        call    decode_block
        mov     cx, di
        mov     dx, decode_bytes
        sub     cx, dx
        mov     bx, [out_handle]
        call    write_all
        jc      .cannot_write
        cmp     byte [phase], DONE
        jne     .block
        jmp     .closing
.cannot_read:
        call    cannot_read
        jmp     .stopped
.cannot_write:
        call    cannot_write
.stopped:
        mov     byte [ok], 0
.closing:
        mov     bx, [out_handle]
        mov     ah, 3Eh
        call    dos
        jnc     .closed
        cmp     byte [ok], 0
        je      .closed
        call    cannot_write
        mov     byte [ok], 0
.closed:
        cmp     byte [break_seen], 0
        je      .check
        mov     byte [ok], 0
.check: cmp     byte [ok], 0
        je      .failed
        cmp     byte [phase], DONE
        je      .compare
        mov     ax, [in_name]
        mov     [args], ax
        mov     si, msg_truncated
        mov     bx, args
        call    report
        jmp     .failed
.compare:
        mov     ax, [sum_high]
        mov     cl, [sum_low]
        ; The sum as a double word: bits 23-16, 15-8, 7-0.
        mov     [args + 1], ax
        mov     [args], cl
        mov     byte [args + 3], 0
        mov     ax, [received]
        mov     [args + 4], ax
        mov     al, [received + 2]
        xor     ah, ah
        mov     [args + 6], ax
        mov     ax, [args]
        cmp     ax, [args + 4]
        jne     .mismatch
        mov     ax, [args + 2]
        cmp     ax, [args + 6]
        jne     .mismatch
        xor     al, al
        ret
.mismatch:
        mov     si, msg_mismatch
        mov     bx, args
        call    report
.failed:
        mov     al, 1
        ret

; ---- Data ------------------------------------------------------------------

; The code ends here (the static check of .ci/dos reads up to this label).
code_end:
crlf:           db 13, 10
nul_name:       db "NUL", 0
opt_help:       db "--help", 0
opt_dos_help:   db "/?", 0
opt_version:    db "--version", 0
opt_encode:     db "-s", 0
opt_decode:     db "-b", 0
dash_name:      db "-", 0
%include "tepsal_texts.inc"

; ---- Memory past the file ------------------------------------------------

        alignb  2
image_end:
absolute image_end
                alignb 256
low_chars:      resb 256
high_first:     resb 256
high_second:    resb 256
high_third:     resb 256
absolute low_chars
dec_first:      resb 256
dec_second:     resb 256
dec_third:      resb 256
absolute high_third + 256
buffers:
encode_bytes:   resb ENC_BLOCK
encode_text:    resb ENC_ROOM
absolute buffers
decode_text:    resb DEC_BLOCK
decode_bytes:   resb DEC_ROOM
absolute buffers + ENC_BLOCK + ENC_ROOM
                alignb 2
; The variables, cleared at start; away from the code, since DOSBox's dynamic
; core translates the code anew after every write to a page that holds it.
bss_start:
report_handle:  resw 1
stdout_failed:  resb 1
break_seen:     resb 1
crit_seen:      resb 1
crit_answer:    resb 1
crit_code:      resw 1
closed:         resb 3
encoding:       resb 1
out_dash:       resb 1
out_owned:      resb 1
out_device:     resb 1
in_console:     resb 1
in_ended:       resb 1
in_full_known:  resb 1
last:           resb 1
rest:           resb 1
column:         resb 1
ok:             resb 1
phase:          resb 1
held:           resb 1
control_seen:   resb 1
sum_low:        resb 1
hi_rot:         resb 1
                alignb 2
pending:        resb 4
values:         resw 3
received:       resb 4
sum_high:       resw 1
dos_version:    resw 1                  ; major in the high byte
probe_reader:   resw 1
probe_writer:   resw 1
probe_handle:   resw 1
probe_here:     resw 2
probe_time:     resw 1
probe_date:     resw 1
probe_drive:    resb 1
probe_after:    resb 1
probe_shows:    resb 1
probe_before:   resb 1
probe_inverted: resb 1
probe_cell:     resb 1
probe_write:    resb 1
probe_ok:       resb 1
                alignb 2
probe_error:    resw 1
probe_failure:  resw 1
probe_name:     resw 1
argc:           resw 1
argv:           resw 4
args:           resw 4
in_handle:      resw 1
out_handle:     resw 1
in_name:        resw 1
out_name:       resw 1
name_start:     resw 1
reason_code:    resw 1
fill_at:        resw 1
fill_left:      resw 1
fill_got:       resw 1
last_length:    resw 1
lines_left:     resw 1
block_groups:   resw 1
text_end:       resw 1
fast_end:       resw 1
line_sum:       resw 2
length:         resd 1
before_last:    resd 1
hex_digits:     resb 8
tail:           resb 128
current_dir:    resb 64
in_full:        resb NAME_SIZE
out_full:       resb NAME_SIZE
msg_buffer:     resb MSG_SIZE
bss_end:
                resb STACK_SIZE
stack_top:
memory_end:
; All of it within the 24 KB a small PC leaves a program.
                times -(memory_end - start + 100h > MEMORY_LIMIT) resb 1
