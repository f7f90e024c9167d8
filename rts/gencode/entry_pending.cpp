// The pending raiser and the pending list, both made from the entry table.
#include "gencode/entry_pending.h"
#include "gencode_routines.h"
#include "kernel/run_time_errors.h"

void gencode_routine_pending()
{
    kQt_execerr(rts_error_internal_fault);
}

#include "gencode_pending.inc"
