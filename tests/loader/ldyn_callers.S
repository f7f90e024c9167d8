// uint64_t ldyn_call(const void* record, void* cell, uint32_t a, uint32_t b):
// calls _kQldyn as generated code does (EAX the name record, ECX the cell)
// with two stack arguments, and answers its EDX:EAX.
    .text
    .globl ldyn_call
    .type ldyn_call, @function
    .p2align 4
ldyn_call:
    push %ebp
    mov %esp, %ebp
    and $-16, %esp
    sub $8, %esp
    push 20(%ebp)
    push 16(%ebp)
    mov 8(%ebp), %eax
    mov 12(%ebp), %ecx
    call _kQldyn
    mov %ebp, %esp
    pop %ebp
    ret
    .size ldyn_call, . - ldyn_call

    .section .note.GNU-stack, "", @progbits
