; DIRTY.COM, for .ci/dos: fills the memory DOS gave it with a pattern and
; ends, so that the next program, loaded there, finds no zeros where it has
; written nothing, as on a real PC (DOSBox starts with all memory cleared).

        cpu     8086
        org     100h

start:
        mov     bx, [2]
        mov     dx, cs
        add     dx, (image_end - $$ + 100h + 15) / 16
        cld
.paragraph:
        cmp     dx, bx
        jae     .done
        mov     es, dx
        xor     di, di
        mov     ax, dx
        xor     ax, 5AA5h
        mov     cx, 8
        rep     stosw
        inc     dx
        jmp     .paragraph
.done:
        mov     ax, 4C00h
        int     21h

image_end:
