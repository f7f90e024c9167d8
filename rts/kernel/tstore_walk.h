// The walk of a generated executable's argument block, which _kQgmain2
// hands over before the run-time starts.
#pragma once

extern "C" {
// Ordinal 2057. The block holds nothing the run-time acts on here: it is
// taken, nothing is done, and the answer is 0 (the caller does not read it).
int tstore_walk(void* block);
}
