// A call site with the context marker after its call (the bytes F7 C2 and
// the displacement to its marked routine), keeping the C stack alignment at
// the call. The marked routine answers EBX = test_marked_block, whose words
// the test sets (+16 the context word, +20 the run-time area), and
// EAX = 0x5A5A1234.

    .data
    .globl test_marked_block
    .p2align 2
test_marked_block:
    .fill 8, 4, 0

    .text
// marked_call(fn, a, b): fn(a, b) with the marker after the call.
    .globl marked_call
    .type marked_call, @function
marked_call:
    push %ebp
    mov %esp, %ebp
    push %ebx
    sub $12, %esp
    push 16(%ebp)
    push 12(%ebp)
    call *8(%ebp)
1:  .byte 0xF7, 0xC2
    .long test_marked_routine - 1b
    add $20, %esp
    pop %ebx
    pop %ebp
    ret
    .size marked_call, . - marked_call

    .type test_marked_routine, @function
test_marked_routine:
    call 2f
2:  pop %ebx
    lea test_marked_block - 2b(%ebx), %ebx
    mov $0x5A5A1234, %eax
    ret
    .size test_marked_routine, . - test_marked_routine

    .section .note.GNU-stack,"",@progbits
