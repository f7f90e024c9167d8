// Callers for the call-glue tests (each keeps the C stack alignment at its call): a call site whose marker points at
// data, one without a marker, and a target that records how it was called (the marked call site itself is
// support/marked_call.S).

    .data
    .globl test_recorded
test_recorded:                  // eax, edx spare, esp, ebp, then 8 argument words
    .fill 12, 4, 0
not_code:
    .long 0

    .text
// marked_call_outside(fn, a, b): fn(a, b) with a marker whose target is data, not code.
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

// plain_call(fn, a, b): fn(a, b) without a marker.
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
