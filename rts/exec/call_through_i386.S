// The call-through routines that _kQfindp answers for entries that are not
// natively callable. Each is called as its target would be: AL the number
// of argument words, the arguments on the stack above the return address,
// removed by the caller. Each hands the count and the arguments' address to
// its C body, with the stack aligned, and returns the body's EDX:EAX.

    .text

    .globl xe_call_through_plain
    .hidden xe_call_through_plain
    .type xe_call_through_plain, @function
    .p2align 4
xe_call_through_plain:
    push %ebp
    mov %esp, %ebp
    movzbl %al, %eax
    lea 8(%ebp), %edx
    and $-16, %esp
    sub $8, %esp
    push %edx
    push %eax
    call xe_call_through_enter
    leave
    ret
    .size xe_call_through_plain, . - xe_call_through_plain

    .globl xe_call_through_indexed
    .hidden xe_call_through_indexed
    .type xe_call_through_indexed, @function
    .p2align 4
xe_call_through_indexed:
    push %ebp
    mov %esp, %ebp
    movzbl %al, %eax
    lea 8(%ebp), %edx
    and $-16, %esp
    sub $8, %esp
    push %edx
    push %eax
    call xe_call_through_indexed_enter
    leave
    ret
    .size xe_call_through_indexed, . - xe_call_through_indexed

    .section .note.GNU-stack, "", @progbits
