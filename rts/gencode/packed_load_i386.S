// Packed loads into the decimal accumulators, sign nibbles B and D
// negative: tmc_3702 into accumulator 1, tmc_3712 into accumulator 2.
// The fast path takes items of 1 to 20 bytes, which is every item compiled
// code has; an empty item or one of more than 20 bytes goes on, with the
// caller's stack untouched, in the routine's _general form (C++).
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
// p's first nibble is zero, the digits move up one nibble through a shld
// chain over the words that hold them. Every read is within the item.
//
// Arguments (cdecl): end of item, count in bytes, alignment, frame pointer.

    .text

// The work area's end W is 0x1C below the frame pointer; accumulator 1
// starts 0x80 below W, accumulator 2 0x68 below.
    .macro PACKED_LOAD name, acc, general
    .globl \name
    .hidden \name
    .type \name, @function
    .p2align 4
\name:
    .cfi_startproc
    mov 8(%esp), %ecx               // count
    mov 4(%esp), %eax               // end
    cmp $2, %ecx
    jne 20f
    movzwl -2(%eax), %eax
    rolw $8, %ax                    // the two bytes as a number
// EAX = an item of 1-4 bytes as a number, the sign in its low nibble.
10: mov 16(%esp), %edx
    mov -0x1C(%edx), %edx           // W
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%edx)      // digits 9-40
    mov $0x28002800, %ecx           // bits 11 and 13, and 16 above: B, D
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
    mov 12(%esp), %eax              // alignment
    lea 4*32754(,%eax,4), %eax
    sub %ecx, %eax
    shr $2, %eax                    // E = alignment + 32747 + k
    mov %ax, \acc+2(%edx)
    movzwl %ax, %eax
    ret
15: movl $1, \acc(%edx)             // zero: E = 0, positive
    movl $0, \acc+20(%edx)
    xor %eax, %eax
    ret

// Counts other than 2: 1, 3 and 4 read as a number, 5-20 the long way.
20: lea -1(%ecx), %edx
    cmp $3, %edx
    ja 30f
    cmp $3, %ecx
    ja 21f
    je 22f
    movzbl -1(%eax), %eax
    jmp 10b
21: mov -4(%eax), %eax
    bswap %eax
    jmp 10b
22: movzwl -2(%eax), %edx
    rolw $8, %dx
    movzbl -3(%eax), %eax
    shl $16, %eax
    or %edx, %eax
    jmp 10b

30: cmp $19, %edx
    ja \general                     // no bytes, or more than 20
    push %ebx
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebx, 0
    push %esi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %esi, 0
    mov 24(%esp), %edx
    mov -0x1C(%edx), %edx           // W
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%edx)      // digits 9-40
    lea -4(%eax), %esi              // the item's last word
    mov %eax, %ebx
    sub %ecx, %ebx                  // its start
    // The kind from the sign nibble: bit 6 of 0x000A000A rotated right by
    // the last byte (mod 32) is set for B and D.
    movzbl -1(%eax), %ecx
    mov $0x000A000A, %eax
    ror %cl, %eax
    and $0x40, %eax
    inc %eax
    mov %eax, \acc(%edx)            // kind, status 0
    // The first non-zero byte p.
31: mov (%ebx), %ecx
    test %ecx, %ecx
    jnz 32f
    add $4, %ebx
    cmp %esi, %ebx
    jb 31b
    mov %esi, %ebx                  // the last word (its bytes before ebx are zero)
    mov (%ebx), %ecx
    test %ecx, %ecx
    jz 91f
32: bsf %ecx, %ecx
    shr $3, %ecx
    add %ecx, %ebx                  // p
    mov %ebx, %ecx
    sub %esi, %ecx                  // r = 4 - n for n bytes from p
    mov 20(%esp), %eax              // alignment
    sub %ecx, %eax
    sub %ecx, %eax
    add $32754, %eax                // E = alignment + 2n + 32746
    mov %ax, \acc+2(%edx)
    mov (%esi), %eax
    bswap %eax
    and $-16, %eax                  // the last word, its sign nibble cleared
    test %ecx, %ecx
    jns 40f                         // n <= 4
    mov %eax, \acc+20(%edx,%ecx)    // the item's last word at digit 2n - 7
    cmp $-4, %ecx
    jge 35f
    mov -4(%esi), %eax
    bswap %eax
    mov %eax, \acc+24(%edx,%ecx)
    cmp $-8, %ecx
    jge 35f
    mov -8(%esi), %eax
    bswap %eax
    mov %eax, \acc+28(%edx,%ecx)
    cmp $-12, %ecx
    jge 35f
    mov -12(%esi), %eax
    bswap %eax
    mov %eax, \acc+32(%edx,%ecx)
35: mov (%ebx), %esi
    bswap %esi                      // the top word: the four bytes from p
    testb $0xF0, (%ebx)
    jz 50f
    mov %esi, \acc+20(%edx)
39: movzwl \acc+2(%edx), %eax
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
40: lea (,%ecx,8), %ecx
    shl %cl, %eax
    testb $0xF0, (%ebx)
    jnz 41f
    shl $4, %eax
    jz 91f                          // the sign byte alone, its digit zero
    decw \acc+2(%edx)
41: mov %eax, \acc+20(%edx)
    jmp 39b

// p's first nibble is zero: every digit one nibble up, from the top word
// (in ESI) down to the lowest word that holds digits.
50: mov \acc+16(%edx), %eax
    shld $4, %eax, %esi
    mov %esi, \acc+20(%edx)
    cmp $-4, %ecx
    jge 51f                         // n <= 8: nothing below digit 16
    mov \acc+12(%edx), %esi
    shld $4, %esi, %eax
    mov %eax, \acc+16(%edx)
    cmp $-8, %ecx
    jge 52f                         // n <= 12
    mov \acc+8(%edx), %eax
    shld $4, %eax, %esi
    mov %esi, \acc+12(%edx)
    cmp $-12, %ecx
    jge 53f                         // n <= 16
    mov \acc+4(%edx), %esi
    shld $4, %esi, %eax
    mov %eax, \acc+8(%edx)
    shl $4, %esi
    mov %esi, \acc+4(%edx)
    jmp 59f
51: shl $4, %eax
    mov %eax, \acc+16(%edx)
    jmp 59f
52: shl $4, %esi
    mov %esi, \acc+12(%edx)
    jmp 59f
53: shl $4, %eax
    mov %eax, \acc+8(%edx)
59: decw \acc+2(%edx)
    jmp 39b

91: movl $1, \acc(%edx)             // zero: E = 0, positive
    movl $0, \acc+20(%edx)
    jmp 39b
    .cfi_endproc
    .size \name, . - \name
    .endm

    PACKED_LOAD tmc_3702, -0x80, tmc_3702_general
    PACKED_LOAD tmc_3712, -0x68, tmc_3712_general

    .globl _tMc3712
    .type _tMc3712, @function
    .set _tMc3712, tmc_3712

    .section .note.GNU-stack,"",@progbits
