// Stores of accumulator 2 into single- and double-precision floating-point
// items: IBM hexadecimal when the mainframe format is in force and the
// program is not flagged native, IEEE otherwise. An accumulator not in
// floating form is converted in the scratch accumulator and left as it is.
#include <string.h>
#include "gencode/float_form.h"
#include "gencode/float_ibm_ieee.h"
#include "gencode_routines.h"
#include "kernel/floating_point_format.h"

namespace {

bool items_are_hexadecimal(char* ebp)
{
    return (program_record_of(ebp)->flags & program_flag_native_float) == 0 &&
           kQ_GetFloatingPointFormat() == 1;
}

double accumulator_2_value(char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    if (acc_is_floating(&w->acc2))
        return float_form_value(&w->acc2);
    w->scratch = w->acc2;
    acc_to_float_form(&w->scratch);
    return float_form_value(&w->scratch);
}

} // namespace

uint32_t tmc_a304(uint8_t* edi, char* ebp)
{
    const double v = accumulator_2_value(ebp);
    if (items_are_hexadecimal(ebp))
        return uint32_t(kQ_ieee_to_shortibm(edi, &v));   // the fraction truncated
    const float single = float(v);   // to nearest, ties to even
    memcpy(edi, &single, sizeof single);
    return 0;
}
GENCODE_EXPORTS_tmc_a304

uint32_t tmc_a404(uint8_t* edi, char* ebp)
{
    const double v = accumulator_2_value(ebp);
    if (items_are_hexadecimal(ebp))
        return uint32_t(kQ_ieee_to_longibm(edi, &v));
    memcpy(edi, &v, sizeof v);
    return 0;
}
GENCODE_EXPORTS_tmc_a404
