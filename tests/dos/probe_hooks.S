// PROBE X's hooks of the program it runs (see probe.cpp): INT 10h notes the program's font
// load (AX=1110h) and DAC write (AX=1012h); INT 21h then, at the program's next DOS call,
// raises INT 23h once, as DOS does when it meets a Ctrl-C there with BREAK ON. Both go on to
// the vectors they took over. Code and data share PROBE's segment, reached through CS.
        .code16
        .text
        .global probeVideoHook
probeVideoHook:
        cmpw    $0x1110, %ax
        jne     1f
        orb     $1, %cs:probeSeen
1:      cmpw    $0x1012, %ax
        jne     2f
        orb     $2, %cs:probeSeen
2:      ljmp    *%cs:probeOldVideo

        .global probeDosHook
probeDosHook:
        cmpb    $3, %cs:probeSeen
        jne     1f
        movb    $7, %cs:probeSeen
        int     $0x23
1:      ljmp    *%cs:probeOldDos

        .data
        .balign 4
        .global probeOldVideo, probeOldDos, probeSeen
probeOldVideo:
        .long   0
probeOldDos:
        .long   0
probeSeen:
        .byte   0

        .section .note.GNU-stack, "", @progbits
