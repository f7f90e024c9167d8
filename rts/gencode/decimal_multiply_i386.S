// MULTIPLY of the decimal accumulators, accumulator 2 := accumulator 2 x
// accumulator 1 (tmc_4202, exported as _tMc4202), as compiled code runs it.
//
// The fast path takes the common case: no stopping status in either
// accumulator, both in decimal form and not zero, digit 1 of both fractions
// not zero, digits 33-40 of both zero, every nibble a decimal digit, and a
// product exponent t = E1 + E2 - 32767 from 3 to 0xFFFE (so that neither t
// nor t - 1 leaves the exponent range). Anything else goes, with the stack
// untouched, to tmc_4202_general.
//
// Each digit word is one base-10^8 limb (word k weighs 10^(8k - 40)). The
// limbs in binary come from four words at a time in SSE lanes; the limb
// products x[p] y[q] are summed in 64-bit columns s = p + q (at most four
// products below 10^16 a column); a carry pass from the lowest column up
// splits each column plus its carry by 10^8 with one division (the
// quotient fits in 32 bits). Columns 5-8 are result words 0-3, the carry out
// of column 8 is word 4; the lower columns pass on only their carries, so
// the words hold the leading 40 digits of the exact product, truncated.
// Each result limb becomes eight digits in SSE lanes again. When digit 1 of
// the product is zero the fraction moves left one digit (a zero in) and the
// exponent is t - 1, else t. Digit 40 is cleared and the kind byte is 1
// with the sign of sign 1 XOR sign 2. The statuses are merged into
// accumulator 2's first, on either path.

    .text

// The frame below the four saved registers.
#define X 0            // accumulator 1's limbs, word k at X + 4k (k = 1-4)
#define Y 20           // accumulator 2's
#define COL 40         // nine 64-bit columns
#define OUT 132        // the result words 0-4; 20 bytes below it for the lower columns
#define T 152          // t
#define BASE 156       // the address of .Lbase
#define S0 160         // the lowest column
#define NX 164         // the limbs within a row
#define END 168        // the end of the rows' index
#define LOCALS 172
#define ARG (LOCALS + 16 + 4)

// acc1 and acc2 from W (EBP after the checks).
#define ACC1 -0x80
#define ACC2 -0x68

// The constants, each in every lane: from EBX or ECX, the address of
// .Lbase, as .L<name> - .Lbase(%reg).
#define K(name, reg) .L##name - .Lbase(reg)

// Whether a nibble of \v is above 9, into \bad: its bit 3 with bit 2 or 1.
// Uses xmm2.
.macro ODD_NIBBLES v, bad
    movdqa \v, \bad
    psllw $1, \bad
    movdqa \v, %xmm2
    psllw $2, %xmm2
    por %xmm2, \bad
    pand \v, \bad
.endm

// The digit words 1-4 in \v (decimal digits only) into binary limbs at
// \dst (from ESP): every 16-bit half 1000a + 100b + 10c + d, then the pairs
// of halves 10000 high + low; \low := the lowest non-zero word (word 4 is
// not zero). Needs EBX = .Lbase and xmm5 = 0; uses xmm2.
.macro LIMBS v, dst, low
    movdqa \v, %xmm2
    psrlw $4, %xmm2
    pand K(low_nibbles, %ebx), %xmm2
    psllw $1, %xmm2
    psubw %xmm2, \v
    psllw $1, %xmm2
    psubw %xmm2, \v
    movdqa \v, %xmm2
    psrlw $8, %xmm2
    pmullw K(w156, %ebx), %xmm2
    psubw %xmm2, \v
    pmaddwd K(half_weights, %ebx), \v
    movdqu \v, \dst+4(%esp)
    pcmpeqd %xmm5, \v
    pmovmskb \v, \low
    not \low
    bsf \low, \low
    shr $2, \low
    inc \low
.endm

// Each limb v in the dword lanes of \v := (v / 10000) << 16 | v % 10000,
// the quotient as v x 0xD1B71759 >> 45 two lanes at a time. Needs ECX =
// .Lbase; uses xmm2, xmm3.
.macro HALVES v
    movdqa \v, %xmm2
    pmuludq K(magic, %ecx), %xmm2
    psrlq $45, %xmm2
    movdqa \v, %xmm3
    psrlq $32, %xmm3
    pmuludq K(magic, %ecx), %xmm3
    psrlq $45, %xmm3
    psllq $32, %xmm3
    por %xmm3, %xmm2
    movdqa %xmm2, %xmm3
    pmaddwd K(ten_thousand, %ecx), %xmm3
    psubd %xmm3, \v
    pslld $16, %xmm2
    por %xmm2, \v
.endm

// Each 16-bit lane of \v (0-9999) := its four digits: the hundreds to the
// high byte, then each byte gains 6 x its tens. Needs ECX = .Lbase; uses
// xmm2, xmm3.
.macro DIGITS v
    movdqa \v, %xmm2
    psrlw $2, %xmm2
    pmulhuw K(w2622, %ecx), %xmm2
    pmullw K(w156, %ecx), %xmm2
    paddw %xmm2, \v
    movdqa \v, %xmm2
    pand K(low_bytes, %ecx), %xmm2
    pmullw K(w103, %ecx), %xmm2
    psrlw $10, %xmm2
    movdqa \v, %xmm3
    psrlw $8, %xmm3
    pmullw K(w103, %ecx), %xmm3
    psrlw $10, %xmm3
    psllw $8, %xmm3
    por %xmm3, %xmm2
    psllw $1, %xmm2
    paddw %xmm2, \v
    psllw $1, %xmm2
    paddw %xmm2, \v
.endm

    .globl tmc_4202
    .hidden tmc_4202
    .type tmc_4202, @function
    .globl _tMc4202
    .type _tMc4202, @function
    .set _tMc4202, tmc_4202
    .p2align 4
tmc_4202:
    .cfi_startproc
    mov 4(%esp), %eax
    mov -0x1c(%eax), %ecx           // W
    movzbl ACC1+1(%ecx), %eax
    or ACC2+1(%ecx), %al
    mov %al, ACC2+1(%ecx)           // merged, as the general routine does first
    test $0xfc, %al                 // a status that stops the arithmetic
    jnz .Lgeneral
    testb $7, ACC1(%ecx)            // floating or fixed form
    jz .Lgeneral
    testb $7, ACC2(%ecx)
    jz .Lgeneral
    movzwl ACC1+2(%ecx), %eax
    test %eax, %eax                 // zero
    jz .Lgeneral
    movzwl ACC2+2(%ecx), %edx
    test %edx, %edx
    jz .Lgeneral
    lea -32767(%eax,%edx), %eax     // t
    cmp $3, %eax
    jl .Lgeneral
    cmp $0xfffe, %eax
    jg .Lgeneral
    cmpl $0x10000000, ACC1+20(%ecx) // digit 1 zero
    jb .Lgeneral
    cmpl $0x10000000, ACC2+20(%ecx)
    jb .Lgeneral
    cmpl $0, ACC1+4(%ecx)           // digits 33-40
    jne .Lgeneral
    cmpl $0, ACC2+4(%ecx)
    jne .Lgeneral

    push %ebp
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebp, 0
    push %ebx
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebx, 0
    push %esi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %esi, 0
    push %edi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %edi, 0
    sub $LOCALS, %esp
    .cfi_adjust_cfa_offset LOCALS
    mov %ecx, %ebp
    mov %eax, T(%esp)

    // The limbs of both fractions, words 1-4.
    call .Lbase
.Lbase:
    .cfi_adjust_cfa_offset 4
    pop %ebx
    .cfi_adjust_cfa_offset -4
    mov %ebx, BASE(%esp)
    movdqu ACC1+8(%ebp), %xmm0
    movdqu ACC2+8(%ebp), %xmm1
    ODD_NIBBLES %xmm0, %xmm3
    ODD_NIBBLES %xmm1, %xmm4
    por %xmm4, %xmm3
    pand K(eights, %ebx), %xmm3
    pxor %xmm5, %xmm5
    pcmpeqb %xmm5, %xmm3
    pmovmskb %xmm3, %eax
    cmp $0xffff, %eax
    jne .Lnot_digits
    LIMBS %xmm0, X, %esi
    LIMBS %xmm1, Y, %eax

    // The columns cleared.
    movdqu %xmm5, COL(%esp)
    movdqu %xmm5, COL+16(%esp)
    movdqu %xmm5, COL+32(%esp)
    movdqu %xmm5, COL+48(%esp)
    movq %xmm5, COL+64(%esp)
    movdqu %xmm5, OUT(%esp)         // result words 0-3 of short products

    // column p + q += x[p] y[q], one row for each limb of the operand with
    // fewer limbs (y from ly, or x from lx), the other's limbs within the
    // row: EDI is column (row) + (the low limb within) - 1, EBX that low
    // limb - 1, ECX counts the limbs within down to 1, EBP the row limb,
    // indexing Y (X's limbs are Y's at indexes -5 to -1) up to END.
    mov %esi, %ebx                  // lx
    mov %eax, %ebp                  // ly
    add %esi, %eax
    mov %eax, S0(%esp)              // the lowest column, lx + ly
    lea COL-8(%esp,%eax,8), %edi
    movl $5, END(%esp)
    cmp %ebp, %ebx
    jle 1f
    xchg %ebx, %ebp                 // rows over x, y within
    sub $5, %ebp
    movl $0, END(%esp)
    lea Y-4(%esp,%ebx,4), %ecx
    jmp 2f
1:  lea X-4(%esp,%ebx,4), %ecx
2:  mov $5, %eax
    sub %ebx, %eax
    mov %eax, NX(%esp)
    mov %ecx, %ebx
5:  mov Y(%esp,%ebp,4), %esi
    mov NX(%esp), %ecx
6:  mov (%ebx,%ecx,4), %eax
    mul %esi
    add %eax, (%edi,%ecx,8)
    adc %edx, 4(%edi,%ecx,8)
    dec %ecx
    jnz 6b
    add $8, %edi
    inc %ebp
    cmp END(%esp), %ebp
    jne 5b

    // The carries from the lowest column up; column s leaves its
    // remainder at OUT + 4(s - 5).
    // ECX counts s - 9 up to -1.
    mov S0(%esp), %ecx
    sub $9, %ecx
    mov $100000000, %ebx
    xor %esi, %esi
7:  mov COL+72(%esp,%ecx,8), %eax
    mov COL+76(%esp,%ecx,8), %edx
    add %esi, %eax
    adc $0, %edx
    div %ebx
    mov %eax, %esi
    mov %edx, OUT+16(%esp,%ecx,4)
    inc %ecx
    jnz 7b

    // Words 1-4 (the carry out of column 8 is word 4), then word 0 when
    // it is not zero, its halves by one division.
    mov %esi, OUT+16(%esp)
    movdqu OUT+4(%esp), %xmm0
    mov BASE(%esp), %ecx
    HALVES %xmm0
    DIGITS %xmm0
    mov OUT(%esp), %eax
    test %eax, %eax
    jz 9f
    xor %edx, %edx
    divl K(ten_thousand, %ecx)
    shl $16, %eax
    or %edx, %eax
    movd %eax, %xmm1
    DIGITS %xmm1
    movd %xmm1, %eax
9:
    mov ARG(%esp), %ebp
    mov -0x1c(%ebp), %ebp           // W
    movdqu %xmm0, ACC2+8(%ebp)      // words 1-4
    mov %eax, ACC2+4(%ebp)          // word 0
    mov T(%esp), %edx
    cmpb $0x10, ACC2+23(%ebp)
    jae 8f
    // Digit 1 zero: one digit left, the exponent t - 1.
    dec %edx
    mov ACC2+20(%ebp), %eax
    mov ACC2+16(%ebp), %ecx
    shld $4, %ecx, %eax
    mov %eax, ACC2+20(%ebp)
    mov ACC2+12(%ebp), %ebx
    shld $4, %ebx, %ecx
    mov %ecx, ACC2+16(%ebp)
    mov ACC2+8(%ebp), %ecx
    shld $4, %ecx, %ebx
    mov %ebx, ACC2+12(%ebp)
    mov ACC2+4(%ebp), %ebx
    shld $4, %ebx, %ecx
    mov %ecx, ACC2+8(%ebp)
    shl $4, %ebx
    mov %ebx, ACC2+4(%ebp)
8:  andl $-16, ACC2+4(%ebp)         // digit 40
    mov %dx, ACC2+2(%ebp)
    movzbl ACC1(%ebp), %eax
    xor ACC2(%ebp), %al
    and $0x40, %eax
    or $1, %eax
    mov %al, ACC2(%ebp)
    xor %eax, %eax                  // the mode's range bits: none
    add $LOCALS, %esp
    .cfi_adjust_cfa_offset -LOCALS
    pop %edi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %edi
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    pop %ebp
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebp
    ret

    // A nibble above 9: the registers back, then the general routine.
    .cfi_adjust_cfa_offset 16 + LOCALS
    .cfi_rel_offset %ebp, LOCALS + 12
    .cfi_rel_offset %ebx, LOCALS + 8
    .cfi_rel_offset %esi, LOCALS + 4
    .cfi_rel_offset %edi, LOCALS
.Lnot_digits:
    add $LOCALS, %esp
    .cfi_adjust_cfa_offset -LOCALS
    pop %edi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %edi
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    pop %ebp
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebp
.Lgeneral:
    jmp tmc_4202_general
    .cfi_endproc
    .size tmc_4202, . - tmc_4202

    .p2align 4
.Leights:       .rept 4; .long 0x88888888; .endr
.Llow_nibbles:  .rept 4; .long 0x0f0f0f0f; .endr
.Lw156:         .rept 4; .long 0x009c009c; .endr
.Lhalf_weights: .rept 4; .long 0x27100001; .endr
.Lmagic:        .rept 4; .long 0xd1b71759; .endr
.Lten_thousand: .rept 4; .long 10000; .endr
.Lw2622:        .rept 4; .long 0x0a3e0a3e; .endr
.Llow_bytes:    .rept 4; .long 0x00ff00ff; .endr
.Lw103:         .rept 4; .long 0x00670067; .endr

    .section .note.GNU-stack,"",@progbits
