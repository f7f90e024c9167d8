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
// limbs x (accumulator 2) and y (accumulator 1) in binary come from four
// words at a time in SSE lanes. The limb products x[p] y[q] (p, q = 1-4)
// belong to column p + q; for each y[q] two pmuludq give x[1] y[q], x[3]
// y[q] (columns q + 1, q + 3) and x[2] y[q], x[4] y[q] (q + 2, q + 4), and
// the 64-bit lanes of the same columns add up (at most four products below
// 10^16 a column), from column 2 up. When words 1 and 2 of accumulator 1
// are zero (at most 16 digits, the usual multiplier) only its rows 3 and 4
// are formed and the columns start at 4; when word 3 is zero too, only row
// 4 (columns 5-8). A carry pass from the lowest column up splits each column
// plus its carry by 10^8 with one division (the quotient fits in 32 bits).
// Columns 5-8 are result words 0-3, the carry out of column 8 is word
// 4; the lower columns pass on only their carries, so the words hold the
// leading 40 digits of the exact product, truncated. Each result limb
// becomes eight digits in SSE lanes again, word 0 only when it is not zero.
// When digit 1 of the product is zero (word 4 below 10^7) the fraction moves
// left one digit (a zero in) and the exponent is t - 1, else t. Digit 40 is
// cleared and the kind byte is 1 with the sign of sign 1 XOR sign 2. The
// statuses are merged into accumulator 2's first, on either path.

    .text

// The frame, from ESP: 64-bit column lanes as pmuludq leaves them.
#define B2 0           // columns 2, 4
#define B3 16          // columns 3, 5
#define A4 32          // columns 4, 6
#define A5 48          // columns 5, 7
#define A6 64          // columns 6, 8
#define OUT 80         // the result words 0-4 in binary
#define T 100          // t - 3
#define WA 104         // W
#define LOCALS 108

// acc1 and acc2 from W.
#define ACC1 -0x80
#define ACC2 -0x68

// The constants, each in every lane: from a register holding the address
// of .Lbase, as .L<name> - .Lbase(%reg).
#define K(name, reg) .L##name - .Lbase(reg)

// The digit words 1-4 in \v into binary limbs: every byte 16h + l less 6h,
// every 16-bit half 100 high + low, then the pairs of halves 10000 high +
// low; \top := the larger nibble of each byte, for the check that every
// nibble is a decimal digit. \base holds .Lbase; uses xmm2.
.macro LIMBS v, base, top
    movdqa \v, %xmm2
    psrlw $4, %xmm2
    pand K(low_nibbles, \base), %xmm2
    movdqa \v, \top
    pand K(low_nibbles, \base), \top
    pmaxub %xmm2, \top
    pmullw K(w6, \base), %xmm2
    psubw %xmm2, \v
    movdqa \v, %xmm2
    psrlw $8, %xmm2
    pmullw K(w156, \base), %xmm2
    psubw %xmm2, \v
    pmaddwd K(half_weights, \base), \v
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
// high byte, then each byte gains 6 x its tens. The tens of a byte b are
// the high byte of 256 b x 6592 >> 16 (b x 103 >> 10); for the high byte
// the low one adds less than 0.04 before the truncation, so no mask is
// needed first. Needs ECX = .Lbase; uses xmm2, xmm3.
.macro DIGITS v
    movdqa \v, %xmm2
    psrlw $2, %xmm2
    pmulhuw K(w2622, %ecx), %xmm2
    pmullw K(w156, %ecx), %xmm2
    paddw %xmm2, \v
    movdqa \v, %xmm2
    pmulhuw K(w6592, %ecx), %xmm2
    pand K(high_bytes, %ecx), %xmm2
    movdqa \v, %xmm3
    psllw $8, %xmm3
    pmulhuw K(w6592, %ecx), %xmm3
    psrlw $8, %xmm3
    por %xmm3, %xmm2
    pmullw K(w6, %ecx), %xmm2
    paddw %xmm2, \v
.endm

// A column (the 64-bit lane at \at) plus the carry
// in EAX, into EDX:EAX.
.macro COLUMN at
    add \at(%esp), %eax
    mov \at+4(%esp), %edx
    adc $0, %edx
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
    or %al, ACC2+1(%ecx)            // merged, as the general routine does first
    testb $0xfc, ACC2+1(%ecx)       // a status that stops the arithmetic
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
    lea -32770(%eax,%edx), %eax     // t - 3
    cmp $0xfffe - 3, %eax
    ja .Lgeneral
    cmpl $0x10000000, ACC1+20(%ecx) // digit 1 zero
    jb .Lgeneral
    cmpl $0x10000000, ACC2+20(%ecx)
    jb .Lgeneral
    mov ACC1+4(%ecx), %edx          // digits 33-40
    or ACC2+4(%ecx), %edx
    jnz .Lgeneral
    mov ACC1+8(%ecx), %edx          // both of at most eight digits: the
    or ACC1+12(%ecx), %edx          // general routine's one-word product,
    or ACC1+16(%ecx), %edx          // which needs no lanes and no division
    or ACC2+8(%ecx), %edx
    or ACC2+12(%ecx), %edx
    or ACC2+16(%ecx), %edx
    jz .Lgeneral

    sub $LOCALS, %esp
    .cfi_adjust_cfa_offset LOCALS
    mov %eax, T(%esp)
    mov %ecx, WA(%esp)

    // The limbs of both fractions, words 1-4: y in xmm0, x in xmm1. ECX
    // holds .Lbase from here on.
    movdqu ACC1+8(%ecx), %xmm0
    movdqu ACC2+8(%ecx), %xmm1
    call .Lbase
.Lbase:
    .cfi_adjust_cfa_offset 4
    pop %ecx
    .cfi_adjust_cfa_offset -4
    LIMBS %xmm0, %ecx, %xmm3
    LIMBS %xmm1, %ecx, %xmm4
    pmaxub %xmm4, %xmm3
    pcmpgtb K(nines, %ecx), %xmm3   // a nibble above 9
    pmovmskb %xmm3, %eax
    test %eax, %eax
    jnz .Lnot_digits
    movdqa %xmm1, %xmm4
    psrlq $32, %xmm4                // x[2], x[4] in lanes 0 and 2
    mov WA(%esp), %eax
    mov ACC1+8(%eax), %edx
    or ACC1+12(%eax), %edx
    jnz .Lfour_rows
    cmpl $0, ACC1+16(%eax)
    je .Lone_row

    // Rows 3 and 4 only.
    pshufd $0xaa, %xmm0, %xmm2      // y[3] in every lane
    pshufd $0xff, %xmm0, %xmm3      // y[4]
    movdqa %xmm1, %xmm5
    pmuludq %xmm2, %xmm5            // columns 4, 6
    pmuludq %xmm4, %xmm2            // 5, 7
    pmuludq %xmm3, %xmm1            // 5, 7
    pmuludq %xmm3, %xmm4            // 6, 8
    paddq %xmm2, %xmm1
    movdqu %xmm5, A4(%esp)
    movdqu %xmm1, A5(%esp)
    movdqu %xmm4, A6(%esp)
    xor %eax, %eax

    // The carries from column 4 up (EAX the carry into it); column s
    // leaves its remainder in word s - 5.
.Lcolumns:
    COLUMN A4
    divl K(e8, %ecx)
    COLUMN A5
    divl K(e8, %ecx)
    mov %edx, OUT(%esp)
    COLUMN A4+8
    add A6(%esp), %eax
    adc A6+4(%esp), %edx
    divl K(e8, %ecx)
    mov %edx, OUT+4(%esp)
    COLUMN A5+8
    divl K(e8, %ecx)
    mov %edx, OUT+8(%esp)
    COLUMN A6+8
    divl K(e8, %ecx)
    mov %edx, OUT+12(%esp)
    mov %eax, OUT+16(%esp)

    // Words 1-4 to digits, then word 0 when it is not zero, its halves by
    // one division.
.Ldigits:
    movdqu OUT+4(%esp), %xmm0
    HALVES %xmm0
    DIGITS %xmm0
    mov OUT(%esp), %eax
    test %eax, %eax
    jz .Lno_word_0
    xor %edx, %edx
    divl K(ten_thousand, %ecx)
    shl $16, %eax
    or %edx, %eax
    movd %eax, %xmm1
    DIGITS %xmm1
    movd %xmm1, %eax
    mov T(%esp), %ecx
    add $3, %ecx                    // t
    cmpl $10000000, OUT+16(%esp)
    jb .Lshift
    and $-16, %eax                  // digit 40
.Lstore:
    mov WA(%esp), %edx
    movdqu %xmm0, ACC2+8(%edx)      // words 1-4
    mov %eax, ACC2+4(%edx)          // word 0
    mov %cx, ACC2+2(%edx)
    movzbl ACC1(%edx), %eax
    xor ACC2(%edx), %al
    and $0x40, %eax
    or $1, %eax
    mov %al, ACC2(%edx)
    xor %eax, %eax                  // the mode's range bits: none
    add $LOCALS, %esp
    .cfi_remember_state
    .cfi_adjust_cfa_offset -LOCALS
    ret
    .cfi_restore_state

    // Digit 1 zero: one digit left, a zero in as digit 40, the exponent
    // t - 1.
.Lshift:
    movdqa %xmm0, %xmm1
    psllq $4, %xmm0
    psrlq $60, %xmm1
    pslldq $8, %xmm1
    por %xmm1, %xmm0
    mov %eax, %edx
    shr $28, %edx
    movd %edx, %xmm1
    por %xmm1, %xmm0
    shl $4, %eax
    dec %ecx
    jmp .Lstore

    // Word 0 zero (EAX): the same without it.
.Lno_word_0:
    mov T(%esp), %ecx
    add $3, %ecx
    cmpl $10000000, OUT+16(%esp)
    jae .Lstore
    movdqa %xmm0, %xmm1
    psllq $4, %xmm0
    psrlq $60, %xmm1
    pslldq $8, %xmm1
    por %xmm1, %xmm0
    dec %ecx
    jmp .Lstore

    // Row 4 only (a multiplier of at most 8 digits): one product a column.
.Lone_row:
    pshufd $0xff, %xmm0, %xmm3      // y[4]
    pmuludq %xmm3, %xmm1            // columns 5, 7
    pmuludq %xmm3, %xmm4            // 6, 8
    movdqu %xmm1, A5(%esp)
    movdqu %xmm4, A6(%esp)
    mov A5(%esp), %eax
    mov A5+4(%esp), %edx
    divl K(e8, %ecx)
    mov %edx, OUT(%esp)
    COLUMN A6
    divl K(e8, %ecx)
    mov %edx, OUT+4(%esp)
    COLUMN A5+8
    divl K(e8, %ecx)
    mov %edx, OUT+8(%esp)
    COLUMN A6+8
    divl K(e8, %ecx)
    mov %edx, OUT+12(%esp)
    mov %eax, OUT+16(%esp)
    jmp .Ldigits

    // Rows 1-4: rows 1 and 2 give columns 2 and 3 and parts of 4 and 5,
    // added to the lanes of rows 3 and 4.
.Lfour_rows:
    pshufd $0x00, %xmm0, %xmm2      // y[1]
    pshufd $0x55, %xmm0, %xmm3      // y[2]
    movdqa %xmm1, %xmm5
    pmuludq %xmm2, %xmm5            // columns 2, 4
    pmuludq %xmm4, %xmm2            // 3, 5
    movdqa %xmm1, %xmm6
    pmuludq %xmm3, %xmm6            // 3, 5
    paddq %xmm6, %xmm2
    pmuludq %xmm4, %xmm3            // 4, 6
    movdqu %xmm5, B2(%esp)
    movdqu %xmm2, B3(%esp)
    psrldq $8, %xmm5                // column 4, none
    psrldq $8, %xmm2                // column 5, none
    paddq %xmm5, %xmm3
    pshufd $0xaa, %xmm0, %xmm6      // y[3]
    pshufd $0xff, %xmm0, %xmm7      // y[4]
    movdqa %xmm1, %xmm5
    pmuludq %xmm6, %xmm5            // 4, 6
    paddq %xmm3, %xmm5
    pmuludq %xmm4, %xmm6            // 5, 7
    paddq %xmm2, %xmm6
    pmuludq %xmm7, %xmm1            // 5, 7
    paddq %xmm6, %xmm1
    pmuludq %xmm7, %xmm4            // 6, 8
    movdqu %xmm5, A4(%esp)
    movdqu %xmm1, A5(%esp)
    movdqu %xmm4, A6(%esp)
    mov B2(%esp), %eax
    mov B2+4(%esp), %edx
    divl K(e8, %ecx)
    COLUMN B3
    divl K(e8, %ecx)
    jmp .Lcolumns

    // A nibble above 9: the frame gone, then the general routine.
.Lnot_digits:
    add $LOCALS, %esp
    .cfi_adjust_cfa_offset -LOCALS
.Lgeneral:
    jmp tmc_4202_general
    .cfi_endproc
    .size tmc_4202, . - tmc_4202

    .p2align 4
.Lnines:        .rept 4; .long 0x09090909; .endr
.Le8:           .rept 4; .long 100000000; .endr
.Llow_nibbles:  .rept 4; .long 0x0f0f0f0f; .endr
.Lw6:           .rept 4; .long 0x00060006; .endr
.Lw156:         .rept 4; .long 0x009c009c; .endr
.Lhalf_weights: .rept 4; .long 0x27100001; .endr
.Lmagic:        .rept 4; .long 0xd1b71759; .endr
.Lten_thousand: .rept 4; .long 10000; .endr
.Lw2622:        .rept 4; .long 0x0a3e0a3e; .endr
.Lhigh_bytes:   .rept 4; .long 0xff00ff00; .endr
.Lw6592:        .rept 4; .long 0x19c019c0; .endr

    .section .note.GNU-stack,"",@progbits
