/* The register harness and the recording mock core; see register_harness.h. */
#include "gencode/register_harness.h"

        .text
/* void reg_harness_call(void (*entry)(), const reg_set* in, reg_result* out, uint32_t skew) */
        .globl  reg_harness_call
        .hidden reg_harness_call
        .type   reg_harness_call, @function
reg_harness_call:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    8(%ebp), %eax
        movl    12(%ebp), %esi
        movl    16(%ebp), %edi
        movl    20(%ebp), %ecx
        movl    %esp, %edx
        andl    $-16, %esp
        subl    $32, %esp
        addl    %ecx, %esp              /* ESP = skew (mod 16) at the call */
        movl    %eax, 0(%esp)           /* the entry */
        movl    %edi, 4(%esp)           /* out */
        movl    %edx, 8(%esp)           /* our ESP, to come back to */
        movl    %esp, RESULT_ESP_AT_CALL(%edi)
        movl    REGS_EAX(%esi), %eax
        movl    REGS_EBX(%esi), %ebx
        movl    REGS_ECX(%esi), %ecx
        movl    REGS_EDX(%esi), %edx
        movl    REGS_EDI(%esi), %edi
        movl    REGS_EBP(%esi), %ebp
        movl    REGS_ESI(%esi), %esi
        call    *0(%esp)
        pushfl
        pushl   %edi
        movl    12(%esp), %edi          /* out (ESP is back at the call's value + the two pushes) */
        movl    %eax, REGS_EAX(%edi)
        movl    %ebx, REGS_EBX(%edi)
        movl    %ecx, REGS_ECX(%edi)
        movl    %edx, REGS_EDX(%edi)
        movl    %esi, REGS_ESI(%edi)
        movl    %ebp, REGS_EBP(%edi)
        popl    %eax
        movl    %eax, REGS_EDI(%edi)
        popl    %eax
        movl    %eax, RESULT_EFLAGS(%edi)
        movl    %esp, RESULT_ESP_AFTER(%edi)
        movl    8(%esp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .size   reg_harness_call, .-reg_harness_call

/* The common body of the recording mocks: EAX holds the routine number, the
   stack is that of a routine called with stack arguments. Keeps EBX, ESI,
   EDI and EBP as a routine must. */
        .globl  gencode_mock_enter
        .hidden gencode_mock_enter
        .type   gencode_mock_enter, @function
gencode_mock_enter:
        movl    %esp, %edx
        call    1f
1:      popl    %ecx
        addl    $_GLOBAL_OFFSET_TABLE_+[.-1b], %ecx
        leal    gencode_mock@GOTOFF(%ecx), %ecx
        incl    MOCK_CALLS(%ecx)
        movl    %eax, MOCK_ROUTINE(%ecx)
        movl    %edx, MOCK_ESP(%ecx)
        movl    %ebx, MOCK_EBX(%ecx)
        movl    %esi, MOCK_ESI(%ecx)
        movl    %edi, MOCK_EDI(%ecx)
        movl    %ebp, MOCK_EBP(%ecx)
        .irp    i, 0, 1, 2, 3, 4, 5, 6, 7
        movl    4+4*\i(%edx), %eax
        movl    %eax, MOCK_ARGS+4*\i(%ecx)
        .endr
        movl    -0x1c(%ebp), %edx       /* W, the end of the work area */
        movl    -16(%edx), %eax
        movl    %eax, MOCK_SAVE_EBX(%ecx)
        movl    -12(%edx), %eax
        movl    %eax, MOCK_SAVE_EDX(%ecx)
        movl    MOCK_NEW_SAVE_EBX(%ecx), %eax
        movl    %eax, -16(%edx)
        movl    MOCK_NEW_SAVE_EDX(%ecx), %eax
        movl    %eax, -12(%edx)
        pushl   MOCK_EFLAGS_OUT(%ecx)
        movl    MOCK_RET_EAX(%ecx), %eax
        movl    MOCK_RET_EDX(%ecx), %edx
        popfl
        ret
        .size   gencode_mock_enter, .-gencode_mock_enter

        .bss
        .p2align 3
        .globl  gencode_mock
        .hidden gencode_mock
        .type   gencode_mock, @object
        .size   gencode_mock, MOCK_SIZE
gencode_mock:
        .zero   MOCK_SIZE

        .section .note.GNU-stack,"",@progbits
