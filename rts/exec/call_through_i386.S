// The call-through routines that _kQfindp answers for entries that are not
// natively callable. Each is called as its target would be: AL the number
// of argument words, the arguments on the stack above the return address,
// removed by the caller. Each hands the count and the arguments' address to
// its C body, with the stack aligned, and returns the body's EDX:EAX.

    .text

.macro call_through name, body
    .globl \name
    .hidden \name
    .type \name, @function
    .p2align 4
\name:
    push %ebp
    mov %esp, %ebp
    movzbl %al, %eax
    lea 8(%ebp), %edx
    and $-16, %esp
    sub $8, %esp
    push %edx
    push %eax
    call \body
    leave
    ret
    .size \name, . - \name
.endm

    call_through xe_call_through_plain, xe_call_through_enter
    call_through xe_call_through_indexed, xe_call_through_indexed_enter

    .section .note.GNU-stack, "", @progbits
