// Dynamic component forwarding, the call gates and the pieces of code the
// loader copies and the debugger points to. A forwarding entry leaves the
// caller's stack exactly as it found it when it jumps on, so the entry it
// reaches sees the caller's arguments and returns straight to the caller.

    .data
// The name records: four characters, a 0, then the unaligned cache slot.
// Each starts a 16-byte block, so its slot never crosses a cache line.
    .globl ldyn_record_kqfh
    .hidden ldyn_record_kqfh
    .type ldyn_record_kqfh, @object
    .p2align 4
ldyn_record_kqfh:
    .ascii "kQFH"
    .byte 0
    .long 0
    .size ldyn_record_kqfh, 9

    .globl ldyn_record_veze
    .hidden ldyn_record_veze
    .type ldyn_record_veze, @object
    .p2align 4
ldyn_record_veze:
    .ascii "VEZE"
    .byte 0
    .long 0
    .size ldyn_record_veze, 9

// The debug-break block: handler, then its three arguments.
    .globl debug_break
    .hidden debug_break
    .type debug_break, @object
    .p2align 2
debug_break:
    .fill 4, 4, 0
    .size debug_break, 16

// The thunk template is data: the loader copies it, and it holds the
// resolver's absolute address, which only a relocation of data may fill.
    .section .data.rel.ro, "aw"
    .p2align 4
thunk_template:
    .byte 0xE8, 0x00, 0x00, 0x00, 0x00    // call .+5: pushes the copy's address + 5
    .byte 0xB8                            // mov $ldyn_thunk_resolve, %eax
    .long ldyn_thunk_resolve
    .byte 0xFF, 0xD0                      // call *%eax
    .byte 0x83, 0xC4, 0x04                // add $4, %esp
    .byte 0xFF, 0xE0                      // jmp *%eax
thunk_end:

    .text

// EAX = name record, ECX = slot. EDX reaches the entry unchanged.
    .globl _kQldyn
    .type _kQldyn, @function
    .p2align 4
_kQldyn:
forward:
    push %ebp
    mov %esp, %ebp
    push %edx
    and $-16, %esp
    sub $8, %esp
    push %ecx
    push %eax
    call ldyn_entry_for
    mov -4(%ebp), %edx
    mov %ebp, %esp
    pop %ebp
    jmp *%eax
    .size _kQldyn, . - _kQldyn

    .globl EXTFH
    .type EXTFH, @function
    .p2align 4
EXTFH:
    call 1f
1:  pop %eax
    lea ldyn_record_kqfh - 1b(%eax), %eax
    lea 5(%eax), %ecx
    jmp forward
    .size EXTFH, . - EXTFH

    .globl kq_ldyn_call
    .hidden kq_ldyn_call
    .type kq_ldyn_call, @function
    .p2align 4
kq_ldyn_call:
    call 1f
1:  pop %eax
    lea ldyn_record_veze - 1b(%eax), %eax
    lea 5(%eax), %ecx
    jmp forward
    .size kq_ldyn_call, . - kq_ldyn_call

// In: EBP = the gate's frame. Out: EAX = the context result of the gate's
// caller (0 without a marker into registered code), EDX = the marked
// routine or 0.
    .p2align 4
gate_context:
    mov %ebp, %ecx
    call call_marker_find
    mov %eax, %edx
    test %eax, %eax
    jz 1f
    push %edx
    mov (%ecx), %eax
    call *%edx
    pop %edx
1:  ret

    .globl call_gate_caller_pops
    .hidden call_gate_caller_pops
    .type call_gate_caller_pops, @function
    .p2align 4
call_gate_caller_pops:
    push %ebp
    mov %esp, %ebp
    push %ebx
    call gate_context
    lea 8(%ebp), %edx
    and $-16, %esp
    sub $8, %esp
    push %eax
    push %edx
    call call_gate_entry_call
    lea -4(%ebp), %esp
    pop %ebx
    pop %ebp
    ret
    .size call_gate_caller_pops, . - call_gate_caller_pops

    .globl call_gate_callee_pops
    .hidden call_gate_callee_pops
    .type call_gate_callee_pops, @function
    .p2align 4
call_gate_callee_pops:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    call gate_context
    mov %eax, %edi                  // the context result
    xor %esi, %esi
    test %edx, %edx
    jz 1f
    mov 20(%edx), %esi              // the count, 20 bytes into the marked routine
1:  and $-16, %esp
    sub $12, %esp
    push %esi
    call call_gate_argument_words
    mov %eax, %esi
    add $4, %esp
    sub $12, %esp
    lea 8(%ebp), %edx
    push %edi
    push %edx
    call call_gate_entry_call
    // EDX:EAX is the answer. The return address moves up over the
    // argument words the gate removes; then the frame is dropped.
    mov 4(%ebp), %ecx
    mov %ecx, 4(%ebp,%esi,4)
    lea 4(%ebp,%esi,4), %ecx
    mov -12(%ebp), %edi
    mov -8(%ebp), %esi
    mov -4(%ebp), %ebx
    mov (%ebp), %ebp
    mov %ecx, %esp
    ret
    .size call_gate_callee_pops, . - call_gate_callee_pops

    .globl store_fpu_double
    .type store_fpu_double, @function
    .p2align 4
store_fpu_double:
    fstpl (%ecx)
    ret
    .size store_fpu_double, . - store_fpu_double

    .globl ldyn_thunk_template
    .hidden ldyn_thunk_template
    .type ldyn_thunk_template, @function
    .p2align 4
ldyn_thunk_template:
    call 1f
1:  pop %eax
    lea thunk_template - 1b(%eax), %eax
    ret
    .size ldyn_thunk_template, . - ldyn_thunk_template

    .globl ldyn_thunk_size
    .hidden ldyn_thunk_size
    .type ldyn_thunk_size, @function
    .p2align 4
ldyn_thunk_size:
    mov $(thunk_end - thunk_template), %eax
    ret
    .size ldyn_thunk_size, . - ldyn_thunk_size

    .globl debug_break_trampoline
    .hidden debug_break_trampoline
    .type debug_break_trampoline, @function
    .p2align 4
debug_break_trampoline:
    push %ebp
    mov %esp, %ebp
    push %ecx
    push %edx
    push %eax
    call 1f
1:  pop %eax
    lea debug_break - 1b(%eax), %eax
    and $-16, %esp
    sub $4, %esp
    push 12(%eax)
    push 8(%eax)
    push 4(%eax)
    call *(%eax)
    lea -12(%ebp), %esp
    pop %eax
    pop %edx
    pop %ecx
    pop %ebp
    int3
    ret
    .size debug_break_trampoline, . - debug_break_trampoline

    .globl debug_callback_none
    .hidden debug_callback_none
    .type debug_callback_none, @function
    .p2align 4
debug_callback_none:
    ret
    .size debug_callback_none, . - debug_callback_none

    .globl debug_callback_none_2
    .hidden debug_callback_none_2
    .type debug_callback_none_2, @function
    .p2align 4
debug_callback_none_2:
    ret
    .size debug_callback_none_2, . - debug_callback_none_2

    .section .note.GNU-stack, "", @progbits
