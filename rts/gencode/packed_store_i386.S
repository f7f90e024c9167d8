// The signed packed store tmc_3734 (C positive, D negative) for the common
// case: accumulator 2 in normalized decimal form (kind mode not 0, no
// rounding request 0x80 or 0x20, E not 0), digit 1 not zero, 1 to 39
// digits down to the item's last place, none of them above the item's
// first place, and an item of 1 to 20 bytes that holds at most three bytes
// above the value's first digit. The stored value is then never zero.
// Everything else (fixed and floating forms, rounding, zero, digits above
// the item, longer items) goes on, with the stack untouched, in
// tmc_3734_general.
//
// below = 39 - k (k = E - 32747 - alignment) is the fraction nibble, counted
// from the low nibble of digits[0], that lands in the item's sign place;
// nibble p of the item from its end is fraction nibble below + p, zero
// above nibble 39. The fraction is read only inside accumulator 2.
//
// cdecl: item end, byte count, alignment, frame pointer.

    .text

    .set ACC2_KIND, -0x68          // from W, the work area's end
    .set ACC2_DIGITS, -0x64
    .set ACC2_TOP_WORD, -0x54      // digits[4]: digits 1-8
    .set ACC2_TOP_BYTE, -0x51      // digits 1 and 2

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
    mov 12(%esp), %edx
    add $32786, %edx
    sub %ecx, %edx                  // below
    cmp $38, %edx
    ja .Lgeneral                    // k outside 1..39
    mov 8(%esp), %ecx
    cmp $4, %ecx
    ja .Llong

    // 1-4 bytes: the item is the top fraction word shifted down.
    lea (%edx,%ecx,2), %ecx
    cmp $40, %ecx
    jb .Lgeneral                    // digits above the item, or no item
    lea (,%edx,4), %ecx             // 4 x below - 128, mod 32
    mov ACC2_TOP_WORD(%eax), %edx
    shr %cl, %edx
    and $-16, %edx                  // the sign place
    jz .Lgeneral                    // stores as zero
    testb $0x40, ACC2_KIND(%eax)
    mov 4(%esp), %ecx
    mov $0x10000, %eax
    jz 1f
    or $1, %edx                     // D
    mov $0x30040, %eax
1:  or $0xc, %edx
    cmpl $2, 8(%esp)
    jb 2f
    ja 3f
    rol $8, %dx
    mov %dx, -2(%ecx)
    ret
2:  mov %dl, -1(%ecx)
    ret
3:  bswap %edx
    cmpl $3, 8(%esp)
    je 4f
    mov %edx, -4(%ecx)
    ret
4:  shr $8, %edx
    mov %dx, -3(%ecx)
    shr $16, %edx
    mov %dl, -1(%ecx)
    ret

    // 5-20 bytes: whole item words from the fraction, then the item's
    // first four bytes when the words leave 1-3 bytes.
.Llong:
    cmp $20, %ecx
    ja .Lgeneral
    lea (%edx,%ecx,2), %ecx         // below + 2 x bytes
    cmp $40, %ecx
    jb .Lgeneral                    // digits above the item
    testb $0xf0, ACC2_TOP_BYTE(%eax)
    jz .Lgeneral                    // not normalized
    push %ebx
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %ebx, 0
    push %esi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %esi, 0
    push %edi
    .cfi_adjust_cfa_offset 4
    .cfi_rel_offset %edi, 0
    mov %eax, %ebx                  // W
    mov 16(%esp), %edi              // item end
    shl $2, %ecx                    // cl: the first four bytes' shift (mod 32); bit 2: below odd
    mov %edx, %esi
    shr $1, %esi
    lea ACC2_DIGITS(%ebx,%esi), %esi    // the fraction byte of the item's last byte
    mov $40, %eax
    sub %edx, %eax
    shr $3, %eax                    // whole words from the fraction
    lea (,%eax,4), %edx
    neg %edx
    add 20(%esp), %edx              // bytes left above them
    cmp $4, %edx
    jae .Lwide
    mov %dl, %ch
    test $4, %cl
    jnz .Lodd

    cmp $3, %eax
    ja 1f
    je .Leven2
    cmp $1, %eax
    ja .Leven1
    je .Leven0
    jmp .Ltop
1:  cmp $4, %eax
    je .Leven3
    .irp i, 4, 3, 2, 1, 0
.Leven\i:
    mov 4*\i(%esi), %eax
    bswap %eax
    mov %eax, -4*\i-4(%edi)
    .endr
    jmp .Ltop

.Lodd:
    cmp $3, %eax
    ja 1f
    je .Lodd2
    cmp $1, %eax
    ja .Lodd1
    je .Lodd0
    jmp .Ltop
1:  cmp $4, %eax
    je .Lodd3
    .irp i, 4, 3, 2, 1, 0
.Lodd\i:
    mov 4*\i(%esi), %eax
    movzbl 4*\i+4(%esi), %edx
    shrd $4, %edx, %eax
    bswap %eax
    mov %eax, -4*\i-4(%edi)
    .endr

.Ltop:
    test %ch, %ch
    jz 1f
    mov ACC2_TOP_WORD(%ebx), %eax
    shr %cl, %eax
    bswap %eax
    mov %edi, %edx
    sub 20(%esp), %edx
    mov %eax, (%edx)                // the item's first four bytes
1:  andb $0xf0, -1(%edi)
    testb $0x40, ACC2_KIND(%ebx)
    jnz 2f
    orb $0xc, -1(%edi)
    mov $0x10000, %eax
    jmp 3f
2:  orb $0xd, -1(%edi)
    mov $0x30040, %eax
3:  pop %edi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %edi
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
    ret
    .cfi_adjust_cfa_offset 12
    .cfi_offset %ebx, -8
    .cfi_offset %esi, -12
    .cfi_offset %edi, -16

    // Four bytes or more above the fraction's words: the general routine.
.Lwide:
    pop %edi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %edi
    pop %esi
    .cfi_adjust_cfa_offset -4
    .cfi_restore %esi
    pop %ebx
    .cfi_adjust_cfa_offset -4
    .cfi_restore %ebx
.Lgeneral:
    jmp tmc_3734_general
    .cfi_endproc
    .size tmc_3734, . - tmc_3734

    .section .note.GNU-stack, "", @progbits
