// uint64_t gnt_call_words(void* entry, const uint32_t* words, uint32_t count):
// enters a generated-code entry with the words as its stack arguments, the
// first word the first argument, and the count's low byte in AL, as
// generated code calls one; answers its EDX:EAX. The words go with the frame.
    .text
    .globl gnt_call_words
    .hidden gnt_call_words
    .type gnt_call_words, @function
    .p2align 4
gnt_call_words:
    push %ebp
    mov %esp, %ebp
    push %esi
    push %edi
    mov 16(%ebp), %ecx
    mov 12(%ebp), %esi
    lea (,%ecx,4), %eax
    sub %eax, %esp
    and $-16, %esp
    mov %esp, %edi
    cld
    rep movsl
    mov 16(%ebp), %eax
    call *8(%ebp)
    lea -8(%ebp), %esp
    pop %edi
    pop %esi
    pop %ebp
    ret
    .size gnt_call_words, . - gnt_call_words

    .section .note.GNU-stack, "", @progbits
