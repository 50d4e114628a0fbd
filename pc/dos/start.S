// Start-up code and interrupt entries of the DOS viewer.
//
// The program is one 64 KiB segment shared by code, data and stack, with CS = DS = ES = SS =
// the PSP's segment (the MZ header's CS and SS of FFF0h make that so), so the compiler's
// assumption that DS, ES and SS are equal holds and every near pointer is an offset in it.
//
// Everything up to the processor check uses 8086 instructions only: on an 8086 or 80286 the
// program must be able to say that it needs a 386 and end.

        .code16
        .section .startup, "ax"
        .global _start
_start:
        // An 8086 keeps FLAGS bits 12-15 set; an 80286 in real mode keeps bits 12-14 clear.
        pushf
        pushf
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lnot386
        pushf
        popw    %ax
        orw     $0x7000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        testw   $0x7000, %ax
        jz      .Lnot386
        popf

        // A 386: one segment for everything, our own stack, zeroed globals.
        cli
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        xorl    %ebp, %ebp
        calll   viewerMain
        calll   runtimeReturned

.Lnot386:
        popf
        // DS is the PSP's segment at entry, which is our CS.
        movw    $.Lnot386Message, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
.Lnot386Message:
        .ascii  "This program needs an 80386 or later processor.\r\n$"

// The entry of the hardware interrupt handler set up by interruptEntry. It may be entered at
// any moment: inside DOS, the BIOS or the mouse driver, on their stacks and with their
// segment registers and 32-bit register halves. It saves every register, switches to a stack
// of its own in our segment (compiled code addresses its locals through SS and DS alike and
// needs ESP's high half clear), and calls the procedure with DS = ES = SS = ours and DF clear.
// Hardware interrupts stay off throughout, so the entry is never re-entered.
        .text
        .global interruptStub
interruptStub:
        pushw   %ds
        pushw   %cs
        popw    %ds
        movl    %esp, interruptSavedStack
        movw    %ss, interruptSavedStack+4
        pushw   %ds
        popw    %ss
        movl    $interruptStackTop, %esp
        pushal
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushw   %ds
        popw    %es
        cld
        calll   *interruptProcedure
        popw    %gs
        popw    %fs
        popw    %es
        popal
        lssl    interruptSavedStack, %esp
        popw    %ds
        iret

// INT 1Bh, called by the BIOS keyboard handler when Ctrl-Break is pressed. The break is acted
// on at the next console line end; here it is only noted.
        .global breakStub
breakStub:
        movb    $1, %cs:breakPending
        iret

// INT 23h, called by DOS when it meets Ctrl-C. The program ends with status 255 from here,
// on its own stack (the one it ran on is given up), through the ordinary end.
        .global controlCStub
controlCStub:
        cli
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti
        cld
        calll   runtimeControlC

// INT 24h, called by DOS for a critical (disk) error. The error code, the low byte of DI,
// is kept for the failing call's result, and DOS is told to fail the call (AL = 3) instead
// of asking the user.
        .global criticalErrorStub
criticalErrorStub:
        pushw   %di
        andw    $0x00FF, %di
        incw    %di
        movw    %di, %cs:criticalErrorCode
        popw    %di
        movb    $3, %al
        iret

        .bss
        .balign 4
interruptSavedStack:
        .skip   6
        .balign 4
        .skip   512
interruptStackTop:

        .section .note.GNU-stack, "", @progbits
