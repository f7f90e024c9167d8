// Callers for the forwarding tests: gate calls with and without a marker
// into code, a callee-pops call that records how the stack came back, a
// caller that checks the registers the trampoline must restore, and the
// x87 store.

    .data
    .globl gate_stack_difference
gate_stack_difference:          // ESP after the gate's return minus ESP before the pushes
    .long 0
not_code_either:
    .long 0

    .text
// A marked routine: answers EAX = 0xC0DE0001; its code holds the count 3
// at offset 20.
    .type gate_marked_routine, @function
    .p2align 4
gate_marked_routine:
    mov $0xC0DE0001, %eax
    ret
    .fill 14, 1, 0x90
    .long 3
    .size gate_marked_routine, . - gate_marked_routine

// gate_call(gate, a, b): gate(a, b) with a marker into gate_marked_routine.
    .globl gate_call
    .type gate_call, @function
gate_call:
    push %ebp
    mov %esp, %ebp
    sub $8, %esp
    push 16(%ebp)
    push 12(%ebp)
    call *8(%ebp)
1:  .byte 0xF7, 0xC2
    .long gate_marked_routine - 1b
    leave
    ret
    .size gate_call, . - gate_call

// The same with a marker whose target is data.
    .globl gate_call_outside
    .type gate_call_outside, @function
gate_call_outside:
    push %ebp
    mov %esp, %ebp
    sub $8, %esp
    push 16(%ebp)
    push 12(%ebp)
    call *8(%ebp)
1:  .byte 0xF7, 0xC2
    .long not_code_either - 1b
    leave
    ret
    .size gate_call_outside, . - gate_call_outside

// callee_pops_call(gate, a, b, c): pushes three words and calls the gate
// with the marker; keeps how far ESP moved; answers the gate's EAX (EDX
// as it came).
    .globl callee_pops_call
    .type callee_pops_call, @function
callee_pops_call:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    sub $4, %esp
    mov %esp, %esi
    push 20(%ebp)
    push 16(%ebp)
    push 12(%ebp)
    call *8(%ebp)
1:  .byte 0xF7, 0xC2
    .long gate_marked_routine - 1b
    call 2f
2:  pop %ecx
    mov %esp, %ebx
    sub %esi, %ebx
    mov %ebx, gate_stack_difference - 2b(%ecx)
    mov %esi, %esp
    add $4, %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
    .size callee_pops_call, . - callee_pops_call

// registers_kept(fn): calls fn with known ECX, EDX, EBX, ESI and EDI;
// answers 1 when all five come back as they went.
    .globl registers_kept
    .type registers_kept, @function
registers_kept:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    sub $12, %esp
    mov $0x11111111, %ecx
    mov $0x22222222, %edx
    mov $0x33333333, %ebx
    mov $0x44444444, %esi
    mov $0x55555555, %edi
    call *8(%ebp)
    xor %eax, %eax
    cmp $0x11111111, %ecx
    jne 1f
    cmp $0x22222222, %edx
    jne 1f
    cmp $0x33333333, %ebx
    jne 1f
    cmp $0x44444444, %esi
    jne 1f
    cmp $0x55555555, %edi
    jne 1f
    mov $1, %eax
1:  add $12, %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
    .size registers_kept, . - registers_kept

// store_through_fpu(value, out): loads the double, stores it with
// store_fpu_double; answers 0 when the x87 stack is as deep as before.
    .globl store_through_fpu
    .type store_through_fpu, @function
store_through_fpu:
    push %ebx
    fnstsw %ax
    movzwl %ax, %ebx
    fldl 8(%esp)
    mov 16(%esp), %ecx
    call store_fpu_double
    fnstsw %ax
    movzwl %ax, %eax
    xor %ebx, %eax
    and $0x3800, %eax
    pop %ebx
    ret
    .size store_through_fpu, . - store_through_fpu

    .section .note.GNU-stack, "", @progbits
