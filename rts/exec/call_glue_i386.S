// Context probes and the generic call of i386 callers. Every entry keeps a
// standard frame, so that the frame it examines is always its caller's.

    .text

// In: ECX = a frame pointer. Out: EAX = the marked routine named by the
// marker at that frame's return address, or 0. ECX is kept. The call gates
// use it too (call_marker_find).
    .globl call_marker_find
    .hidden call_marker_find
    .type call_marker_find, @function
    .p2align 4
call_marker_find:
find_marker:
    mov 4(%ecx), %edx
    cmpw $0xC2F7, (%edx)
    jne 1f
    mov 2(%edx), %eax
    add %edx, %eax
    push %ecx
    push %eax
    push %eax
    call rt_code_address_known
    add $4, %esp
    mov %eax, %edx
    pop %eax
    pop %ecx
    test %edx, %edx
    jz 1f
    ret
1:  xor %eax, %eax
    ret

    .globl caller_context_probe
    .hidden caller_context_probe
    .type caller_context_probe, @function
    .p2align 4
caller_context_probe:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    mov (%ebp), %ecx
    call find_marker
    test %eax, %eax
    jz 2f
    mov %eax, %esi
    mov (%ecx), %eax
    xor %ebx, %ebx
    call *%esi
    mov 8(%ebp), %ecx
    test %ecx, %ecx
    jz 1f
    mov %ebx, (%ecx)
1:  mov 12(%ebp), %ecx
    test %ecx, %ecx
    jz 1f
    mov %eax, (%ecx)
1:  mov $1, %eax
    jmp 3f
2:  mov 8(%ebp), %ecx
    test %ecx, %ecx
    jz 1f
    movl $0, (%ecx)
1:  mov 12(%ebp), %ecx
    test %ecx, %ecx
    jz 1f
    movl $0, (%ecx)
1:  xor %eax, %eax
3:  pop %esi
    pop %ebx
    pop %ebp
    ret
    .size caller_context_probe, . - caller_context_probe

    .globl caller_context_call
    .hidden caller_context_call
    .type caller_context_call, @function
    .p2align 4
caller_context_call:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    mov (%ebp), %ecx
    call find_marker
    test %eax, %eax
    jz 1f
    mov %eax, %esi
    mov (%ecx), %eax
    call *%esi
1:  pop %esi
    pop %ebx
    pop %ebp
    ret
    .size caller_context_call, . - caller_context_call

// call_with_argument_vector(entry, count, arguments, descriptor, chain)
    .globl call_with_argument_vector
    .hidden call_with_argument_vector
    .type call_with_argument_vector, @function
    .p2align 4
call_with_argument_vector:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %ecx
    push %esi
    push %edi
    movzwl 12(%ebp), %ecx
    test %ecx, %ecx
    jnz 7f
    and $-16, %esp
    jmp 5f
7:
    mov 20(%ebp), %edx
    test %edx, %edx
    jz 3f
    testl $0x8000, 2(%edx)
    jz 3f
    cmpw %cx, (%edx)
    jne 3f
    // Words: one a parameter, plus (size - 1) / 4 for a by-value one.
    xor %eax, %eax
    lea 6(%edx), %esi
    mov %ecx, %ebx
1:  inc %eax
    testl $0x8000, 4(%esi)
    jz 2f
    mov (%esi), %edi
    test %edi, %edi
    jz 2f
    dec %edi
    shr $2, %edi
    add %edi, %eax
2:  add $8, %esi
    dec %ebx
    jnz 1b
    mov %eax, %ecx
    shl $2, %eax
    sub %eax, %esp
    and $-16, %esp
    mov 16(%ebp), %esi
    mov %esp, %edi
    mov %ecx, %ebx
    cld
    rep movsl
    mov %ebx, %ecx
    jmp 5f
    // One word a parameter, the first on top.
3:  mov %ecx, %eax
    shl $2, %eax
    sub %eax, %esp
    and $-16, %esp
    mov 16(%ebp), %esi
    xor %ebx, %ebx
4:  mov (%esi,%ebx,4), %eax
    mov %eax, (%esp,%ebx,4)
    inc %ebx
    cmp %ecx, %ebx
    jne 4b
5:  mov %ecx, %eax
    mov 8(%ebp), %edx
    call *%edx
6:  .byte 0xF7, 0xC2
    .long call_frame_descriptor - 6b
    lea -16(%ebp), %esp
    pop %edi
    pop %esi
    pop %ecx
    pop %ebx
    pop %ebp
    ret
    .size call_with_argument_vector, . - call_with_argument_vector

// In: EAX = the frame pointer of call_with_argument_vector. Out: EAX = its
// descriptor argument, EBX = the word after it.
    .globl call_frame_descriptor
    .hidden call_frame_descriptor
    .type call_frame_descriptor, @function
    .p2align 4
call_frame_descriptor:
    mov 24(%eax), %ebx
    mov 20(%eax), %eax
    ret
    .size call_frame_descriptor, . - call_frame_descriptor

    .section .note.GNU-stack, "", @progbits
