; KOLMARO.COM for every PC from the 8088 on, DOS 2.0 or later: the dialogue of
; patcher/dialogue.cpp and main.cpp, case for case, in 8086 code. Its texts
; come from patcher/messages.* (kolmaro_texts.inc, made by the build).
;   nasm -f bin -I BUILD_DIR/ -o KOLMARO.COM kolmaro.asm
;
; Every routine keeps DI and BP; the others may change any register but SP.
; Nothing in memory is read before the program has written it: a real PC
; does not clear it, DOSBox does.

        cpu     8086
        org     100h

ANSWER_CAPACITY equ 1000        ; one typed line of at most 999 characters
INPUT_SIZE      equ 256         ; what one read of standard input takes
STACK_SIZE      equ 1024        ; DOS, the BIOS and resident programs share it
SMALLEST_K      equ 6
LARGEST_K       equ 255
; A number past this is out of range anyway; stopping here keeps a long row
; of digits from wrapping around into 6..255.
DIGITS_STOP     equ 1000
CTRL_Z          equ 1Ah
DISK_FULL       equ 39          ; DOS says so only by a short write
INVALID_HANDLE  equ 6
FILE_NOT_FOUND  equ 2

start:
        cld
        ; DOS gives a .COM all the memory it has, which may be less than
        ; this program needs: the PSP's word 2 is the first paragraph past it.
        mov     ax, [2]
        mov     bx, cs
        sub     ax, bx
        cmp     ax, NEEDED_PARAGRAPHS
        jae     .enough
        ; Straight to DOS: nothing past the program's image may be touched.
        mov     si, t_needs_memory
        mov     dx, si
        xor     cx, cx
.count:
        lodsb
        test    al, al
        jz      .say
        inc     cx
        jmp     .count
.say:
        mov     bx, 1
        mov     ah, 40h
        int     21h
        mov     ax, 4C01h
        int     21h
.enough:
        mov     sp, stack_top
        mov     di, bss_start
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        call    take_interrupts
        call    cover_standard_handles
        jc      .uncovered
        call    answer_option
        jnc     finish
        call    dialogue
        jmp     finish
.uncovered:
        mov     dx, t_no_standard_stream
        call    tell
        mov     ax, 4C01h
        int     21h

; The end of every run, with the status in AL: a failed read or write of the
; standard streams is said on standard error, and it is a failure.
finish:
        cmp     byte [in_error], 0
        je      .read_ok
        push    ax
        mov     dx, t_read_error
        call    tell
        pop     ax
        mov     al, 1
.read_ok:
        cmp     byte [out_error], 0
        je      .write_ok
        push    ax
        mov     dx, t_write_error
        call    tell
        pop     ax
        mov     al, 1
.write_ok:
        mov     ah, 4Ch
        int     21h

; ---- DOS ---------------------------------------------------------------------

; INT 21h with the registers as given; CF set when DOS failed the call, and
; then [errno] holds DOS's error code. A critical error noted by the INT 24h
; handler outweighs what DOS returned: on DOS 2 an ignored error looks like
; success.
dos:
        int     21h
        pushf
        cmp     byte [critical_seen], 0
        jne     .critical
        popf
        jnc     .done
        mov     [errno], ax
        stc
.done:
        ret
.critical:
        popf
        mov     byte [critical_seen], 0
        mov     al, [critical_code]
        xor     ah, ah
        add     ax, 19
        mov     [errno], ax
        stc
        ret

; Ctrl-C and Ctrl-Break end the dialogue at once with status 1: nothing is
; written before the last answer, and DOS closes the file.
break_handler:
        mov     ax, 4C01h
        int     21h

; A critical error (drive not ready, write-protected disk...): no question to
; the user. The error is noted, and the call fails where DOS allows that (3.1
; and later, AH bit 3) or is ignored, which is all DOS 2 and 3.0 know; the
; note fails the call either way. DOS calls this with its own DS.
critical_handler:
        mov     [cs:critical_code], di
        mov     byte [cs:critical_seen], 1
        mov     al, [cs:critical_answer]
        cmp     al, 3
        jne     .answer
        test    ah, 08h
        jnz     .answer
        xor     al, al
.answer:
        iret

; CF clear when DOS is at least version AH.AL (minor in hundredths). Function
; 30h returns a serial number in BL:CX, so the version asked for waits in DX.
version_at_least:
        push    bx
        push    cx
        push    dx
        mov     dx, ax
        mov     ah, 30h
        call    dos
        cmp     al, dh
        jne     .done
        cmp     ah, dl
.done:
        pop     dx
        pop     cx
        pop     bx
        ret

take_interrupts:
        ; Before DOS 3.1 a critical error can only be ignored; from 3.1 on the
        ; call itself can fail.
        mov     ax, 030Ah
        call    version_at_least
        mov     al, 0
        jc      .old
        mov     al, 3
.old:
        mov     [critical_answer], al
        ; DOS puts back both vectors from the PSP when the program ends.
        mov     ax, 2523h
        mov     dx, break_handler
        call    dos
        mov     ax, 2524h
        mov     dx, critical_handler
        call    dos
        ret

; A closed standard handle gets NUL in its place, so that the driver file
; cannot take its number and receive what is meant for the user. CF set if
; that cannot be done.
cover_standard_handles:
        xor     bx, bx
.next:
        mov     ax, 4400h
        push    bx
        call    dos
        pop     bx
        jnc     .open
        cmp     word [errno], INVALID_HANDLE
        jne     .open
        ; The lowest free handle is this one; standard input gets a NUL it
        ; cannot read.
        mov     ax, 3D00h
        test    bx, bx
        jnz     .mode
        mov     al, 1
.mode:
        mov     dx, nul_name
        push    bx
        call    dos
        pop     bx
        jc      .failed
        cmp     ax, bx
        jne     .failed
.open:
        inc     bx
        cmp     bx, 2
        jbe     .next
        clc
        ret
.failed:
        stc
        ret

; CF clear when the handle in BX is the console.
is_terminal:
        mov     ax, 4400h
        call    dos
        jc      .no
        test    dl, 80h
        jz      .no
        test    dl, 03h
        jz      .no
        clc
        ret
.no:
        stc
        ret

; ---- Output ------------------------------------------------------------------

; Writes the null-terminated text at DX to handle BX; CF set if not all of it
; went out.
write_text:
        mov     si, dx
        xor     cx, cx
.count:
        lodsb
        test    al, al
        jz      .counted
        inc     cx
        jmp     .count
.counted:
        jcxz    .done
        push    cx
        mov     ah, 40h
        call    dos
        pop     cx
        jc      .done
        cmp     ax, cx
        je      .done
        stc
.done:
        ret

; The text at DX on standard output; a failure there is noted for good.
say:
        mov     bx, 1
        call    write_text
        jnc     .done
        mov     byte [out_error], 1
.done:
        ret

; The text at DX on standard error, which has no one else to tell.
tell:
        mov     bx, 2
        jmp     write_text

; The signed number in AX on standard output, in decimal.
say_number:
        mov     si, number_end
        mov     byte [si], 0
        mov     cx, ax
        test    ax, ax
        jns     .digits
        neg     ax
.digits:
        xor     dx, dx
        mov     bx, 10
        div     bx
        add     dl, '0'
        dec     si
        mov     [si], dl
        test    ax, ax
        jnz     .digits
        test    cx, cx
        jns     .show
        dec     si
        mov     byte [si], '-'
.show:
        mov     dx, si
        jmp     say

; DX: DOS's words for the error code in [errno].
reason_text:
        mov     ax, [errno]
        mov     si, reasons
.look:
        mov     cl, [si]
        test    cl, cl
        jz      .unknown
        cmp     ah, 0
        jne     .skip
        cmp     cl, al
        je      .found
.skip:
        add     si, 3
        jmp     .look
.found:
        mov     dx, [si + 1]
        ret
.unknown:
        mov     dx, t_unknown_reason
        ret

; The format piece at DX, the reason for [errno], then the piece at BP; on
; standard output.
say_with_reason:
        call    say
        call    reason_text
        call    say
        mov     dx, bp
        jmp     say

; CF set, without a word, when anything shown so far could not be written:
; the user cannot see the dialogue, so it must not go on to a patch.
prompt:
        call    say
        cmp     byte [out_error], 0
        je      .seen
        stc
.seen:
        ret

; ---- Standard input ----------------------------------------------------------

; The next character of standard input in AX, or -1 at its end or after a
; failed read (in_end or in_error says which). Ctrl-Z ends the input, as DOS
; has it for a text.
getc:
        cmp     byte [pushed_back], 0
        je      .take
        mov     byte [pushed_back], 0
        mov     al, [pushed_char]
        xor     ah, ah
        ret
.take:
        cmp     byte [in_end], 0
        jne     .none
        cmp     byte [in_error], 0
        jne     .none
        mov     si, [in_pos]
        cmp     si, [in_len]
        jb      .held
        mov     ah, 3Fh
        xor     bx, bx
        mov     cx, INPUT_SIZE
        mov     dx, input_buffer
        call    dos
        jc      .failed
        test    ax, ax
        jz      .ended
        mov     [in_len], ax
        xor     si, si
.held:
        mov     al, [input_buffer + si]
        inc     si
        mov     [in_pos], si
        cmp     al, CTRL_Z
        je      .ended
        xor     ah, ah
        ret
.failed:
        mov     byte [in_error], 1
        jmp     .none
.ended:
        mov     byte [in_end], 1
.none:
        mov     ax, -1
        ret

; Gives the character in AL back to the next getc.
ungetc:
        mov     [pushed_char], al
        mov     byte [pushed_back], 1
        mov     byte [in_end], 0
        ret

; getc for a text line: a carriage return plus line feed arrives as one
; newline.
next_text_char:
        call    getc
        cmp     ax, 13
        jne     .done
        call    getc
        cmp     ax, 10
        je      .done
        cmp     ax, -1
        je      .lone
        call    ungetc
.lone:
        mov     ax, 13
.done:
        ret

; ZF set when AX is a space, tab, line feed or carriage return.
is_blank:
        cmp     ax, ' '
        je      .done
        cmp     ax, 9
        je      .done
        cmp     ax, 10
        je      .done
        cmp     ax, 13
.done:
        ret

; CF clear when AX is a decimal digit.
is_digit:
        cmp     ax, '0'
        jb      .no
        cmp     ax, '9' + 1
        cmc
        ret
.no:
        stc
        ret

; One line into the answer buffer, without its newline, terminated. CF set
; when the line holds more than 999 characters (its rest then unread).
read_line:
        push    di
        mov     di, answer
.next:
        cmp     di, answer + ANSWER_CAPACITY - 1
        jae     .full
        call    next_text_char
        cmp     ax, -1
        je      .whole
        cmp     ax, 10
        je      .whole
        stosb
        jmp     .next
.full:
        ; The line fits only if it ends right here.
        mov     byte [di], 0
        call    next_text_char
        cmp     ax, -1
        je      .fits
        cmp     ax, 10
        je      .fits
        call    ungetc
        pop     di
        stc
        ret
.whole:
        mov     byte [di], 0
.fits:
        pop     di
        clc
        ret

; A size from standard input, read again until one from 6 to 255 arrives,
; every other input answered with the retry message. AX: the size; -1 when
; the input ended or a read failed; -2 when the message could not be shown.
read_size:
        push    di
.again:
        call    getc
        cmp     ax, -1
        je      .ended
        call    is_blank
        je      .again
        mov     byte [negative], 0
        cmp     ax, '-'
        jne     .first
        mov     byte [negative], 1
        call    getc
.first:
        call    is_digit
        jc      .word
        xor     di, di
.digit:
        cmp     di, DIGITS_STOP
        jae     .more
        sub     al, '0'
        xchg    ax, di
        mov     bx, 10
        mul     bx
        add     ax, di
        mov     di, ax
.more:
        call    getc
        call    is_digit
        jnc     .digit
        cmp     ax, -1
        jne     .keep
        ; A number cut short by a failed read may not be the one typed.
        cmp     byte [in_error], 0
        jne     .ended
        jmp     .judge
.keep:
        ; The character after the number belongs to the next read.
        call    ungetc
.judge:
        cmp     byte [negative], 0
        jne     .retry
        cmp     di, SMALLEST_K
        jb      .retry
        cmp     di, LARGEST_K
        ja      .retry
        mov     ax, di
        pop     di
        ret
.word:
        ; Not a number: throw away the rest of this word, however long.
        cmp     ax, -1
        je      .word_end
        call    is_blank
        je      .blank
        call    getc
        jmp     .word
.blank:
        call    ungetc
        jmp     .retry
.word_end:
        ; A read that failed inside the word ends the dialogue, as one
        ; anywhere else does.
        cmp     byte [in_error], 0
        jne     .ended
.retry:
        mov     dx, t_size_retry
        call    prompt
        jnc     .again
        mov     ax, -2
        pop     di
        ret
.ended:
        mov     ax, -1
        pop     di
        ret

; ---- The driver file -----------------------------------------------------------

; The word at offset DX of the driver file in AX; CF set when the file
; cannot be positioned there or holds fewer than two bytes from there on
; (file_error then tells a failed read).
read_word_at:
        call    seek_to
        jc      .done
        call    read_byte
        jc      .done
        push    ax
        call    read_byte
        pop     bx
        jc      .done
        mov     ah, al
        mov     al, bl
.done:
        ret

; CF set when the file cannot be positioned at offset DX. After a failed
; read or write nothing more is done with it.
seek_to:
        cmp     byte [file_error], 0
        jne     .refused
        mov     ax, 4200h
        mov     bx, [file_handle]
        xor     cx, cx
        call    dos
        ret
.refused:
        stc
        ret

; One byte of the driver file in AL; CF set at its end or on a failed read.
read_byte:
        mov     ah, 3Fh
        mov     bx, [file_handle]
        mov     cx, 1
        mov     dx, file_byte
        call    dos
        jc      .failed
        test    ax, ax
        jz      .end
        mov     al, [file_byte]
        ret
.failed:
        mov     byte [file_error], 1
.end:
        stc
        ret

; Writes AL at the driver file's offset; CF set on failure.
write_byte:
        mov     [file_byte], al
        mov     ah, 40h
        mov     bx, [file_handle]
        mov     cx, 1
        mov     dx, file_byte
        call    dos
        jc      .failed
        cmp     ax, 1
        je      .done
        mov     word [errno], DISK_FULL
.failed:
        mov     byte [file_error], 1
        stc
.done:
        ret

; Overwrites the word at offset DX with BX, low byte first; CF on failure.
write_word_at:
        push    bx
        call    seek_to
        pop     bx
        jc      .done
        push    bx
        mov     al, bl
        call    write_byte
        pop     bx
        jc      .done
        mov     al, bh
        call    write_byte
.done:
        ret

; CF clear when the copy at 67 equals S at 30 and the word at 280 equals
; S * 32 (mod 65536); AX is then S. The paragraph count is read only when
; the copy matches.
driver_matches:
        mov     dx, 30
        call    read_word_at
        jc      .done
        mov     [sectors], ax
        mov     dx, 67
        call    read_word_at
        jc      .done
        cmp     ax, [sectors]
        jne     .differs
        mov     dx, 280
        call    read_word_at
        jc      .done
        mov     bx, [sectors]
        mov     cl, 5
        shl     bx, cl
        cmp     ax, bx
        jne     .differs
        mov     ax, [sectors]
        clc
        ret
.differs:
        stc
.done:
        ret

; The check of the size fields, with its answer to the user when it fails;
; the file is then closed. CF set when it failed; AX is S when it passed.
passes_check:
        call    driver_matches
        jnc     .done
        cmp     byte [file_error], 0
        je      .unexpected
        mov     dx, t_read_failed_0
        mov     bp, t_read_failed_1
        call    say_with_reason
        jmp     .close
.unexpected:
        mov     dx, t_not_configured
        call    say
        mov     dx, t_not_modified
        call    say
.close:
        call    close_unwritten
        stc
.done:
        ret

; For a file that was only read: a failed close loses nothing, but it is said.
close_unwritten:
        mov     ah, 3Eh
        mov     bx, [file_handle]
        call    dos
        jnc     .done
        mov     dx, t_close_failed_0
        mov     bp, t_close_failed_1
        call    say_with_reason
.done:
        ret

; Writes the fields for a disk of AX K: S at 30, S at 67, S * 32 at 280,
; then 0xFC at 69. Stops at the first failure, with CF set.
patch_driver:
        shl     ax, 1
        mov     [sectors], ax
        mov     bx, ax
        mov     dx, 30
        call    write_word_at
        jc      .done
        mov     bx, [sectors]
        mov     dx, 67
        call    write_word_at
        jc      .done
        mov     bx, [sectors]
        mov     cl, 5
        shl     bx, cl
        mov     dx, 280
        call    write_word_at
        jc      .done
        mov     dx, 69
        call    seek_to
        jc      .done
        mov     al, 0FCh
        call    write_byte
.done:
        ret

; Brings the patch to the disk and closes the file, which is closed whatever
; happens; CF set, with [errno] from the first step that failed. From DOS
; 3.3 on with function 68h; before it, closing a second handle of the file
; does the same. A device has nothing to wait for.
save_driver:
        mov     ax, 4400h
        mov     bx, [file_handle]
        call    dos
        jc      .commit
        test    dl, 80h
        jnz     .close
.commit:
        mov     ax, 031Eh
        call    version_at_least
        jc      .duplicate
        mov     ah, 68h
        mov     bx, [file_handle]
        call    dos
        jc      .failed
        jmp     .close
.duplicate:
        mov     ah, 45h
        mov     bx, [file_handle]
        call    dos
        jc      .failed
        mov     bx, ax
        mov     ah, 3Eh
        call    dos
        jc      .failed
.close:
        mov     ah, 3Eh
        mov     bx, [file_handle]
        call    dos
        ret
.failed:
        ; Closes the file after a failed step, keeping that step's reason,
        ; not the close's; CF set.
close_after_failure:
        mov     ax, [errno]
        push    ax
        mov     ah, 3Eh
        mov     bx, [file_handle]
        call    dos
        pop     ax
        mov     [errno], ax
        stc
        ret

; ---- The dialogue ----------------------------------------------------------

; --help (or DOS's /?) and --version as the only argument answer on standard
; output and end the run, with CF clear and the status in AL; any other
; argument is ignored, as always.
answer_option:
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
        cmp     cx, 126
        jbe     .length
        mov     cx, 126
.length:
        mov     bx, si
        add     bx, cx          ; the tail's end
        call    skip_blanks
        cmp     si, bx
        je      .none
        mov     dx, si          ; the word's start
.word:
        cmp     si, bx
        je      .word_end
        mov     al, [si]
        cmp     al, ' '
        je      .word_end
        cmp     al, 9
        je      .word_end
        cmp     al, 13
        je      .word_end
        inc     si
        jmp     .word
.word_end:
        mov     cx, si          ; the word's end
        call    skip_blanks
        cmp     si, bx
        jne     .none           ; more than one argument
        mov     bx, cx
        mov     bp, o_help
        call    is_word
        je      .help
        mov     bp, o_dos_help
        call    is_word
        je      .help
        mov     bp, o_version
        call    is_word
        jne     .none
        mov     dx, t_version
        call    say
        jmp     .answered
.help:
        mov     dx, t_help
        call    say
        mov     dx, t_documentation
        call    say
.answered:
        xor     al, al
        clc
        ret
.none:
        stc
        ret

; Moves SI past blanks and tabs up to BX; at a carriage return, SI becomes
; BX, the end of the words.
skip_blanks:
        cmp     si, bx
        je      .done
        mov     al, [si]
        cmp     al, 13
        je      .end
        cmp     al, ' '
        je      .skip
        cmp     al, 9
        jne     .done
.skip:
        inc     si
        jmp     skip_blanks
.end:
        mov     si, bx
.done:
        ret

; ZF set when the word from DX to BX, up to a null byte in it as C sees
; it, is the null-terminated option at BP.
is_word:
        push    di
        mov     si, dx
        mov     di, bp
.next:
        xor     al, al
        cmp     si, bx
        je      .compare
        mov     al, [si]
.compare:
        cmp     al, [di]
        jne     .done
        test    al, al
        jz      .done
        inc     si
        inc     di
        jmp     .next
.done:
        pop     di
        ret

; The whole dialogue; the status in AL.
dialogue:
        mov     dx, t_banner
        call    say
.ask_name:
        mov     dx, t_name_prompt
        call    prompt
        jc      failed
        ; A line too long for the buffer is refused whole, so that its rest
        ; is never taken as the answer to the next prompt; so is one cut
        ; short by a failed read (the end of the run says that).
        call    read_line
        mov     al, 0
        rcl     al, 1
        cmp     byte [in_error], 0
        je      .read
        mov     dx, t_bad_file
        call    say
        jmp     failed
.read:
        test    al, al
        jz      .whole
        mov     dx, t_name_too_long
        jmp     refuse_name
.whole:
        cmp     byte [answer], '?'
        jne     .named
        mov     dx, t_documentation
        call    say
        jmp     .ask_name
.named:
        cmp     byte [answer], 0
        jne     .open
        mov     dx, t_no_name
        cmp     byte [in_end], 0
        je      refuse_name
        mov     dx, t_no_name_input_ended
        jmp     refuse_name
.open:
        ; No DOS name holds ? or *; DOS would take them as a pattern and open
        ; whatever file matches.
        mov     si, answer
.scan:
        lodsb
        test    al, al
        jz      .plain
        cmp     al, '?'
        je      .wildcard
        cmp     al, '*'
        jne     .scan
.wildcard:
        mov     word [errno], FILE_NOT_FOUND
        jmp     cannot_open
.plain:
        mov     ax, 3D02h
        mov     dx, answer
        call    dos
        jc      cannot_open
        mov     [file_handle], ax

        call    passes_check
        jc      failed
        cwd
        mov     bx, 2
        idiv    bx
        push    ax
        mov     dx, t_present_size_0
        call    say
        pop     ax
        call    say_number
        mov     dx, t_present_size_1
        call    say
        mov     dx, t_size_prompt
        call    prompt
        jc      .unwritten

        call    read_size
        test    ax, ax
        jns     .sized
        cmp     ax, -1
        jne     .unwritten
        mov     dx, t_no_size
        call    say
.unwritten:
        call    close_unwritten
        jmp     failed
.sized:
        mov     [new_size], ax
        ; The answer may have kept us waiting long enough for another program
        ; to change or empty the file: check it again right before writing.
        call    passes_check
        jc      failed
        mov     ax, [new_size]
        call    patch_driver
        jc      .patch_failed
        call    save_driver
        jc      .save_failed
        mov     dx, t_modified
        call    say
        xor     al, al
        ret
.patch_failed:
        call    close_after_failure
.save_failed:
        mov     dx, t_write_failed_0
        mov     bp, t_write_failed_1
        call    say_with_reason
failed:
        mov     al, 1
        ret

; BAD FILE, as it always was, and on standard error the reason for it, the
; text at DX. BAD FILE ends without a line end, so at a console the reason
; starts on a new line, and the prompt after it on another.
refuse_name:
        push    dx
        call    bad_file
        pop     dx
        call    tell
        mov     al, 1
        ret

cannot_open:
        call    bad_file
        mov     dx, t_cannot_open_0
        call    tell
        mov     dx, answer
        call    tell
        mov     dx, t_cannot_open_1
        call    tell
        call    reason_text
        call    tell
        mov     dx, t_cannot_open_2
        call    tell
        mov     al, 1
        ret

bad_file:
        mov     dx, t_bad_file
        call    say
        mov     bx, 1
        call    is_terminal
        jc      .done
        mov     bx, 2
        call    is_terminal
        jc      .done
        mov     dx, crlf
        call    tell
.done:
        ret

; ---- Data --------------------------------------------------------------------

nul_name:       db      'NUL', 0
crlf:           db      13, 10, 0
o_help:         db      '--help', 0
o_dos_help:     db      '/?', 0
o_version:      db      '--version', 0

%include "kolmaro_texts.inc"

end_of_image:

; Cleared at start, before anything reads it.
        absolute end_of_image
bss_start:
errno:          resw    1
critical_code:  resw    1
critical_seen:  resb    1
critical_answer: resb   1
out_error:      resb    1
in_error:       resb    1
in_end:         resb    1
pushed_back:    resb    1
pushed_char:    resb    1
negative:       resb    1
file_error:     resb    1
file_byte:      resb    1
in_pos:         resw    1
in_len:         resw    1
file_handle:    resw    1
sectors:        resw    1
new_size:       resw    1
number:         resb    7
number_end:     resb    1
input_buffer:   resb    INPUT_SIZE
answer:         resb    ANSWER_CAPACITY
                alignb  2
bss_end:
                resb    STACK_SIZE
stack_top:

NEEDED_PARAGRAPHS equ (stack_top - $$ + 100h + 15) / 16
