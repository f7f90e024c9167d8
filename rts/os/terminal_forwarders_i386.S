// The forwarders of the terminal function table. Each jumps to its slot
// with the caller's stack untouched, so that whatever arguments the caller
// pushed reach the slot unchanged and the slot's result comes straight
// back. os_terminal_forward_target sets up the session as the slot's kind
// asks and picks the routine (one that answers -1 for a null slot).

    .text

// In: EAX = the slot, EDX = the kind.
    .p2align 4
forward:
    mov 4(%esp), %ecx       // the caller's first argument
    push %ecx               // three words: the call below sees a 16-byte aligned stack
    push %edx
    push %eax
    call os_terminal_forward_target
    add $12, %esp
    jmp *%eax

.macro forwarder name, slot, kind
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    mov $\slot, %eax
    mov $\kind, %edx
    jmp forward
    .size \name, . - \name
.endm

// The area looked up and the session set up.
    forwarder os_term_slot_0, 0, 0
    forwarder os_term_slot_1, 1, 0
    forwarder os_term_slot_2, 2, 0
    forwarder os_term_slot_3, 3, 0
    forwarder os_term_slot_4, 4, 0
    forwarder os_term_slot_22, 22, 0
    forwarder os_term_slot_23, 23, 0
// The first argument is the area; no set-up.
    forwarder os_term_slot_6, 6, 1
    forwarder os_term_slot_9, 9, 1
    forwarder os_term_slot_10, 10, 1
    forwarder os_term_slot_11, 11, 1
    forwarder os_term_slot_27, 27, 1
// The first argument is the area; set-up first.
    forwarder os_term_slot_7, 7, 2
    forwarder os_term_slot_13, 13, 2
    forwarder os_term_slot_14, 14, 2
    forwarder os_term_slot_15, 15, 2
    forwarder os_term_slot_16, 16, 2
    forwarder os_term_slot_17, 17, 2
    forwarder os_term_slot_18, 18, 2
    forwarder os_term_slot_21, 21, 2
    forwarder os_term_slot_25, 25, 2
    forwarder os_term_slot_26, 26, 2
// The window routines.
    forwarder DWGetFlags, 42, 0
    forwarder DWGetTitle, 43, 0
    forwarder DWMsgBox, 44, 0
    forwarder DWSetFlags, 45, 0
    forwarder DWSetFocus, 46, 0
    forwarder DWSetTitle, 47, 0
    forwarder DWShow, 48, 0
    forwarder DWVioGetMode, 49, 0
    forwarder DWVioSetMode, 50, 0

    .section .note.GNU-stack, "", @progbits
