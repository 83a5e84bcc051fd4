; A probe of the 8088 harness: the first word of the command tail picks what
; it does, the words after it are its arguments.
;   h          "hello" by 40h and 09h, ERRORLEVEL 3
;   c IN OUT   copies IN to OUT in pieces of 1000 bytes; 2 if a write was short
;   s          copies handle 0 to handle 1 in pieces of 7 bytes
;   t FILE     cuts FILE at byte 5 by a write of nothing; ERRORLEVEL: its new size
;   j          ERRORLEVEL 1 if the 2 KiB after the program are all zero
;   p          ERRORLEVEL 0 on an 8086 or 8088: PUSH SP and FLAGS as theirs
;   m          asks 4Ah for 64 KiB: the most it may have, in hex, and 0 if refused
;   u NAME     the full name 60h (DOS 3) gives, nothing if the call leaves it
;   f K NAME   NAME opened beside handle K (a digit) is the same file: 2 if their times
;              differ, 3 if a time set through NAME is not K's, 4 if a byte written
;              at 0 through NAME is not read through K
;   n          calls 0Ch, which the harness does not serve; i: calls INT 10h
;   r          ends by a near RET; w: never ends
; A failed call ends with 10 + DOS's error code.
        cpu     8086
        org     100h
        mov     si, 81h
        mov     di, words
.word:  lodsb
        cmp     al, 13
        je      .last
        cmp     al, ' '
        jne     .in
        mov     byte [si - 1], 0
        jmp     .word
.in:    cmp     byte [si - 2], 0
        je      .start
        cmp     si, 82h
        jne     .word
.start: lea     ax, [si - 1]
        stosw
        jmp     .word
.last:  mov     byte [si - 1], 0
        mov     bx, [words]
        mov     al, [bx]
        mov     bx, commands
.find:  cmp     byte [bx], 0
        je      failed
        cmp     al, [bx]
        je      .go
        add     bx, 3
        jmp     .find
.go:    jmp     [bx + 1]

commands:
        db      'h'
        dw      hello
        db      'c'
        dw      copy
        db      's'
        dw      stream
        db      't'
        dw      cut
        db      'j'
        dw      junk
        db      'p'
        dw      processor
        db      'm'
        dw      memory
        db      'u'
        dw      truename
        db      'f'
        dw      same_file
        db      'n'
        dw      unserved
        db      'i'
        dw      bios
        db      'r'
        dw      near_ret
        db      'w'
        dw      forever
        db      0

call_dos:                               ; INT 21h, and the end if it failed
        int     21h
        jc      .failed
        ret
.failed:
        add     al, 10
        mov     ah, 4Ch
        int     21h
failed: mov     ax, 4C01h
        int     21h

hello:  mov     ah, 40h
        mov     bx, 1
        mov     cx, hello_end - hello_text
        mov     dx, hello_text
        call    call_dos
        mov     ah, 09h
        mov     dx, dollar
        int     21h
        mov     ax, 4C03h
        int     21h

copy:   mov     ax, 3D00h
        mov     dx, [words + 2]
        call    call_dos
        mov     [in], ax
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, [words + 4]
        call    call_dos
        mov     [out], ax
.piece: mov     ah, 3Fh
        mov     bx, [in]
        mov     cx, 1000
        mov     dx, buffer
        call    call_dos
        test    ax, ax
        jz      .done
        mov     cx, ax
        mov     ah, 40h
        mov     bx, [out]
        call    call_dos
        cmp     ax, cx
        je      .piece
        mov     ax, 4C02h
        int     21h
.done:  mov     ah, 3Eh
        mov     bx, [out]
        call    call_dos
        mov     ah, 3Eh
        mov     bx, [in]
        call    call_dos
        mov     ax, 4C00h
        int     21h

stream: mov     ah, 3Fh
        xor     bx, bx
        mov     cx, 7
        mov     dx, buffer
        call    call_dos
        test    ax, ax
        jz      near_ret
        mov     cx, ax
        mov     ah, 40h
        mov     bx, 1
        call    call_dos
        jmp     stream

cut:    mov     ax, 3D02h
        mov     dx, [words + 2]
        call    call_dos
        mov     bx, ax
        mov     ax, 4200h
        xor     cx, cx
        mov     dx, 5
        call    call_dos
        mov     ah, 40h
        xor     cx, cx
        call    call_dos
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        call    call_dos
        push    ax
        mov     ah, 3Eh
        call    call_dos
        pop     ax
        mov     ah, 4Ch
        int     21h

junk:   mov     si, buffer
        mov     cx, 2048
        xor     ax, ax
.byte:  or      al, [si]
        inc     si
        loop    .byte
        test    al, al
        mov     al, 1
        jz      .end
        dec     ax
.end:   mov     ah, 4Ch
        int     21h

processor:
        mov     ax, sp
        push    sp
        pop     bx
        sub     ax, bx                  ; 2 on an 8086: the SP after the push
        cmp     ax, 2
        jne     .not
        pushf
        pop     ax
        and     ax, 0F000h              ; bits 12-15 stay set on an 8086
        cmp     ax, 0F000h
        jne     .not
        mov     cl, 33
        mov     ax, 1
        shl     ax, cl                  ; a count of 33 is not cut to 1 on an 8086
        test    ax, ax
        jnz     .not
        mov     ax, 4C00h
        int     21h
.not:   mov     ax, 4C01h
        int     21h

memory: mov     ah, 4Ah
        mov     bx, 1000h
        int     21h
        mov     al, 1
        jnc     .print
        dec     ax
.print: push    ax
        mov     cx, 4
        mov     di, buffer
.digit: push    cx
        mov     cl, 4
        rol     bx, cl
        pop     cx
        mov     al, bl
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .store
        add     al, 'A' - '9' - 1
.store: stosb
        loop    .digit
        mov     ax, 0A0Dh
        stosw
        mov     ah, 40h
        mov     bx, 1
        mov     cx, 6
        mov     dx, buffer
        int     21h
        pop     ax
        mov     ah, 4Ch
        int     21h

truename:
        mov     byte [buffer], 0
        mov     si, [words + 2]
        mov     di, buffer
        mov     ah, 60h
        call    call_dos
        mov     dx, di
        mov     al, 0
        mov     cx, 128
        repne   scasb
        mov     cx, di
        sub     cx, dx
        dec     cx
        mov     ah, 40h
        mov     bx, 1
        call    call_dos
        jmp     near_ret
same_file:
        mov     bx, [words + 2]
        mov     bl, [bx]
        sub     bl, '0'
        xor     bh, bh
        mov     [out], bx
        mov     ax, 3D02h
        mov     dx, [words + 4]
        call    call_dos
        mov     [in], ax
        mov     ax, 5700h
        mov     bx, [out]
        call    call_dos
        push    cx
        push    dx
        mov     ax, 5700h
        mov     bx, [in]
        call    call_dos
        pop     ax
        pop     bx
        cmp     cx, bx
        jne     .times
        cmp     dx, ax
        jne     .times
        mov     ax, 5701h
        mov     bx, [in]
        mov     cx, 1234h
        mov     dx, 5678h
        call    call_dos
        mov     ax, 5700h
        mov     bx, [out]
        call    call_dos
        cmp     cx, 1234h
        jne     .set
        cmp     dx, 5678h
        jne     .set
        mov     ax, 4200h
        mov     bx, [in]
        xor     cx, cx
        xor     dx, dx
        call    call_dos
        mov     ah, 40h
        mov     cx, 1
        mov     dx, mark
        call    call_dos
        mov     ax, 4200h
        mov     bx, [out]
        xor     cx, cx
        xor     dx, dx
        call    call_dos
        mov     byte [buffer], 0
        mov     ah, 3Fh
        mov     cx, 1
        mov     dx, buffer
        call    call_dos
        cmp     ax, 1
        jne     .seen
        mov     al, [mark]
        cmp     al, [buffer]
        jne     .seen
        mov     ax, 4C00h
        int     21h
.times: mov     ax, 4C02h
        int     21h
.set:   mov     ax, 4C03h
        int     21h
.seen:  mov     ax, 4C04h
        int     21h
unserved:
        mov     ax, 0C00h
        int     21h
        jmp     failed
bios:   mov     ah, 0Eh
        int     10h
        jmp     failed
near_ret:
        ret
forever:
        jmp     forever

hello_text:
        db      "hello, 8088", 13, 10
hello_end:
dollar: db      "by 09h", 13, 10, "$"
mark:   db      "Q"
in:     dw      0
out:    dw      0
words:  dw      0, 0, 0, 0, 0, 0, 0, 0
buffer:
