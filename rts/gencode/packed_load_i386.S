// Packed loads into the decimal accumulators with a sign nibble: B and D
// negative (tmc_3702 into accumulator 1, tmc_3712 into accumulator 2), only
// D negative (tmc_3741, tmc_3751), the sign ignored (tmc_3704, tmc_3714).
// The fast path takes items of 1 to 20 bytes (up to 39 digits); an empty
// item or one of more than 20 bytes goes on, with the caller's stack
// untouched, in the routine's _general form (C++).
//
// What a load leaves: kind 1 (0x41 negative), status 0, the digits from
// the first significant one at digit 1 and zeros after them, E = alignment
// + n + 32747 for n significant digits; a zero is E = 0 and positive. The
// routine answers E.
//
// The fraction's bytes as they lie in memory are the item's bytes reversed
// (digits 39-40 first, digits 1-2 last), so an item word read big-endian
// (bswap) is stored whole at the place where its bytes land. Items of 1-4
// bytes are one number whose leading zero digits are shifted out at once.
// Longer ones: the first non-zero byte p is found a word at a time (words
// read as they lie, the lowest byte first; the last word read is the one
// that ends the item, so no read leaves it), the item's words from its end
// go below the top word, and the top word is the four bytes from p. When
// p's first nibble is zero, the digits then move up one nibble, in SSE2
// 64-bit lanes. Every read is within the item.
//
// Arguments (cdecl): end of item, count in bytes, alignment, frame pointer.

    .text

// The work area's end W is 0x1C below the frame pointer; accumulator 1
// starts 0x80 below W, accumulator 2 0x68 below.
    .macro PACKED_LOAD name, acc, general, negative_bt, negative_ror
    .globl \name
    .hidden \name
    .type \name, @function
    .p2align 4
\name:
    .cfi_startproc
    mov 4(%esp), %eax               // end
    cmpl $2, 8(%esp)                // count
    je 12f
    mov 8(%esp), %ecx
    lea -5(%ecx), %edx
    cmp $15, %edx
    jbe 30f                         // 5-20 bytes
    cmp $4, %ecx
    ja \general                     // more than 20
    je 13f
    cmp $1, %ecx
    jb \general                     // no bytes
    je 14f
    movzwl -2(%eax), %edx           // 3 bytes
    rolw $8, %dx
    movzbl -3(%eax), %eax
    shl $16, %eax
    or %edx, %eax
    jmp 10f
13: mov -4(%eax), %eax
    bswap %eax
    jmp 10f
14: movzbl -1(%eax), %eax
    jmp 10f
12: movzwl -2(%eax), %eax
    rolw $8, %ax                    // the two bytes as a number
// EAX = an item of 1-4 bytes as a number, the sign in its low nibble.
10: mov 16(%esp), %edx
    mov -0x1C(%edx), %edx           // W
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%edx)      // digits 9-40
    mov $\negative_bt, %ecx
    bt %eax, %ecx                   // the sign nibble, and the bit above it
    sbb %ecx, %ecx
    and $-16, %eax
    jz 15f
    and $0x40, %ecx
    inc %ecx
    mov %ecx, \acc(%edx)            // kind, status 0
    bsr %eax, %ecx
    and $0x1C, %ecx                 // 4k for k significant digits
    xor $0x1C, %ecx                 // 28 - 4k
    shl %cl, %eax
    mov %eax, \acc+20(%edx)
    shr $2, %ecx                    // 7 - k
    movzwl 12(%esp), %eax           // alignment, to 16 bits as E is kept
    add $32754, %ax
    sub %cx, %ax                    // E = alignment + 32747 + k
    mov %ax, \acc+2(%edx)
    ret
15: movl $1, \acc(%edx)             // zero: E = 0, positive
    movl $0, \acc+20(%edx)
    xor %eax, %eax
    ret

// 5-20 bytes: EAX = end, ECX = count, EDX = count - 5.
30: push %ebx
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebx, 0
    push %esi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %esi, 0
    mov 24(%esp), %ebx
    mov -0x1C(%ebx), %ebx           // W
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%ebx)      // digits 9-40
    not %edx                        // 4 - count: the start, from the last word
    mov -4(%eax), %ecx
    bswap %ecx                      // the last word, the sign byte lowest
    // The kind: bit 6 of the rotated mask is set for a negative sign nibble.
    mov $\negative_ror, %esi
    ror %cl, %esi
    and $0x40, %esi
    inc %esi
    mov %esi, \acc(%ebx)            // kind, status 0
    and $-16, %ecx                  // the sign nibble cleared
    // EDX := the first non-zero byte p less the last word's address, a
    // word at a time, then the last word itself (its bytes before EDX are
    // zero).
31: bsf -4(%eax,%edx), %esi
    jnz 32f
    add $4, %edx
    js 31b
    xor %edx, %edx
    bsf -4(%eax), %esi
    jz 91f
32: shr $3, %esi
    add %esi, %edx                  // r = 4 - n for n bytes from p
    imul $-2, %edx, %esi
    add 20(%esp), %esi
    add $32754, %esi                // E = alignment + 2n + 32746
    mov %si, \acc+2(%ebx)
    test %edx, %edx
    jns 40f                         // n <= 4
    mov %ecx, \acc+20(%ebx,%edx)    // the item's last word at its place
    cmp $-4, %edx
    jge 35f
    mov -8(%eax), %ecx
    bswap %ecx
    mov %ecx, \acc+24(%ebx,%edx)
    cmp $-8, %edx
    jge 35f
    mov -12(%eax), %ecx
    bswap %ecx
    mov %ecx, \acc+28(%ebx,%edx)
    cmp $-12, %edx
    jge 35f
    mov -16(%eax), %ecx
    bswap %ecx
    mov %ecx, \acc+32(%ebx,%edx)
35: mov -4(%eax,%edx), %esi
    bswap %esi                      // the top word: the four bytes from p
    mov %esi, \acc+20(%ebx)
    testb $0xF0, -4(%eax,%edx)
    jz 50f
39: movzwl \acc+2(%ebx), %eax
    .cfi_remember_state
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    ret
    .cfi_restore_state

// n <= 4: the last word shifted up to the top.
40: lea (,%edx,8), %esi
    xchg %esi, %ecx
    shl %cl, %esi
    testb $0xF0, -4(%eax,%edx)
    jnz 41f
    shl $4, %esi
    jz 91f                          // the sign byte alone, its digit zero
    decw \acc+2(%ebx)
41: mov %esi, \acc+20(%ebx)
    movzwl \acc+2(%ebx), %eax
    .cfi_remember_state
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    ret
    .cfi_restore_state

// p's first nibble is zero: every digit one nibble up. The top 16 bytes as
// two 64-bit lanes, each shifted up a nibble and joined with the same bytes
// read one byte lower and shifted down a nibble, which brings in the nibble
// from below; then the lowest word.
50: decw \acc+2(%ebx)
    movdqu \acc+8(%ebx), %xmm1
    movdqu \acc+7(%ebx), %xmm2
    psllq $4, %xmm1
    psrlq $4, %xmm2
    por %xmm2, %xmm1
    movdqu %xmm1, \acc+8(%ebx)
    shll $4, \acc+4(%ebx)
    movzwl \acc+2(%ebx), %eax
    .cfi_remember_state
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    ret
    .cfi_restore_state

91: movl $1, \acc(%ebx)             // zero: E = 0, positive
    movl $0, \acc+20(%ebx)
    jmp 39b
    .cfi_endproc
    .size \name, . - \name
    .endm

// The sign rules as masks. Tested with BT by the low five bits of the last
// byte, bit 11 or 13 of the mask (and 16 above, for the digit bit over the
// sign nibble) marks sign nibble B or D negative; rotated right by the last
// byte, bit 6 of the result comes from bit 17 or 19 (and 1 or 3, 16 lower).
    .set b_or_d_bt, 0x28002800
    .set b_or_d_ror, 0x000A000A
    .set d_only_bt, 0x20002000
    .set d_only_ror, 0x00080008

    PACKED_LOAD tmc_3702, -0x80, tmc_3702_general, b_or_d_bt, b_or_d_ror
    PACKED_LOAD tmc_3712, -0x68, tmc_3712_general, b_or_d_bt, b_or_d_ror
    PACKED_LOAD tmc_3741, -0x80, tmc_3741_general, d_only_bt, d_only_ror
    PACKED_LOAD tmc_3751, -0x68, tmc_3751_general, d_only_bt, d_only_ror
    PACKED_LOAD tmc_3704, -0x80, tmc_3704_general, 0, 0
    PACKED_LOAD tmc_3714, -0x68, tmc_3714_general, 0, 0

    .globl _tMc3712
    .type _tMc3712, @function
    .set _tMc3712, tmc_3712

    .section .note.GNU-stack,"",@progbits
