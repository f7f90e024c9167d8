// The usual case of ADD and SUBTRACT on the decimal accumulators
// (tmc_4102: accumulator 2 += accumulator 1; tmc_4104: -= accumulator 1):
// both accumulators of kind code 1, no rounding asked, status 0, digit 1 not
// zero, exponents at most 39 apart, the larger exponent from 41 to 0xFFFD
// (so that no result leaves the exponent range). Anything else, and equal
// magnitudes subtracted, goes on with the caller's stack untouched in
// tmc_4102_general / tmc_4104_general, which give the same results for
// every case this path takes.
//
// When accumulator 2 is the larger, the result is made in place: the
// smaller's words are read moved right straight from accumulator 1, and
// the words above its top one are left as they are unless a carry or a
// borrow runs into them (a borrow makes zero words nines and decrements
// the first other one) or, in a difference, they hold nibbles A-F.
// Otherwise the smaller operand is copied to a buffer with five zero words above it
// and read moved right by the exponent difference (whole words by the
// buffer offset, the rest by shrd). The words are added from the lowest
// one that can hold a digit with the excess-6 method, the carry kept 0 or
// -1 in EBP, in place into accumulator 2. A difference is the larger plus
// the nines' complement of the smaller, plus 1 unless a non-zero digit was
// pushed past digit 40, then moved left over its leading zeros.

    .text

// Stack frame below the four saved registers.
#define BUF 0           // words 0-4 the smaller operand's digits, 5-9 zero
#define OUT 40          // a difference being normalized, words 0-4
#define NEG1 64         // bit 6: accumulator 1's sign as added
#define EXP 68          // the larger exponent, then the result's
#define SUBTRACT 72     // bit 6: the magnitudes are subtracted
#define FRAME 80
#define ARG (FRAME + 20)

// Accumulator 2 is at EBX; accumulator 1 0x18 below it.
#define ACC1 -0x18

// One word i of the sum: y = the moved smaller word (EDI: the buffer at
// the whole words moved, CL the bits), x = the larger's word (`big` from
// EBX); the result to word i at `off` from `base`.
.macro add_word i, big, off, base
    mov 4*\i(%edi), %eax
    mov 4*\i+4(%edi), %edx
    shrd %cl, %edx, %eax
    mov \big+4+4*\i(%ebx), %edx
    add $0x66666666, %edx
    mov %edx, %esi
    xor %eax, %esi
    add %ebp, %ebp
    adc %edx, %eax
    sbb %ebp, %ebp
    xor %eax, %esi
    shrd $3, %ebp, %esi
    not %esi
    and $0x22222222, %esi
    lea (%esi,%esi,2), %esi
    sub %esi, %eax
    mov %eax, \off+4*\i(\base)
.endm

// The same with the nines' complement of the moved smaller word.
.macro sub_word i, big, off, base
    mov 4*\i(%edi), %eax
    mov 4*\i+4(%edi), %edx
    shrd %cl, %edx, %eax
    mov $0x99999999, %edx
    sub %eax, %edx
    mov \big+4+4*\i(%ebx), %eax
    add $0x66666666, %eax
    mov %eax, %esi
    xor %edx, %esi
    add %ebp, %ebp
    adc %edx, %eax
    sbb %ebp, %ebp
    xor %eax, %esi
    shrd $3, %ebp, %esi
    not %esi
    and $0x22222222, %esi
    lea (%esi,%esi,2), %esi
    sub %esi, %eax
    mov %eax, \off+4*\i(\base)
.endm

// Words `first` (EDX, 0-4; below 0 counts as 0) to 4 through `step`,
// then on to `done` (or on below when none is given).
.macro words step, big, off, base, done=
    cmp $3, %edx
    je 3f
    jg 4f
    cmp $1, %edx
    je 1f
    jg 2f
    \step 0, \big, \off, \base
1:  \step 1, \big, \off, \base
2:  \step 2, \big, \off, \base
3:  \step 3, \big, \off, \base
4:  \step 4, \big, \off, \base
.ifnb \done
    jmp \done
.endif
.endm

// A difference with the larger operand at `big`, into accumulator 2 (its
// words below the first cleared when accumulator 1 is the larger: its
// digits are in the buffer). The carry into the first word is 1, or 0
// after a borrow (EAX negative; the first word is then word 0).
.macro difference big, flip
    mov %esi, %edi
    mov $-1, %ebp
    test %eax, %eax
    jns 5f
    xor %ebp, %ebp              // non-zero digits pushed out: a borrow
5:
.if \flip
    movdqu %xmm1, 4(%ebx)
.endif
    words sub_word, \big, 4, %ebx
6:  mov 20(%ebx), %eax
    cmp $0x10000000, %eax
    jb 7f
.if \flip
    xorb $0x40, (%ebx)          // the larger's sign, opposite to accumulator 2's
    mov EXP(%esp), %eax
    mov %ax, 2(%ebx)
.endif
    jmp .Lfinish
7:  normalize \flip
.endm

// Accumulator 2's digits moved left over their leading zeros (through the
// difference buffer, the buffer's zero words below it), its exponent
// lowered as many; a zero difference gives the zero of the mode.
.macro normalize flip
    movdqu 4(%ebx), %xmm0
    movdqu %xmm0, OUT(%esp)
    mov %eax, OUT+16(%esp)
    mov $4, %edx
1:  mov OUT(%esp,%edx,4), %eax
    test %eax, %eax
    jnz 2f
    dec %edx
    jns 1b
    movl $1, (%ebx)             // kind code 1, status 0, E 0
    xor %eax, %eax
    jmp .Lreturn
2:  bsr %eax, %ecx
    xor $31, %ecx
    shr $2, %ecx
    mov EXP(%esp), %eax
    sub %ecx, %eax
    lea -32(%eax,%edx,8), %eax
    mov %ax, 2(%ebx)
    shl $2, %ecx
    // ESI = word -m of the difference, m the whole words of zeros.
    lea OUT-16(%esp,%edx,4), %esi
    mov 16(%esi), %eax
    mov 12(%esi), %edx
    shld %cl, %edx, %eax
    mov %eax, 20(%ebx)
    mov 12(%esi), %eax
    mov 8(%esi), %edx
    shld %cl, %edx, %eax
    mov %eax, 16(%ebx)
    mov 8(%esi), %eax
    mov 4(%esi), %edx
    shld %cl, %edx, %eax
    mov %eax, 12(%ebx)
    mov 4(%esi), %eax
    mov (%esi), %edx
    shld %cl, %edx, %eax
    mov %eax, 8(%ebx)
    mov (%esi), %eax
    mov -4(%esi), %edx
    shld %cl, %edx, %eax
    mov %eax, 4(%ebx)
.if \flip
    xorb $0x40, (%ebx)
.endif
    jmp .Lfinish
.endm

// Accumulator 2 the larger: one word j of the smaller (accumulator 1) moved
// right, the bits in CL, into the result word at 4 + 4j from EDI (EDI =
// accumulator 2 less the whole words moved); word 4 has zeros above it.
.macro moved_word j
.if \j < 4
    mov ACC1+4+4*\j(%ebx), %eax
    mov ACC1+8+4*\j(%ebx), %edx
    shrd %cl, %edx, %eax
.else
    mov ACC1+20(%ebx), %eax
    shr %cl, %eax
.endif
.endm

.macro add2_word j
    moved_word \j
    mov 4+4*\j(%edi), %edx
    add $0x66666666, %edx
    mov %edx, %esi
    xor %eax, %esi
    add %ebp, %ebp
    adc %edx, %eax
    sbb %ebp, %ebp
    xor %eax, %esi
    shrd $3, %ebp, %esi
    not %esi
    and $0x22222222, %esi
    lea (%esi,%esi,2), %esi
    sub %esi, %eax
    mov %eax, 4+4*\j(%edi)
.endm

.macro sub2_word j
    moved_word \j
    mov $0x99999999, %edx
    sub %eax, %edx
    mov 4+4*\j(%edi), %eax
    add $0x66666666, %eax
    mov %eax, %esi
    xor %edx, %esi
    add %ebp, %ebp
    adc %edx, %eax
    sbb %ebp, %ebp
    xor %eax, %esi
    shrd $3, %ebp, %esi
    not %esi
    and $0x22222222, %esi
    lea (%esi,%esi,2), %esi
    sub %esi, %eax
    mov %eax, 4+4*\j(%edi)
.endm

// The word at `off` from `base` holds valid digits (0-9) or on to
// `invalid`: adding 6 to each digit carries out of none of them.
.macro valid_digits off, invalid, base=%ebx
    mov $0x66666666, %eax
    add \off(\base), %eax
    jc \invalid
    xor \off(\base), %eax
    test $0x11111110, %eax
    jnz \invalid
.endm

// .Lfinish2 in line, where a jump to it would be one more step.
.macro finish_in_place
    andb $0xF0, 4(%ebx)
    xor %eax, %eax
    testb $0x40, (%ebx)
    setz %al
    lea -1(%eax,%eax), %eax
    .cfi_remember_state
    pop %ebx
    .cfi_adjust_cfa_offset -4
    pop %esi
    .cfi_adjust_cfa_offset -4
    pop %edi
    .cfi_adjust_cfa_offset -4
    pop %ebp
    .cfi_adjust_cfa_offset -4
    ret
    .cfi_restore_state
.endm

// Source words j = EDX (0-4) to 4 through `step`, then on to `done` (or
// on below when none is given).
.macro words2 step, done=
    cmp $3, %edx
    je 3f
    jg 4f
    cmp $1, %edx
    je 1f
    jg 2f
    \step 0
1:  \step 1
2:  \step 2
3:  \step 3
4:  \step 4
.ifnb \done
    jmp \done
.endif
.endm

    .p2align 4
    .globl tmc_4104
    .hidden tmc_4104
    .type tmc_4104, @function
tmc_4104:
    .cfi_startproc
    mov $0x40, %edx
    jmp .Lbody
    .cfi_endproc
    .size tmc_4104, . - tmc_4104

    .p2align 4
    .globl tmc_4102
    .hidden tmc_4102
    .type tmc_4102, @function
tmc_4102:
    .cfi_startproc
    xor %edx, %edx
.Lbody:
    push %ebp
    .cfi_adjust_cfa_offset 4
    push %edi
    .cfi_adjust_cfa_offset 4
    push %esi
    .cfi_adjust_cfa_offset 4
    push %ebx
    .cfi_adjust_cfa_offset 4
    mov 20(%esp), %eax
    mov -0x1C(%eax), %ebx       // W, the work area's end
    sub $0x68, %ebx             // accumulator 2
    mov ACC1(%ebx), %eax        // kind, status, exponent of accumulator 1
    mov (%ebx), %ecx            // and of accumulator 2
    // Kind code 1, no rounding, status 0 in both: each low half 1 or 0x41,
    // so that one less leaves only the sign bit.
    lea -1(%eax), %esi
    lea -1(%ecx), %edi
    or %edi, %esi
    test $0xFFBF, %esi
    jnz .Lgeneral_now
    cmpl $0x10000000, ACC1+20(%ebx)
    jb .Lgeneral_now            // digit 1 zero
    cmpl $0x10000000, 20(%ebx)
    jb .Lgeneral_now
    // Accumulator 2's exponent from 41 to 0xFFFD (the low half below it).
    lea -(41 << 16)(%ecx), %esi
    cmp $((0xFFFE - 41) << 16), %esi
    jae .Lother
    mov %eax, %ebp
    xor %ecx, %ebp
    xor %edx, %ebp              // bit 6: the magnitudes subtracted
    shr $16, %eax
    shr $16, %ecx
    sub %eax, %ecx              // the exponent difference
    je .Lequal2
    cmp $39, %ecx
    ja .Lother                  // accumulator 1 the larger, or too far apart
.Lin_place:
    // Accumulator 2 is the larger, in place: its exponent stays unless a
    // carry makes a new digit 1 or a difference has leading zeros.
    shl $2, %ecx                // the bits moved
    // The lowest non-zero bit of accumulator 1 at P, moved to P - 4 x the
    // difference: below 0 when non-zero digits are pushed past digit 40.
    // The first result word: that one's word or accumulator 2's lowest
    // non-zero word.
    pxor %xmm1, %xmm1
    movdqu ACC1+4(%ebx), %xmm0
    pcmpeqd %xmm1, %xmm0
    movmskps %xmm0, %eax
    not %eax
    bsf %eax, %eax
    movdqu 4(%ebx), %xmm2
    pcmpeqd %xmm1, %xmm2
    movmskps %xmm2, %esi
    not %esi
    bsf %esi, %esi
    bsf ACC1+4(%ebx,%eax,4), %edx
    shl $5, %eax
    add %edx, %eax
    sub %ecx, %eax
    sar $5, %eax
    cmp %esi, %eax
    cmovg %esi, %eax
    // EDI: accumulator 2 less the whole words moved; EDX: the first source word.
    mov %ecx, %edi
    shr $5, %edi
    lea (%eax,%edi), %edx
    neg %edi
    lea (%ebx,%edi,4), %edi
    test $0x40, %ebp
    jnz .Ldifference2
    xor %ebp, %ebp
    test %eax, %eax
    jns 1f
    sub %eax, %edx
1:  words2 add2_word
.Lsum2_carry:
    // Above the smaller's top word the larger's words stay unless a carry
    // goes on into them.
    test %ebp, %ebp
    jz .Lfinish2
    lea 24(%edi), %ecx
    lea 24(%ebx), %edi
1:  cmp %edi, %ecx
    jae .Lsum2_new_digit
    mov (%ecx), %edx
    add $0x66666666, %edx
    mov %edx, %esi
    xor %eax, %eax
    add %ebp, %ebp
    adc %edx, %eax
    sbb %ebp, %ebp
    xor %eax, %esi
    shrd $3, %ebp, %esi
    not %esi
    and $0x22222222, %esi
    lea (%esi,%esi,2), %esi
    sub %esi, %eax
    mov %eax, (%ecx)
    add $4, %ecx
    test %ebp, %ebp
    jnz 1b
    jmp .Lfinish2
.Lsum2_new_digit:
    // A carry into a new digit 1: the digits moved right one.
    mov 8(%ebx), %edx
    shrd $4, %edx, 4(%ebx)
    mov 12(%ebx), %edx
    shrd $4, %edx, 8(%ebx)
    mov 16(%ebx), %edx
    shrd $4, %edx, 12(%ebx)
    mov 20(%ebx), %edx
    shrd $4, %edx, 16(%ebx)
    shr $4, %edx
    or $0x10000000, %edx
    mov %edx, 20(%ebx)
    incw 2(%ebx)
.Lfinish2:
    andb $0xF0, 4(%ebx)         // digit 40 cleared
    xor %eax, %eax
    testb $0x40, (%ebx)
    setz %al
    lea -1(%eax,%eax), %eax     // 1, or -1 for a negative result
.Lreturn2:
    .cfi_remember_state
    pop %ebx
    .cfi_adjust_cfa_offset -4
    pop %esi
    .cfi_adjust_cfa_offset -4
    pop %edi
    .cfi_adjust_cfa_offset -4
    pop %ebp
    .cfi_adjust_cfa_offset -4
    ret
    .cfi_restore_state
.Ldifference2:
    // Plus 1 unless digits were pushed out (first word 0, a borrow).
    mov $-1, %ebp
    test %eax, %eax
    jns 1f
    sub %eax, %edx
    xor %ebp, %ebp
1:  words2 sub2_word
.Ldifference2_upper:
    // Above the smaller's top word. With no borrow, a word of valid digits
    // stays as it is and the carry goes on. With a borrow, a word of valid
    // digits is decremented (its trailing zero digits become nines) and
    // the borrow stops, or a zero word becomes nines and the borrow goes
    // on. A word with nibbles A-F takes the full step with the nines.
    // No borrow: when the words above (as many as the whole words moved,
    // ECX / 32) all hold valid digits, nothing changes.
    cmp $64, %ecx
    jb 4f
    test %ebp, %ebp
    jz .Ldifference2_words
    cmp $96, %ecx
    jb 2f
    cmp $128, %ecx
    jb 3f
    valid_digits 8, .Ldifference2_words
3:  valid_digits 12, .Ldifference2_words
2:  // Words 3 and 4 together.
    mov $0x66666666, %eax
    add 16(%ebx), %eax
    jc .Ldifference2_words
    xor 16(%ebx), %eax
    mov $0x66666666, %edx
    add 20(%ebx), %edx
    jc .Ldifference2_words
    xor 20(%ebx), %edx
    or %edx, %eax
    test $0x11111110, %eax
    jnz .Ldifference2_words
    finish_in_place             // the top word as it was: digit 1 not zero
4:  cmp $32, %ecx
    jb .Ldifference2_done       // no words above
    test %ebp, %ebp
    jz .Ldifference2_words
    valid_digits 20, .Ldifference2_words
    finish_in_place
.Ldifference2_words:
    lea 24(%edi), %esi
    lea 24(%ebx), %edi
    cmp %edi, %esi
    jae .Ldifference2_done
    test %ebp, %ebp
    jz .Ldifference2_borrow
.Ldifference2_carry:
    valid_digits 0, .Ldifference2_full_load, %esi
    add $4, %esi
    cmp %edi, %esi
    jb .Ldifference2_carry
    jmp .Lfinish2               // the top word as it was: digit 1 not zero
.Ldifference2_borrow:
    mov (%esi), %edx
    mov %edx, %eax
    add $0x66666666, %eax
    jc .Ldifference2_full
    xor %edx, %eax
    test $0x11111110, %eax
    jnz .Ldifference2_full
    bsf %edx, %ecx
    jz 1f
    // w - 1 less 6 in each of its trailing zero nibbles (F after the -1).
    and $0x1C, %cl
    mov $0x66666666, %eax
    shl %cl, %eax
    xor $0x66666666, %eax
    not %eax
    add %edx, %eax
    mov %eax, (%esi)
    mov $-1, %ebp
    jmp .Ldifference2_next
1:  movl $0x99999999, (%esi)    // the top word is not zero: the borrow stops there
    add $4, %esi
    jmp .Ldifference2_borrow
.Ldifference2_full_load:
    mov (%esi), %edx
.Ldifference2_full:
    add $0x66666666, %edx
    mov %edx, %ecx
    mov $0x99999999, %eax
    xor %eax, %ecx
    add %ebp, %ebp
    adc %edx, %eax
    sbb %ebp, %ebp
    xor %eax, %ecx
    shrd $3, %ebp, %ecx
    not %ecx
    and $0x22222222, %ecx
    lea (%ecx,%ecx,2), %ecx
    sub %ecx, %eax
    mov %eax, (%esi)
.Ldifference2_next:
    add $4, %esi
    cmp %edi, %esi
    jae .Ldifference2_done
    test %ebp, %ebp
    jz .Ldifference2_borrow
    jmp .Ldifference2_carry
.Ldifference2_done:
    mov 20(%ebx), %eax
    cmp $0x10000000, %eax
    jae .Lfinish2
    sub $FRAME, %esp
    .cfi_adjust_cfa_offset FRAME
    movzwl 2(%ebx), %ecx
    mov %ecx, EXP(%esp)
    movdqu %xmm1, OUT-16(%esp)  // zero words below the difference
    movl $0, OUT-20(%esp)
    normalize 0
    .cfi_adjust_cfa_offset -FRAME
.Lequal2:
    test $0x40, %ebp
    jz .Lin_place
    // A difference of equal exponents: accumulator 2 the larger here.
    mov ACC1+20(%ebx), %esi
    cmp 20(%ebx), %esi
    jne 2f
    mov ACC1+16(%ebx), %esi
    cmp 16(%ebx), %esi
    jne 2f
    mov ACC1+12(%ebx), %esi
    cmp 12(%ebx), %esi
    jne 2f
    mov ACC1+8(%ebx), %esi
    cmp 8(%ebx), %esi
    jne 2f
    mov ACC1+4(%ebx), %esi
    cmp 4(%ebx), %esi
2:  jae .Lother
    jmp .Lin_place
.Lgeneral_now:
    .cfi_remember_state
    pop %ebx
    .cfi_adjust_cfa_offset -4
    pop %esi
    .cfi_adjust_cfa_offset -4
    pop %edi
    .cfi_adjust_cfa_offset -4
    pop %ebp
    .cfi_adjust_cfa_offset -4
    test $0x40, %dl
    jnz tmc_4104_general
    jmp tmc_4102_general
    .cfi_restore_state
.Lother:
    // Accumulator 1 the larger, or the range checks: the longer way.
    sub $FRAME, %esp
    .cfi_adjust_cfa_offset FRAME
    mov ARG(%esp), %eax
    mov -0x1C(%eax), %ebx       // W, the work area's end
    sub $0x68, %ebx             // accumulator 2
    mov ACC1(%ebx), %eax        // kind, status, exponent of accumulator 1
    mov (%ebx), %ecx            // and of accumulator 2
    xor %eax, %edx
    mov %edx, NEG1(%esp)
    // Kind code 1, no rounding, status 0: the low half 1 or 0x41, so that
    // one less leaves only the sign bit.
    lea -1(%eax), %esi
    test $0xFFBF, %esi
    jnz .Lgeneral
    lea -1(%ecx), %esi
    test $0xFFBF, %esi
    jnz .Lgeneral
    cmpl $0x10000000, ACC1+20(%ebx)
    jb .Lgeneral                // digit 1 zero
    cmpl $0x10000000, 20(%ebx)
    jb .Lgeneral
    xor %ecx, %edx
    mov %edx, SUBTRACT(%esp)
    shr $16, %eax
    shr $16, %ecx
    cmp %ecx, %eax
    ja .Lone_larger
    jb .Ltwo_larger
    test $0x40, %dl
    jz .Ltwo_larger             // a sum of equal exponents: accumulator 2 as the larger
    // A difference of equal exponents: the larger magnitude first.
    mov ACC1+20(%ebx), %esi
    cmp 20(%ebx), %esi
    jne 1f
    mov ACC1+16(%ebx), %esi
    cmp 16(%ebx), %esi
    jne 1f
    mov ACC1+12(%ebx), %esi
    cmp 12(%ebx), %esi
    jne 1f
    mov ACC1+8(%ebx), %esi
    cmp 8(%ebx), %esi
    jne 1f
    mov ACC1+4(%ebx), %esi
    cmp 4(%ebx), %esi
    je .Lgeneral                // a zero difference
1:  jb .Ltwo_larger
.Lone_larger:
    lea -41(%eax), %esi         // no result can leave the exponent range
    cmp $(0xFFFD - 41), %esi
    ja .Lgeneral
    mov %eax, EXP(%esp)
    sub %ecx, %eax
    mov %eax, %ecx
    lea ACC1(%ebx), %edi
    mov %ebx, %esi
    jmp .Lmoved
.Ltwo_larger:
    lea -41(%ecx), %esi
    cmp $(0xFFFD - 41), %esi
    ja .Lgeneral
    mov %ecx, EXP(%esp)
    sub %eax, %ecx
    mov %ebx, %edi
    lea ACC1(%ebx), %esi
.Lmoved:
    // ECX = the exponent difference, EDI = the larger, ESI = the smaller.
    cmp $39, %ecx
    ja .Lgeneral
    movdqu 4(%esi), %xmm0
    movdqu %xmm0, BUF(%esp)
    mov 20(%esi), %eax
    mov %eax, BUF+16(%esp)
    pxor %xmm1, %xmm1
    movdqu %xmm1, BUF+20(%esp)
    movl $0, BUF+36(%esp)
    // Bit j of a mask: word j may be non-zero (word 4 always is).
    pcmpeqd %xmm1, %xmm0
    movmskps %xmm0, %eax
    not %eax
    movdqu 4(%edi), %xmm2
    pcmpeqd %xmm1, %xmm2
    movmskps %xmm2, %ebp
    not %ebp
    // The lowest non-zero bit of the smaller at P, moved to P - 4 x the
    // difference: below 0 when non-zero digits are pushed past digit 40.
    // The first word added: the larger's lowest non-zero word or the
    // moved smaller's, below 0 (word 0) when digits were pushed out.
    bsf %eax, %eax
    bsf BUF(%esp,%eax,4), %edx
    shl $5, %eax
    add %edx, %eax
    shl $2, %ecx
    sub %ecx, %eax
    sar $5, %eax
    bsf %ebp, %edx
    xor %ebp, %ebp
    cmp %edx, %eax
    cmovl %eax, %edx
    // ECX: the bits moved in a word; ESI: the buffer at the whole words moved.
    mov %ecx, %esi
    shr $5, %esi
    lea (%esp,%esi,4), %esi
    and $0x1C, %ecx
    testb $0x40, SUBTRACT(%esp)
    jnz .Ldifference
    // A sum, added in place into accumulator 2; when accumulator 1 is the
    // larger, accumulator 2's words below the first are cleared (its
    // digits are in the buffer).
    cmp %ebx, %edi
    mov %esi, %edi
    je .Lsum_into_larger
    movdqu %xmm1, 4(%ebx)
    words add_word, ACC1, 4, %ebx, .Lsum_exponent
.Lsum_into_larger:
    words add_word, 0, 4, %ebx, .Lsum_carry
.Lsum_exponent:
    mov EXP(%esp), %eax         // accumulator 1's
    mov %ax, 2(%ebx)
.Lsum_carry:
    test %ebp, %ebp
    jz .Lfinish
    // A carry into a new digit 1: the digits moved right one.
    mov 8(%ebx), %edx
    shrd $4, %edx, 4(%ebx)
    mov 12(%ebx), %edx
    shrd $4, %edx, 8(%ebx)
    mov 16(%ebx), %edx
    shrd $4, %edx, 12(%ebx)
    mov 20(%ebx), %edx
    shrd $4, %edx, 16(%ebx)
    shr $4, %edx
    or $0x10000000, %edx
    mov %edx, 20(%ebx)
    incw 2(%ebx)
.Lfinish:
    add $FRAME, %esp
    .cfi_adjust_cfa_offset -FRAME
    jmp .Lfinish2
    .cfi_adjust_cfa_offset FRAME
.Lreturn:
    add $FRAME, %esp
    .cfi_adjust_cfa_offset -FRAME
    jmp .Lreturn2
    .cfi_adjust_cfa_offset FRAME
.Ldifference:
    cmp %ebx, %edi
    je .Ldifference_from_2
    difference ACC1, 1
.Ldifference_from_2:
    difference 0, 0
.Lgeneral:
    mov NEG1(%esp), %edx
    xor ACC1(%ebx), %edx        // 0x40 for tmc_4104
    add $FRAME, %esp
    .cfi_adjust_cfa_offset -FRAME
    pop %ebx
    .cfi_adjust_cfa_offset -4
    pop %esi
    .cfi_adjust_cfa_offset -4
    pop %edi
    .cfi_adjust_cfa_offset -4
    pop %ebp
    .cfi_adjust_cfa_offset -4
    test $0x40, %dl
    jnz tmc_4104_general
    jmp tmc_4102_general
    .cfi_endproc
    .size tmc_4102, . - tmc_4102

    .globl _tMc4102
    .type _tMc4102, @function
    .set _tMc4102, tmc_4102
    .globl _tMc4104
    .type _tMc4104, @function
    .set _tMc4104, tmc_4104

    .section .note.GNU-stack, "", @progbits
