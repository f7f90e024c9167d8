// A call site with the context marker for the call-by-number device
// routine tests: the marked routine answers device_marked_block, whose
// words the test sets (+16 the context word, +20 the run-time area).

    .data
    .globl device_marked_block
    .p2align 2
device_marked_block:
    .fill 8, 4, 0

    .text
// device_marked_call(fn, a, b): fn(a, b) with the marker after the call.
    .globl device_marked_call
    .type device_marked_call, @function
device_marked_call:
    push %ebp
    mov %esp, %ebp
    push %ebx
    sub $12, %esp
    push 16(%ebp)
    push 12(%ebp)
    call *8(%ebp)
1:  .byte 0xF7, 0xC2
    .long device_marked_routine - 1b
    add $20, %esp
    pop %ebx
    pop %ebp
    ret
    .size device_marked_call, . - device_marked_call

    .type device_marked_routine, @function
device_marked_routine:
    call 2f
2:  pop %ebx
    lea device_marked_block - 2b(%ebx), %ebx
    mov $1, %eax
    ret
    .size device_marked_routine, . - device_marked_routine

    .section .note.GNU-stack,"",@progbits
