; HOLD.COM, for .ci/dos: stays resident holding all the conventional memory
; DOS gives it but K KB, so that the programs run after it have less than K
; KB (their environment and DOS's headers take a little).
;   HOLD K

        cpu     8086
        org     100h

start:
        mov     si, 81h
.blank:
        lodsb
        cmp     al, ' '
        je      .blank
        dec     si
        call    read_decimal
        ; K KB in paragraphs, left free past what this program keeps.
        mov     cl, 6
        shl     bx, cl
        mov     ax, [2]
        mov     dx, cs
        sub     ax, dx
        sub     ax, bx
        jbe     .too_little
        cmp     ax, 16
        jb      .too_little
        mov     dx, ax
        mov     ax, 3100h
        int     21h
.too_little:
        mov     ah, 40h
        mov     bx, 2
        mov     cx, message_end - message
        mov     dx, message
        int     21h
        mov     ax, 4C01h
        int     21h

%include "decimal.inc"

message:        db      'HOLD: there is not that much memory', 13, 10
message_end:
