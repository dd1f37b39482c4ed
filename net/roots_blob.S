/* The carried trust anchors (net/roots/roots.pem), linked into the program as data so
   that nothing is read from disk at run time. */
    .section .rodata
    .global sorabel_carried_roots_begin
    .global sorabel_carried_roots_end
    .balign 16
sorabel_carried_roots_begin:
    .incbin "net/roots/roots.pem"
sorabel_carried_roots_end:
    .byte 0
    .section .note.GNU-stack,"",%progbits
