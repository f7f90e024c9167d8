// The signed packed store tmc_3734 (C positive, D negative) for the common
// case: accumulator 2 in normalized decimal form (kind mode not 0, no
// rounding request 0x80 or 0x20, E not 0, digit 1 not zero), 1 to 39 digits
// down to the item's last place, and an item of at most 20 bytes whose
// first four bytes hold digit 1. The stored value is then never zero.
// Items of 5 bytes or more also take values with digits above the item
// (dropped; the stored digits may be zero), and those of 5-20 bytes values
// whose digit 1 lies below their first four bytes or with more than 39
// digits down to their last place (zeros past digit 40). Everything else
// (fixed and floating forms, rounding, zero, digits above an item of 1-4 bytes)
// goes on, with the stack untouched, in tmc_3734_general.
//
// below = 39 - k (k = E - 32747 - alignment) is the fraction nibble, counted
// from the low nibble of digits[0], that lands in the item's sign place;
// nibble p of the item from its end is fraction nibble below + p, zero
// above nibble 39. The fraction is read inside accumulator 2, except that
// the words below an item's first four bytes may read up to three bytes of
// the scratch accumulator after it, into nibbles the first four bytes
// then overwrite.
//
// cdecl: item end, byte count, alignment, frame pointer.

    .text

#define ACC2_KIND -0x68          // from W, the work area's end
#define ACC2_DIGITS -0x64
#define ACC2_TOP_WORD -0x54      // digits[4]: digits 1-8
#define ACC2_TOP_BYTE -0x51      // digits 1 and 2

// An item of \bytes bytes (1-4): the top fraction word shifted down, the
// sign nibble OR-ed in, written big-endian. EAX = W, ECX = E.
.macro SHORT_STORE bytes
    mov 12(%esp), %edx
    add $32786-40+2*\bytes, %edx
    sub %ecx, %edx                  // below - 40 + 2 x bytes
    cmp $2*\bytes-2, %edx
    ja .Lgeneral                    // digits above the item, or k outside 1..39
    lea 160-8*\bytes(,%edx,4), %ecx // 4 x below - 128, mod 32
    mov ACC2_TOP_WORD(%eax), %edx
    shr %cl, %edx
    and $-16, %edx                  // the sign place
    jz .Lgeneral                    // stores as zero
    mov 4(%esp), %ecx
    testb $0x40, ACC2_KIND(%eax)
    jnz 1f
    or $0xc, %edx
    SHORT_PUT \bytes
    mov $0x10000, %eax
    ret
1:  or $0xd, %edx
    SHORT_PUT \bytes
    mov $0x30040, %eax
    ret
.endm

// The low \bytes bytes of EDX, big-endian, ending at ECX.
.macro SHORT_PUT bytes
    .if \bytes == 1
    mov %dl, -1(%ecx)
    .elseif \bytes == 2
    rol $8, %dx
    mov %dx, -2(%ecx)
    .elseif \bytes == 3
    mov %dl, -1(%ecx)
    shr $8, %edx
    rol $8, %dx
    mov %dx, -3(%ecx)
    .else
    bswap %edx
    mov %edx, -4(%ecx)
    .endif
.endm

// Item word \i from the end read from the fraction bytes from EAX + 4i on
// (a nibble up when \odd, with ECX for the byte above), built in \w and
// written at EDX - 4i - 4; word 0 gets the sign nibble \sign.
.macro LONG_WORD i, odd, sign, w
    mov 4*\i(%eax), \w
    .if \odd
    movzbl 4*\i+4(%eax), %ecx
    shrd $4, %ecx, \w
    .endif
    .if \i == 0
    and $-16, \w
    or $\sign, \w
    .endif
    bswap \w
    mov \w, -4*\i-4(%edx)
.endm

// Then EBX, the item's first four bytes, over the words' overlap with them
// (whose nibbles past the fraction's end come from the scratch accumulator),
// and the result \result. The byte count is at \count(%esp).
.macro LONG_TAIL odd, result, count
    sub \count(%esp), %edx
    mov %ebx, (%edx)
    mov $\result, %eax
    .cfi_remember_state
    .if \odd
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    .endif
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    ret
    .cfi_restore_state
.endm

// Words q - 1 down to 0 (q = (bytes - 1) / 4, 1-4), then the tail.
.macro LONG_WORDS odd, sign, result, name, w, count
    cmpl $12, \count(%esp)
    ja 1f
    cmpl $8, \count(%esp)
    ja .L\name\()1
    LONG_WORD 0, \odd, \sign, \w    // one word below the first four bytes
    LONG_TAIL \odd, \result, \count
1:  cmpl $16, \count(%esp)
    jbe .L\name\()2
    cmpl $20, \count(%esp)
    ja .L\name\()wide
    .irp i, 3, 2, 1, 0
.L\name\i:
    LONG_WORD \i, \odd, \sign, \w
    .endr
    LONG_TAIL \odd, \result, \count
    .cfi_remember_state
.L\name\()wide:                     // more than 20 bytes
    .if \odd
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    .endif
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    jmp tmc_3734_general
    .cfi_restore_state
.endm

// Items of 5-20 bytes with EAX = W, EDX = below, EBX = the item's first
// four bytes (EBX saved): the words below them, the sign, the result. Only
// a nibble shift needs ESI.
.macro LONG_STORE sign, result, name
    shr $1, %edx                    // CF: below odd
    lea ACC2_DIGITS(%eax,%edx), %eax    // the fraction byte of the item's last byte
    mov 8(%esp), %edx               // item end
    jc .L\name\()odd
    LONG_WORDS 0, \sign, \result, \name\()even, %ecx, 12
.L\name\()odd:
    push %esi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %esi, 0
    LONG_WORDS 1, \sign, \result, \name\()odd, %esi, 16
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
.endm

// Items of 5 bytes or more holding only the value's lower digits: EAX = W,
// EDX = below, ESI = the words below the item's first four bytes, EDI = the
// digits of those four bytes. The words from the fraction (a nibble up when
// \odd) from the item's end back, their digits OR-ed into EDI; EDX ends as
// the item's end - 4.
.macro TRUNCATED_WORDS odd
    lea ACC2_DIGITS-4(%eax,%edx), %eax
    lea (%eax,%esi,4), %eax         // the fraction byte of word ESI - 1
    mov 16(%esp), %edx
    shl $2, %esi
    sub %esi, %edx                  // where word ESI - 1 goes
    shr $2, %esi
    dec %esi
    jz 2f
1:  mov (%eax), %ebx
    .if \odd
    movzbl 4(%eax), %ecx
    shrd $4, %ecx, %ebx
    .endif
    or %ebx, %edi
    bswap %ebx
    mov %ebx, (%edx)
    add $4, %edx
    sub $4, %eax
    dec %esi
    jnz 1b
2:  mov (%eax), %ebx
    .if \odd
    movzbl 4(%eax), %ecx
    shrd $4, %ecx, %ebx
    .endif
    and $-16, %ebx                  // the sign place
    or %ebx, %edi
    bswap %ebx
    mov %ebx, (%edx)
.endm

// EBX := fraction nibbles EDX to EDX + 7 (EDX at most 31), zeros for those
// under nibble 0; EAX = W. Uses ECX.
.macro FETCH
    test %edx, %edx
    js 8f
    mov %edx, %ecx
    shr $1, %ecx
    mov ACC2_DIGITS(%eax,%ecx), %ebx
    jnc 9f
    movzbl ACC2_DIGITS+4(%eax,%ecx), %ecx
    shrd $4, %ecx, %ebx
    jmp 9f
8:  xor %ebx, %ebx
    cmp $-8, %edx
    jle 9f                          // wholly under nibble 0
    lea (,%edx,4), %ecx
    neg %ecx
    mov ACC2_DIGITS(%eax), %ebx
    shl %cl, %ebx
9:
.endm

    .hidden tmc_3734_general
    .globl tmc_3734
    .hidden tmc_3734
    .type tmc_3734, @function
    .globl _tMc3734
    .type _tMc3734, @function
    .set _tMc3734, tmc_3734
    .p2align 4
tmc_3734:
    .cfi_startproc
    mov 16(%esp), %eax
    mov -0x1c(%eax), %eax           // W
    mov ACC2_KIND(%eax), %ecx       // kind, status, E
    test $0xa0, %cl
    jnz .Lgeneral                   // rounding asked for
    test $7, %cl
    jz .Lgeneral                    // fixed or floating form
    shr $16, %ecx
    jz .Lgeneral                    // zero
    cmpl $4, 8(%esp)
    ja .Llong
    cmpl $2, 8(%esp)
    je .Lshort2
    jb .Lshort0or1
    cmpl $3, 8(%esp)
    je .Lshort3
    SHORT_STORE 4
.Lshort3:
    SHORT_STORE 3
.Lshort2:
    SHORT_STORE 2
.Lshort0or1:
    cmpl $0, 8(%esp)
    je .Lgeneral
    SHORT_STORE 1

    // 5 bytes or more: the item's first four bytes from the top fraction word,
    // the words below them from the fraction, a nibble up when below is
    // odd (the two overlap with the same bytes).
    // With u in 0..7 and at most 20 bytes, below lies in 0..37.
.Llong:
    mov 12(%esp), %edx
    add $32786, %edx
    sub %ecx, %edx                  // below
    mov 8(%esp), %ecx
    lea -40(%edx,%ecx,2), %ecx      // u: the item's nibbles above digit 1
    cmp $7, %ecx
    ja .Lnot_first_four             // digit 1 not in the first four bytes
    testb $0xf0, ACC2_TOP_BYTE(%eax)
    jz .Lgeneral                    // not normalized
    push %ebx
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebx, 0
    shl $2, %ecx                    // 4u
    mov ACC2_TOP_WORD(%eax), %ebx
    shr %cl, %ebx
    bswap %ebx                      // the item's first four bytes
    testb $0x40, ACC2_KIND(%eax)
    jnz .Lnegative
    LONG_STORE 0xc, 0x10000, positive
.Lnegative:
    LONG_STORE 0xd, 0x30040, negative

    // Digits above the item's first place: they are dropped, and the
    // stored digits may all be zero.
.Lnot_first_four:
    .cfi_adjust_cfa_offset -4       // reached before the pushes
    .cfi_restore %ebx
    cmp $38, %edx
    ja .Lbelow_outside_of_long      // k outside 1..39
    push %ebx
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebx, 0
    push %esi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %esi, 0
    mov 16(%esp), %esi
    dec %esi                        // bytes - 1
    test %ecx, %ecx
    jns .Lmuch_shorter
    .cfi_remember_state
    push %edi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %edi, 0
    add $32, %ecx                   // the fraction nibble of the item's first four bytes' last
    shr $1, %ecx
    lea ACC2_DIGITS(%eax,%ecx), %ecx
    mov (%ecx), %ebx
    jnc 1f
    movzbl 4(%ecx), %ecx
    shrd $4, %ecx, %ebx
1:  mov %ebx, %edi
    bswap %ebx
    mov 16(%esp), %ecx
    sub 20(%esp), %ecx
    mov %ebx, (%ecx)                // the item's first four bytes
    shr $2, %esi
    shr $1, %edx                    // CF: below odd
    jc .Ltruncated_odd
    TRUNCATED_WORDS 0
    jmp .Ltruncated_sign
.Ltruncated_odd:
    TRUNCATED_WORDS 1
.Ltruncated_sign:
    test %edi, %edi
    jz 5f
    mov 28(%esp), %eax
    mov -0x1c(%eax), %eax
    testb $0x40, ACC2_KIND(%eax)
    mov $0x10000, %eax
    jz 6f
    orb $0xd, 3(%edx)
    mov $0x30040, %eax
    jmp 7f
5:  xor %eax, %eax                  // zero: positive
6:  orb $0xc, 3(%edx)
7:  pop %edi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %edi
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    ret
    .cfi_restore_state

    // A value that starts below the item's first four bytes (items of at
    // most 20 bytes): each word from its fraction nibble g = below + 8i,
    // read as a word while g <= 32, from the top word shifted down below 40,
    // else 0.
.Lmuch_shorter:                     // first four bytes of zeros above digit 1
    cmpl $20, 16(%esp)
    ja .Lwide
    testb $0xf0, ACC2_TOP_BYTE(%eax)
    jz .Lwide                       // not normalized
    shr $2, %esi
    xor %ebx, %ebx
    .cfi_remember_state
    push %edi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %edi, 0
    mov 16(%esp), %edi
    sub 20(%esp), %edi
    mov %ebx, (%edi)                // the item's first four bytes
    lea (,%edx,4), %ecx             // the top word's shift for a partial word
    mov 16(%esp), %edi              // word i ends at EDI
1:  cmp $32, %edx
    ja 3f
    mov %edx, %ebx
    shr $1, %ebx
    jc 2f
    mov ACC2_DIGITS(%eax,%ebx), %ebx
    jmp 5f
2:  movzbl ACC2_DIGITS+4(%eax,%ebx), %ecx
    mov ACC2_DIGITS(%eax,%ebx), %ebx
    shrd $4, %ecx, %ebx
    lea (,%edx,4), %ecx
    jmp 5f
3:  xor %ebx, %ebx
    cmp $40, %edx
    jae 5f
    mov ACC2_TOP_WORD(%eax), %ebx
    shr %cl, %ebx
5:  cmp 16(%esp), %edi
    jne 6f
    and $-16, %ebx                  // word 0: the sign place
6:  bswap %ebx
    mov %ebx, -4(%edi)
    sub $4, %edi
    add $8, %edx
    dec %esi
    jnz 1b
    mov 16(%esp), %edx
    testb $0x40, ACC2_KIND(%eax)
    mov $0x10000, %eax
    jz 7f
    orb $0xd, -1(%edx)
    mov $0x30040, %eax
    jmp 8f
7:  orb $0xc, -1(%edx)
8:  pop %edi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %edi
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    ret
    .cfi_restore_state

.Lwide:
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
.Lgeneral:
    jmp tmc_3734_general

    // More than 39 digits down to the item's last place (below < 0): the
    // item's nibbles under fraction nibble 0 are zeros, the digits above the
    // item are dropped, and the stored digits may all be zero. Items of 5-20
    // bytes whose first place holds a digit of the fraction; each word from
    // its fraction nibble g by FETCH. ECX = the byte count.
.Lbelow_outside_of_long:
    mov 8(%esp), %ecx
    test %edx, %edx
    jns .Lgeneral                   // k below 1
    cmp $20, %ecx
    ja .Lgeneral
    lea (%edx,%ecx,2), %ecx         // below + 2 x bytes: the nibble past the item's first
    test %ecx, %ecx
    jle .Lgeneral                   // every stored digit lies past digit 40
    push %ebx
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebx, 0
    push %esi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %esi, 0
    push %edi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %edi, 0
    push %ebp
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebp, 0
    mov 20(%esp), %edi              // item end
    mov %edi, %esi
    sub 24(%esp), %esi              // item start
    push %edx
    .cfi_adjust_cfa_offset 4
    lea -8(%ecx), %edx              // the item's first four bytes
    FETCH
    mov %ebx, %ebp                  // the digits stored so far
    bswap %ebx
    mov %ebx, (%esi)
    pop %edx                        // below: word 0
    .cfi_adjust_cfa_offset -4
    cmp $-8, %edx
    jle 1f                          // word 0 wholly past digit 40
    lea (,%edx,4), %ecx
    neg %ecx
    mov ACC2_DIGITS(%eax), %ebx
    shl %cl, %ebx
    or %ebx, %ebp
    bswap %ebx
    mov %ebx, -4(%edi)
    sub $8, %edi                    // word 1's place
    cmp %esi, %edi
    jbe 2f
    lea 8(%edx), %ecx               // word 1's fraction nibble, 1-7
    shr $1, %ecx                    // CF: odd
    lea ACC2_DIGITS(%eax,%ecx), %edx
    jc 7f
6:  mov (%edx), %ebx
    or %ebx, %ebp
    bswap %ebx
    mov %ebx, (%edi)
    add $4, %edx
    sub $4, %edi
    cmp %esi, %edi
    ja 6b
    jmp 2f
7:  mov (%edx), %ebx
    movzbl 4(%edx), %ecx
    shrd $4, %ecx, %ebx
    or %ebx, %ebp
    bswap %ebx
    mov %ebx, (%edi)
    add $4, %edx
    sub $4, %edi
    cmp %esi, %edi
    ja 7b
    jmp 2f
1:  sub $4, %edi
    cmp %esi, %edi
    jbe 2f                          // the first four bytes, written
    FETCH
    or %ebx, %ebp
    bswap %ebx
    mov %ebx, (%edi)
    add $8, %edx
    jmp 1b
2:  mov 20(%esp), %edi
    test %ebp, %ebp
    jz 3f
    testb $0x40, ACC2_KIND(%eax)
    jnz 4f
3:  orb $0xc, -1(%edi)              // word 0's low nibble is zero: below < 0
    neg %ebp
    sbb %eax, %eax
    and $0x10000, %eax              // zero when every stored digit is zero
    jmp 5f
4:  orb $0xd, -1(%edi)
    mov $0x30040, %eax
5:  pop %ebp
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebp
    pop %edi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %edi
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    ret
    .cfi_endproc
    .size tmc_3734, . - tmc_3734

    .section .note.GNU-stack, "", @progbits
