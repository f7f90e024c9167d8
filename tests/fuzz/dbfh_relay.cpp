// The database module "kqdbfh.so" of the fuzz targets: its table is the
// one the target hands over through fuzz_dbfh_relay_set, so the target's
// own fake answers every slot.
#include "tarnrun/dbfh_module.h"

namespace {
const tarnrun_dbfh_funcs* relayed;
}

extern "C" __attribute__((visibility("default"))) void fuzz_dbfh_relay_set(const tarnrun_dbfh_funcs* table)
{
    relayed = table;
}

extern "C" __attribute__((visibility("default"))) const tarnrun_dbfh_funcs* GET_KQDBFH_FUNCS() { return relayed; }
