// The locale of NLS programs. The record is written once by the start-up
// step, before any program runs; programs only read it.
#include "exec/locale_programs.h"
#include <string.h>
#include "exec/program_prologue.h"
#include "kernel/run_time_errors.h"
#include "os/library_attach.h"
#include "platform/locale_numeric.h"

nls_locale_record nls_locale;

void nls_locale_start()
{
    nls_locale = {};
    if (!plat_locale_set_from_environment()) {
        nls_locale.failed = 1;
        nls_locale.report_pending = 1;
        return;
    }
    plat_locale_numeric(nls_locale.currency, sizeof nls_locale.currency, &nls_locale.decimal_point,
                        &nls_locale.thousands_separator);
}

namespace {
// The byte that no other sorts below (above, with `highest`); the earlier byte wins ties.
uint8_t collating_bound(bool highest)
{
    char best[2] = {1, 0};
    for (int b = 2; b < 256; ++b) {
        char text[2] = {char(b), 0};
        int order = plat_locale_compare(text, best);
        if (highest ? order > 0 : order < 0)
            best[0] = char(b);
    }
    return uint8_t(best[0]);
}
}  // namespace

int nls_program_fill(gen_program_record* header)
{
    if (!(header->flags & program_flag_national_language))
        return 0;
    if (nls_locale.failed) {
        if (__atomic_exchange_n(&nls_locale.report_pending, 0, __ATOMIC_ACQ_REL))
            return rts_error_locale_unavailable;
        return 0;   // later programs keep their own characters
    }
    header->decimal_point = nls_locale.decimal_point;
    header->separator = nls_locale.thousands_separator;
    if (nls_locale.currency[0]) {
        header->currency_inline[0] = nls_locale.currency[0];
        header->currency_symbol = nls_locale.currency;
    }
    header->collating_low = collating_bound(false);
    header->collating_high = collating_bound(true);
    return 0;
}

void nls_program_init(gen_program_record* header)
{
    if (int error = nls_program_fill(header))
        kQt_execerr(error);
}

__attribute__((constructor(os_hook_priority))) static void fill_nls_word() { prog_nls_init = nls_program_fill; }
