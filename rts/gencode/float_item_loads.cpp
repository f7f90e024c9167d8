// Loads of single- and double-precision floating-point items into the
// floating form of accumulator 1 or 2. The items are IBM hexadecimal when
// the mainframe format is in force and the program is not flagged native,
// IEEE otherwise.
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

uint32_t load_single(dec_acc* acc, const uint8_t* item, char* ebp)
{
    if (items_are_hexadecimal(ebp)) {
        double v;
        kQ_shortibm_to_ieee(&v, item);
        return float_form_set(acc, v, float_precision_double);
    }
    float single;
    memcpy(&single, item, sizeof single);
    return float_form_set(acc, double(single), float_precision_single);
}

uint32_t load_double(dec_acc* acc, const uint8_t* item, char* ebp)
{
    double v;
    if (items_are_hexadecimal(ebp))
        kQ_longibm_to_ieee(&v, item);
    else
        memcpy(&v, item, sizeof v);
    return float_form_set(acc, v, float_precision_double);
}

} // namespace

uint32_t tmc_a301(uint8_t* esi, char* ebp) { return load_single(&work_area_of(ebp)->acc1, esi, ebp); }
GENCODE_EXPORTS_tmc_a301

uint32_t tmc_a302(uint8_t* esi_or_edi, char* ebp) { return load_single(&work_area_of(ebp)->acc2, esi_or_edi, ebp); }
GENCODE_EXPORTS_tmc_a302

uint32_t tmc_a401(uint8_t* esi, char* ebp) { return load_double(&work_area_of(ebp)->acc1, esi, ebp); }
GENCODE_EXPORTS_tmc_a401

uint32_t tmc_a402(uint8_t* esi_or_edi, char* ebp) { return load_double(&work_area_of(ebp)->acc2, esi_or_edi, ebp); }
GENCODE_EXPORTS_tmc_a402
