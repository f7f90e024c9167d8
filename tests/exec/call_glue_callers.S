// Callers for the call-glue tests (each keeps the C stack alignment at its call): call sites with and without the context
// marker, and a target that records how it was called.

    .data
    .globl test_marked_block
    .p2align 2
test_marked_block:
    .fill 8, 4, 0
    .globl test_recorded
test_recorded:                  // eax, edx spare, esp, ebp, then 8 argument words
    .fill 12, 4, 0
not_code:
    .long 0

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

// The same with a marker whose target is data, not code.
    .globl marked_call_outside
    .type marked_call_outside, @function
marked_call_outside:
    push %ebp
    mov %esp, %ebp
    push %ebx
    sub $12, %esp
    push 16(%ebp)
    push 12(%ebp)
    call *8(%ebp)
1:  .byte 0xF7, 0xC2
    .long not_code - 1b
    add $20, %esp
    pop %ebx
    pop %ebp
    ret
    .size marked_call_outside, . - marked_call_outside

// The same without a marker.
    .globl plain_call
    .type plain_call, @function
plain_call:
    push %ebp
    mov %esp, %ebp
    push 16(%ebp)
    push 12(%ebp)
    call *8(%ebp)
    nop
    leave
    ret
    .size plain_call, . - plain_call

// EBX = the marked block, EAX = 0x5A5A1234.
    .type test_marked_routine, @function
test_marked_routine:
    call 2f
2:  pop %ebx
    lea test_marked_block - 2b(%ebx), %ebx
    mov $0x5A5A1234, %eax
    ret
    .size test_marked_routine, . - test_marked_routine

// Records EAX, ESP, EBP and the 8 words above the return address; answers
// EDX:EAX = 0x33334444:11112222.
    .globl record_call
    .type record_call, @function
record_call:
    push %ebx
    push %ecx
    call 3f
3:  pop %ebx
    lea test_recorded - 3b(%ebx), %ebx
    mov %eax, 0(%ebx)
    lea 8(%esp), %ecx
    mov %ecx, 8(%ebx)
    mov %ebp, 12(%ebx)
    xor %ecx, %ecx
4:  mov 12(%esp,%ecx,4), %eax
    mov %eax, 16(%ebx,%ecx,4)
    inc %ecx
    cmp $8, %ecx
    jne 4b
    mov $0x11112222, %eax
    mov $0x33334444, %edx
    pop %ecx
    pop %ebx
    ret
    .size record_call, . - record_call

    .section .note.GNU-stack, "", @progbits
