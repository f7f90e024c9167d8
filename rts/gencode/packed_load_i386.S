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
// (bswap) is a digit word. Each accumulator word is written once, whole,
// with the size the routines after a load read it: the header word (kind,
// status, E) composed in a register, each digit word as 32 bits, or the
// 16 zero bytes below a top word that holds every digit. A stored word is
// never read back but at its own address and size, so those reads are
// forwarded from the store.
//
// Items of 1-4 bytes are one number whose leading zero digits are shifted
// out at once. Longer ones: the first non-zero byte p is found a word at a
// time (words read as they lie, the lowest byte first; the last word read
// is the one that ends the item, so no read leaves it). The digit words
// from the top are the item's words from p, then its last word shifted so
// its bytes from p's words on stand at the top, then zeros. When p's first
// nibble is zero, each word takes the top nibble of the word below it
// (SHLD). Every read is within the item.
//
// Arguments (cdecl): end of item, count in bytes, alignment, frame pointer.

    .text

// The header word of a 5-20 byte load in ESI (kind, status 0, E for n
// digits from p), W in EBX and 8r in ECX, the last word's shift (mod 32);
// EAX = end, EDX = r = 4 - n. Bit 6 of the 16-bit mask rotated right by
// the sign byte is set for a negative sign nibble.
    .macro HEADER_AND_W acc, negative_ror, e
    movzbl -1(%eax), %ecx
    imul $-0x20000, %edx, %esi
    add $(\e << 16) | (\negative_ror & 0xFFFF), %esi
    ror %cl, %si
    and $0x40, %si
    imul $0x10000, 20(%esp), %ebx   // alignment << 16
    lea 1(%esi,%ebx), %esi          // E = alignment + 2n + 32746
    mov 24(%esp), %ebx
    mov -0x1C(%ebx), %ebx           // W
    lea (,%edx,8), %ecx
    .endm

// ESI := the item's last word, the sign nibble cleared, its bytes shifted
// up to the top of the digit word they land in.
    .macro LAST_WORD
    mov -4(%eax), %esi
    bswap %esi
    and $-16, %esi
    shl %cl, %esi
    .endm

// The end of the 5-20 byte paths: E answered from the header word as it
// was stored, ESI and EBX restored.
    .macro POP_ANSWER_E acc
    mov \acc(%ebx), %eax
    shr $16, %eax
    .cfi_remember_state
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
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
    mov $4, %edx
    sub 8(%esp), %edx               // 4 - count
    cmp $-16, %edx
    jae 30f                         // 5-20 bytes
    cmp $2, %edx
    je 12f                          // 2 bytes
    test %edx, %edx
    je 13f                          // 4 bytes
    cmp $3, %edx
    ja \general                     // no bytes, or more than 20
    je 14f                          // 1 byte
    movzwl -2(%eax), %edx           // 3 bytes
    rolw $8, %dx
    movzbl -3(%eax), %eax
    shl $16, %eax
    or %eax, %edx
    jmp 10f
13: mov -4(%eax), %edx
    bswap %edx
    jmp 10f
14: movzbl -1(%eax), %edx
    jmp 10f
12: movzwl -2(%eax), %edx
    rolw $8, %dx                    // the two bytes as a number
// EDX = an item of 1-4 bytes as a number, the sign in its low nibble.
10: mov $\negative_bt, %eax
    bt %edx, %eax                   // the sign nibble, and the bit above it
    sbb %eax, %eax
    and $-16, %edx
    jz 15f
    and $0x40, %eax                 // kind less 1
    bsr %edx, %ecx
    not %ecx
    and $0x1C, %ecx                 // 28 - 4k for k significant digits
    shl %cl, %edx                   // the digits at the top
    shl $14, %ecx                   // (7 - k) << 16
    sub %ecx, %eax
    imul $0x10000, 12(%esp), %ecx   // alignment << 16
    lea (32754 << 16) + 1(%eax,%ecx), %eax  // E = alignment + 32747 + k
    mov 16(%esp), %ecx
    mov -0x1C(%ecx), %ecx           // W
    mov %eax, \acc(%ecx)            // kind, status 0, E
    mov %edx, \acc+20(%ecx)
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%ecx)      // digits 9-40
    shr $16, %eax
    ret
15: mov 16(%esp), %ecx
    mov -0x1C(%ecx), %ecx
    movl $1, \acc(%ecx)             // zero: E = 0, positive
    movl $0, \acc+20(%ecx)
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%ecx)
    xor %eax, %eax
    ret

// 5-20 bytes: EAX = end, EDX = 4 - count, the start from the last word.
30: push %ebx
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebx, 0
    push %esi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %esi, 0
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
    jns 40f                         // n <= 4
    testb $0xF0, -4(%eax,%edx)
    jz 60f
    HEADER_AND_W \acc, \negative_ror, 32754
    // Digit words from the top: the item's words from p, the last word,
    // zeros.
    cmp $-8, %edx
    jl 45f
    cmp $-4, %edx
    jge 42f
    mov %esi, \acc(%ebx)
    LAST_WORD
    mov -4(%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+20(%ebx)
    mov (%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+16(%ebx)
    mov %esi, \acc+12(%ebx)
    movl $0, \acc+8(%ebx)
    movl $0, \acc+4(%ebx)
    POP_ANSWER_E \acc
45: cmp $-12, %edx
    jge 44f
    mov %esi, \acc(%ebx)
    LAST_WORD
    mov -4(%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+20(%ebx)
    mov (%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+16(%ebx)
    mov 4(%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+12(%ebx)
    mov 8(%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+8(%ebx)
    mov %esi, \acc+4(%ebx)
    POP_ANSWER_E \acc
42: mov %esi, \acc(%ebx)
    LAST_WORD
    mov -4(%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+20(%ebx)
    mov %esi, \acc+16(%ebx)
    movl $0, \acc+12(%ebx)
    movl $0, \acc+8(%ebx)
    movl $0, \acc+4(%ebx)
    POP_ANSWER_E \acc
44: mov %esi, \acc(%ebx)
    LAST_WORD
    mov -4(%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+20(%ebx)
    mov (%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+16(%ebx)
    mov 4(%eax,%edx), %ecx
    bswap %ecx
    mov %ecx, \acc+12(%ebx)
    mov %esi, \acc+8(%ebx)
    movl $0, \acc+4(%ebx)
    POP_ANSWER_E \acc

// n <= 4: the last word alone, shifted up to the top.
40: testb $0xF0, -4(%eax,%edx)
    jz 41f
    HEADER_AND_W \acc, \negative_ror, 32754
    mov %esi, \acc(%ebx)
    LAST_WORD
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%ebx)      // digits 9-40
    mov %esi, \acc+20(%ebx)
    POP_ANSWER_E \acc
41: cmp $3, %edx
    je 91f                          // the sign byte alone, its digit zero
    HEADER_AND_W \acc, \negative_ror, 32753
    mov %esi, \acc(%ebx)
    LAST_WORD
    shl $4, %esi
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%ebx)
    mov %esi, \acc+20(%ebx)
    POP_ANSWER_E \acc

// p's first nibble is zero: E one less, and every digit one nibble up,
// each word taking the top nibble of the word below it.
60: HEADER_AND_W \acc, \negative_ror, 32753
    mov %esi, \acc(%ebx)
    LAST_WORD
    cmp $-4, %edx
    jge 62f
    lea -4(%eax,%edx), %eax         // p
    cmp $-8, %edx
    jge 63f
    cmp $-12, %edx
    jge 64f
    mov (%eax), %ecx
    bswap %ecx
    mov 4(%eax), %edx
    bswap %edx
    shld $4, %edx, %ecx
    mov %ecx, \acc+20(%ebx)
    mov 8(%eax), %ecx
    bswap %ecx
    shld $4, %ecx, %edx
    mov %edx, \acc+16(%ebx)
    mov 12(%eax), %edx
    bswap %edx
    shld $4, %edx, %ecx
    mov %ecx, \acc+12(%ebx)
    shld $4, %esi, %edx
    mov %edx, \acc+8(%ebx)
    shl $4, %esi
    mov %esi, \acc+4(%ebx)
    POP_ANSWER_E \acc
62: mov -4(%eax,%edx), %ecx
    bswap %ecx
    shld $4, %esi, %ecx
    mov %ecx, \acc+20(%ebx)
    shl $4, %esi
    mov %esi, \acc+16(%ebx)
    movl $0, \acc+12(%ebx)
    movl $0, \acc+8(%ebx)
    movl $0, \acc+4(%ebx)
    POP_ANSWER_E \acc
63: mov (%eax), %ecx
    bswap %ecx
    mov 4(%eax), %edx
    bswap %edx
    shld $4, %edx, %ecx
    mov %ecx, \acc+20(%ebx)
    shld $4, %esi, %edx
    mov %edx, \acc+16(%ebx)
    shl $4, %esi
    mov %esi, \acc+12(%ebx)
    movl $0, \acc+8(%ebx)
    movl $0, \acc+4(%ebx)
    POP_ANSWER_E \acc
64: mov (%eax), %ecx
    bswap %ecx
    mov 4(%eax), %edx
    bswap %edx
    shld $4, %edx, %ecx
    mov %ecx, \acc+20(%ebx)
    mov 8(%eax), %ecx
    bswap %ecx
    shld $4, %ecx, %edx
    mov %edx, \acc+16(%ebx)
    shld $4, %esi, %ecx
    mov %ecx, \acc+12(%ebx)
    shl $4, %esi
    mov %esi, \acc+8(%ebx)
    movl $0, \acc+4(%ebx)
    POP_ANSWER_E \acc

91: mov 24(%esp), %ebx
    mov -0x1C(%ebx), %ebx
    movl $1, \acc(%ebx)             // zero: E = 0, positive
    movl $0, \acc+20(%ebx)
    pxor %xmm0, %xmm0
    movups %xmm0, \acc+4(%ebx)
    xor %eax, %eax
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    ret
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
