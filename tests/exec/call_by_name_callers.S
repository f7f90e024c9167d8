// Callers for the CALL tests: a call site with the context marker that
// calls a routine of five arguments, its marked routine answering a block
// whose word at byte 20 the test sets.

    .data
    .globl test_call_block
    .p2align 2
test_call_block:
    .fill 8, 4, 0

    .text
// marked_call5(fn, a, b, c, d, e): fn(a, b, c, d, e) with the marker after the call.
    .globl marked_call5
    .type marked_call5, @function
marked_call5:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push 28(%ebp)
    push 24(%ebp)
    push 20(%ebp)
    push 16(%ebp)
    push 12(%ebp)
    call *8(%ebp)
1:  .byte 0xF7, 0xC2
    .long test_call_marked - 1b
    add $20, %esp
    pop %ebx
    pop %ebp
    ret
    .size marked_call5, . - marked_call5

// EBX = test_call_block, EAX = 1.
    .type test_call_marked, @function
test_call_marked:
    call 2f
2:  pop %ebx
    lea test_call_block - 2b(%ebx), %ebx
    mov $1, %eax
    ret
    .size test_call_marked, . - test_call_marked

// call_with_al(fn, al, a, b): fn(a, b) entered with AL = al, as a call-through routine is.
    .globl call_with_al
    .type call_with_al, @function
call_with_al:
    push %ebp
    mov %esp, %ebp
    sub $8, %esp
    push 20(%ebp)
    push 16(%ebp)
    mov 12(%ebp), %eax
    call *8(%ebp)
    leave
    ret
    .size call_with_al, . - call_with_al

    .section .note.GNU-stack, "", @progbits
