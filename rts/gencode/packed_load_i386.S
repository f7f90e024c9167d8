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
// 64-bit lanes (the top 8 or 16 bytes only when the digits all lie there).
// Every read is within the item. Kind, status and E go in as one word, E
// then lowered by the digit count; only the 5-20 byte path saves a
// register (EBX).
//
// Arguments (cdecl): end of item, count in bytes, alignment, frame pointer.

    .text

// The end of the 5-20 byte paths: E answered, EBX restored.
    .macro POP_EBX_ANSWER_E acc
    movzwl \acc+2(%ebx), %eax
    .cfi_remember_state
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    ret
    .cfi_restore_state
    .endm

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
    jne 20f
    movzwl -2(%eax), %ecx
    rolw $8, %cx                    // the two bytes as a number
    mov 16(%esp), %edx
    mov -0x1C(%edx), %edx           // W
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%edx)      // digits 9-40
    // Bit 6 of the mask rotated right by the low five bits of the number
    // is set for a negative sign nibble.
    mov $\negative_ror, %eax
    ror %cl, %eax
    and $0x40, %eax
    add 10(%esp), %eax              // + alignment << 16 (the count's high half is 0)
    add $(32747 << 16) + 1, %eax    // kind, status 0, E less the digit count
    and $-16, %ecx                  // the sign nibble cleared
    jz 15f
    mov %eax, \acc(%edx)
    mov %ecx, \acc+20(%edx)
    bsr %ecx, %ecx
    shr $2, %ecx                    // k significant digits
    add %cx, \acc+2(%edx)           // E = alignment + 32747 + k
    lea 4(,%ecx,4), %ecx
    rorl %cl, \acc+20(%edx)         // the digits up to the top of the word
    movzwl \acc+2(%edx), %eax
    ret
15: movl $1, \acc(%edx)             // zero: E = 0, positive
    movl $0, \acc+20(%edx)
    xor %eax, %eax
    ret

// EAX = end.
20: mov $4, %edx
    sub 8(%esp), %edx               // 4 - count
    cmp $-16, %edx
    jae 30f                         // 5-20 bytes
    test %edx, %edx
    je 13f                          // 4 bytes
    cmp $3, %edx
    ja \general                     // no bytes, or more than 20
    je 14f                          // 1 byte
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
// EAX = an item of 1, 3 or 4 bytes as a number, the sign in its low nibble.
10: mov 16(%esp), %edx
    mov -0x1C(%edx), %edx           // W
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%edx)      // digits 9-40
    mov $\negative_bt, %ecx
    bt %eax, %ecx                   // the sign nibble, and the bit above it
    sbb %ecx, %ecx
    and $-16, %eax
    jz 15b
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

// 5-20 bytes: EAX = end, EDX = 4 - count, the start from the last word.
30: push %ebx
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebx, 0
    movzbl -1(%eax), %ebx           // the sign byte
    mov $\negative_bt, %ecx
    bt %ebx, %ecx                   // CF: a negative sign nibble
    // Rotated left by 7 through CF: kind 1, with 0x40 from CF when
    // negative; status 0; E = 32754 in the high half.
    mov $(1 << 26) | (32754 << 9), %ecx
    rcl $7, %ecx
    add 14(%esp), %ecx              // + alignment << 16 (the count's high half is 0)
    mov 20(%esp), %ebx
    mov -0x1C(%ebx), %ebx           // W
    mov %ecx, \acc(%ebx)            // kind, status 0, E less 2 per byte over 4
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%ebx)      // digits 9-40
    // EDX := the first non-zero byte p less the last word's address, a
    // word at a time, then the last word itself (its bytes before EDX are
    // zero).
31: bsf -4(%eax,%edx), %ecx
    jnz 32f
    add $4, %edx
    js 31b
    xor %edx, %edx
    bsf -4(%eax), %ecx
    jz 91f
32: shr $3, %ecx
    add %ecx, %edx                  // r = 4 - n for n bytes from p
    jns 45f                         // n <= 4
    lea (%edx,%edx), %ecx
    sub %cx, \acc+2(%ebx)           // E = alignment + 2n + 32746
    mov -4(%eax), %ecx
    bswap %ecx
    and $-16, %ecx                  // the last word, the sign nibble cleared
    mov %ecx, \acc+20(%ebx,%edx)    // at its place
    cmp $-4, %edx
    jge 40f                         // n <= 8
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
    mov -4(%eax,%edx), %ecx
    bswap %ecx                      // the top word: the four bytes from p
    mov %ecx, \acc+20(%ebx)
    testb $0xF0, -4(%eax,%edx)
    jnz 39f
    // p's first nibble is zero: every digit one nibble up. The top 16
    // bytes as two 64-bit lanes, each shifted up a nibble and joined with
    // the same bytes read one byte lower and shifted down a nibble, which
    // brings in the nibble from below; then the lowest word.
    decw \acc+2(%ebx)
    movdqu \acc+8(%ebx), %xmm1
    movdqu \acc+7(%ebx), %xmm2
    psllq $4, %xmm1
    psrlq $4, %xmm2
    por %xmm2, %xmm1
    movdqu %xmm1, \acc+8(%ebx)
    shll $4, \acc+4(%ebx)
    POP_EBX_ANSWER_E \acc

// 9-16 bytes from p: as above, the digits all in the top 16 bytes.
35: mov -4(%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+20(%ebx)
    testb $0xF0, -4(%eax,%edx)
    jnz 39f
    decw \acc+2(%ebx)
    movdqu \acc+8(%ebx), %xmm1
    movdqu \acc+7(%ebx), %xmm2
    psllq $4, %xmm1
    psrlq $4, %xmm2
    por %xmm2, %xmm1
    movdqu %xmm1, \acc+8(%ebx)
39: POP_EBX_ANSWER_E \acc

// 5-8 bytes from p: the top word too; the digits all in the top 8 bytes.
40: mov -4(%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+20(%ebx)
    testb $0xF0, -4(%eax,%edx)
    jnz 39b
    decw \acc+2(%ebx)
    movq \acc+16(%ebx), %xmm1
    psllq $4, %xmm1
    movq %xmm1, \acc+16(%ebx)
    POP_EBX_ANSWER_E \acc

// n <= 4: the last word shifted up to the top, a nibble more when p's first
// nibble is zero.
45: lea (%edx,%edx), %ecx
    sub %cx, \acc+2(%ebx)           // E = alignment + 2n + 32746
    mov -4(%eax), %ecx
    bswap %ecx
    and $-16, %ecx                  // the last word, the sign nibble cleared
    testb $0xF0, -4(%eax,%edx)
    lea (,%edx,8), %eax
    xchg %eax, %ecx
    jnz 46f
    add $4, %ecx
    decw \acc+2(%ebx)
46: shl %cl, %eax
    jz 91f                          // the sign byte alone, its digit zero
    mov %eax, \acc+20(%ebx)
    POP_EBX_ANSWER_E \acc

91: movl $1, \acc(%ebx)             // zero: E = 0, positive
    movl $0, \acc+20(%ebx)
    POP_EBX_ANSWER_E \acc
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
