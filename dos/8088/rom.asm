; A stand-in system ROM for an emulated IBM PC, written for the 8088 test leg.
; It is no BIOS: it sets every interrupt vector, has the host load one .COM
; program with its PSP and command tail, and jumps to it. INT 20h and INT 21h
; are served by the host: the handler leaves the registers in a mailbox in low
; memory and rings a bell there, which a write tap on the host side answers
; before the next instruction runs. Memory is left as the host filled it: a
; real PC clears nothing for a program either.
        cpu     8086
        org     0E000h                  ; 8 KiB at F000:E000

MB      equ     0500h                   ; the mailbox, in segment 0
MB_AX   equ     MB + 00h
MB_BX   equ     MB + 02h
MB_CX   equ     MB + 04h
MB_DX   equ     MB + 06h
MB_SI   equ     MB + 08h
MB_DI   equ     MB + 0Ah
MB_BP   equ     MB + 0Ch
MB_DS   equ     MB + 0Eh
MB_ES   equ     MB + 10h
MB_CF   equ     MB + 12h                ; 1: set the carry flag on return
MB_KIND equ     MB + 14h                ; what rang: see the K_ values
MB_IP   equ     MB + 16h                ; the caller's CS:IP
MB_CS   equ     MB + 18h
MB_SP   equ     MB + 1Ah                ; the caller's SS:SP after the INT
MB_SS   equ     MB + 1Ch
MB_BELL equ     MB + 1Eh                ; a byte written here calls the host
MB_DONE equ     MB + 1Fh                ; the host sets it when the load is done

K_LOAD  equ     0100h                   ; AX: PSP segment, BX: top of memory
K_INT   equ     0200h                   ; + the vector of an unexpected interrupt
K_INT20 equ     0020h
K_INT21 equ     0021h

start:
        cli
        cld
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 0700h               ; under the mailbox's page, as a BIOS's stack
        ; The 8259 set up as a PC's BIOS sets it, every line masked: no device
        ; interrupt reaches the program.
        mov     al, 13h
        out     20h, al
        mov     al, 08h
        out     21h, al
        mov     al, 09h
        out     21h, al
        mov     al, 0FFh
        out     21h, al
        xor     al, al
        out     0A0h, al                ; no NMI

        ; Every vector to a stub that reports it, then 20h and 21h to theirs.
        xor     di, di
        mov     es, di
        mov     ax, stubs
.vector:
        stosw
        xchg    ax, bx
        mov     ax, cs
        stosw
        xchg    ax, bx
        add     ax, stub_size
        cmp     di, 400h
        jb      .vector
        mov     word [es:20h * 4], int20
        mov     word [es:21h * 4], int21

        ; The host writes the program, its PSP's tail and FCBs and answers
        ; with the segment and the top of memory. It may start late: ring
        ; until it has.
        mov     byte [MB_DONE], 0
        mov     word [MB_KIND], K_LOAD
.load:
        mov     byte [MB_BELL], 1
        cmp     byte [MB_DONE], 0
        je      .load
        mov     dx, [MB_AX]             ; the PSP's segment
        mov     bx, [MB_BX]             ; the first paragraph past memory
        mov     es, dx
        mov     word [es:00h], 20CDh    ; INT 20h
        mov     [es:02h], bx
        mov     byte [es:05h], 9Ah      ; CALL FAR to the old entry, unused here
        mov     word [es:06h], 0FFF0h
        mov     word [es:08h], 0F000h
        mov     word [es:0Ah], int20    ; INT 22h, 23h, 24h as DOS saves them
        mov     [es:0Ch], cs
        mov     word [es:0Eh], int20
        mov     [es:10h], cs
        mov     word [es:12h], int20
        mov     [es:14h], cs
        mov     word [es:50h], 21CDh    ; INT 21h, RETF
        mov     byte [es:52h], 0CBh

        ; The stack at the top of the segment, or of memory if that is lower,
        ; with a zero word pushed there: SP is FFFEh, and a near RET ends the
        ; program at PSP:0000.
        mov     ax, bx
        sub     ax, dx
        xor     sp, sp
        cmp     ax, 1000h
        jae     .stack
        mov     cl, 4
        shl     ax, cl
        mov     sp, ax
.stack:
        mov     ss, dx
        xor     ax, ax
        push    ax
        mov     ds, dx
        ; Registers as DOS leaves them undefined: whatever the host chose.
        push    dx
        mov     ax, 0100h
        push    ax
        xor     ax, ax
        mov     es, ax
        mov     bx, [es:MB_BX + 20h]
        mov     cx, [es:MB_CX + 20h]
        mov     si, [es:MB_SI + 20h]
        mov     di, [es:MB_DI + 20h]
        mov     bp, [es:MB_BP + 20h]
        mov     ax, [es:MB_DX + 20h]
        push    ax
        xor     ax, ax                  ; both FCB drives valid
        pop     dx
        push    ds
        pop     es
        sti
        retf

; INT 21h and INT 20h: the registers into the mailbox, the bell, and back with
; the registers and the carry flag the host left there.
int20:
        push    ax
        mov     ax, K_INT20
        jmp     call_host
int21:
        push    ax
        mov     ax, K_INT21
call_host:
        push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        pop     word [MB_KIND]
        pop     word [MB_DS]
        pop     word [MB_AX]
        mov     [MB_BX], bx
        mov     [MB_CX], cx
        mov     [MB_DX], dx
        mov     [MB_SI], si
        mov     [MB_DI], di
        mov     [MB_BP], bp
        mov     [MB_ES], es
        mov     [MB_SS], ss
        mov     [MB_SP], sp
        mov     bx, sp
        mov     ax, [ss:bx]
        mov     [MB_IP], ax
        mov     ax, [ss:bx + 2]
        mov     [MB_CS], ax
        mov     byte [MB_BELL], 1
        ; Back here unless the program ended; if it did, the host stops the
        ; machine and the processor waits for it.
        cmp     word [MB_KIND], 0
        jne     halt
        mov     ax, [ss:bx + 4]
        and     ax, 0FFFEh
        or      ax, [MB_CF]
        mov     [ss:bx + 4], ax
        mov     ax, [MB_AX]
        mov     bx, [MB_BX]
        mov     cx, [MB_CX]
        mov     dx, [MB_DX]
        mov     si, [MB_SI]
        mov     di, [MB_DI]
        mov     bp, [MB_BP]
        mov     es, [MB_ES]
        mov     ds, [MB_DS]
        iret

halt:
        cli
        hlt
        jmp     short halt

; Any other interrupt: the program did not expect it, or called what is not
; there (BIOS, a vector it never set). Reported, and the run ends.
unexpected:
        or      ax, K_INT
        jmp     call_host

stubs:
%assign n 0
%rep 256
        push    ax
        mov     ax, n
        jmp     strict near unexpected
%assign n n + 1
%endrep
stub_size equ   ($ - stubs) / 256

        times   1FF0h - ($ - $$) db 0FFh
reset:
        jmp     0F000h:start            ; FFFF:0000
        db      '12/26/26'
        db      0FFh, 0FEh, 0           ; model byte: PC
