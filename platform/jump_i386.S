/* Non-local jumps for i386 (cdecl). See jump.h. */
        .text
        .globl  plat_jump_save
        .hidden plat_jump_save
        .type   plat_jump_save, @function
plat_jump_save:
        movl    4(%esp), %eax
        movl    %ebx, 0(%eax)
        movl    %esi, 4(%eax)
        movl    %edi, 8(%eax)
        movl    %ebp, 12(%eax)
        leal    4(%esp), %ecx           /* the caller's stack pointer after our return */
        movl    %ecx, 16(%eax)
        movl    (%esp), %ecx            /* our return address */
        movl    %ecx, 20(%eax)
        xorl    %eax, %eax
        ret
        .size   plat_jump_save, .-plat_jump_save

        .globl  plat_jump_resume
        .hidden plat_jump_resume
        .type   plat_jump_resume, @function
plat_jump_resume:
        movl    4(%esp), %edx
        movl    8(%esp), %eax
        testl   %eax, %eax
        jnz     1f
        incl    %eax                    /* a jump never resumes with 0 */
1:      movl    0(%edx), %ebx
        movl    4(%edx), %esi
        movl    8(%edx), %edi
        movl    12(%edx), %ebp
        movl    16(%edx), %esp
        jmp     *20(%edx)
        .size   plat_jump_resume, .-plat_jump_resume

        .section .note.GNU-stack,"",@progbits
