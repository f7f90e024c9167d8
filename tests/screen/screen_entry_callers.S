// A call site with the context marker for the screen attribute entries:
// calls a routine of four arguments; its marked routine answers a block
// whose word at byte 20 the test sets.

    .data
    .globl screen_call_block
    .p2align 2
screen_call_block:
    .fill 8, 4, 0

    .text
// marked_screen_call4(fn, a, b, c, d): fn(a, b, c, d) with the marker after the call.
    .globl marked_screen_call4
    .type marked_screen_call4, @function
marked_screen_call4:
    push %ebp
    mov %esp, %ebp
    push %ebx
    sub $12, %esp
    push 24(%ebp)
    push 20(%ebp)
    push 16(%ebp)
    push 12(%ebp)
    call *8(%ebp)
1:  .byte 0xF7, 0xC2
    .long screen_call_marked - 1b
    add $28, %esp
    pop %ebx
    pop %ebp
    ret
    .size marked_screen_call4, . - marked_screen_call4

// EBX = screen_call_block, EAX = 1.
    .type screen_call_marked, @function
screen_call_marked:
    call 2f
2:  pop %ebx
    lea screen_call_block - 2b(%ebx), %ebx
    mov $1, %eax
    ret
    .size screen_call_marked, . - screen_call_marked

    .section .note.GNU-stack, "", @progbits
