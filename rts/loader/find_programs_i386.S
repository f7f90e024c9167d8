// The warm-cache path of _kQfindp, as compiled code takes it for CALL
// "name" once resolved: the call site's own name, a native entry cached,
// no call-through asked, the run-time fully initialised. It reads the
// caches' sequence word, the cached entry and the word again, as every
// reader does (plain loads are not reordered with each other on x86), and
// answers the entry's address. Anything else goes on, with the caller's
// stack untouched, in ld_findp_resolve.

    .text

// EDX = the caller's return address: the position-independent base.
    .p2align 4
findp_pc:
    mov (%esp), %edx
    ret

    .globl _kQfindp
    .type _kQfindp, @function
    .p2align 4
_kQfindp:
    .cfi_startproc
    mov 12(%esp), %eax          // the call-site cache
    test %eax, %eax
    jz 1f
    lea 6(%eax), %ecx           // its name place
    cmp %ecx, 4(%esp)           // asked by the call site's own name?
    jne 1f
    testb $1, 16(%esp)          // the call-through routine asked for
    jnz 1f
    call findp_pc
    add $_GLOBAL_OFFSET_TABLE_, %edx
    mov _kQinit@GOT(%edx), %ecx
    cmpl $3, (%ecx)
    jne 1f
    mov ld_cache_sequence_word@GOTOFF(%edx), %ecx
    test $1, %cl                // a store is running
    jnz 1f
    mov (%eax), %eax            // the cached entry
    cmp ld_cache_sequence_word@GOTOFF(%edx), %ecx
    jne 1f                      // a store ran meanwhile
    test %eax, %eax
    jz 1f
    testb $0x80, 23(%eax)       // the flags word negative: not natively callable
    jnz 1f
    mov 12(%eax), %eax          // the entry address
    ret
1:  jmp ld_findp_resolve
    .cfi_endproc
    .size _kQfindp, . - _kQfindp

    .section .note.GNU-stack, "", @progbits
