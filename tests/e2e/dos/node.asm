; A node of the board as a DOS program: opens TWUSERS.DAT for reading and
; writing, reads user 5's calls counter, makes OPENED.FLG to say so, waits
; until GO.FLG holds a byte, then writes the counter back plus one through
; the same handle and closes the file. Assembled by the test itself:
; nasm -f bin -o NODE.COM node.asm
        org 100h
record  equ 4*315+132
        mov ax, 3D02h           ; open read/write
        mov dx, users
        int 21h
        jc fail
        mov [handle], ax
        mov bx, ax
        call seek
        mov ah, 3Fh             ; read the counter
        mov bx, [handle]
        mov cx, 2
        mov dx, calls
        int 21h
        jc fail
        mov ah, 3Ch             ; create OPENED.FLG: read
        xor cx, cx
        mov dx, opened
        int 21h
        jc fail
        mov bx, ax
        mov ah, 3Eh
        int 21h
        mov ax, 3D00h           ; open GO.FLG
        mov dx, go
        int 21h
        jc fail
        mov [gohandle], ax
poll:   mov bx, [gohandle]      ; until it holds a byte
        mov ax, 4200h
        xor cx, cx
        xor dx, dx
        int 21h
        mov ah, 3Fh
        mov bx, [gohandle]
        mov cx, 1
        mov dx, scratch
        int 21h
        jc fail
        cmp ax, 1
        jne poll
        inc word [calls]
        mov bx, [handle]
        call seek
        mov ah, 40h             ; write the counter back
        mov bx, [handle]
        mov cx, 2
        mov dx, calls
        int 21h
        jc fail
        mov ah, 3Eh
        mov bx, [handle]
        int 21h
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C01h
        int 21h
seek:   mov ax, 4200h
        xor cx, cx
        mov dx, record
        int 21h
        ret
users   db 'TWUSERS.DAT', 0
opened  db 'OPENED.FLG', 0
go      db 'GO.FLG', 0
handle  dw 0
gohandle dw 0
calls   dw 0
scratch db 0
