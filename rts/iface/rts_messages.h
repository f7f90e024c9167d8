// The run-time's own messages. Until the message file is read the texts
// are the built-in ones, generated from tools/rts_messages.tsv.
#pragma once
#include "tarnrun/export.h"

enum : int { rts_builtin_message_count = 70 };
extern const char* const rts_builtin_messages[rts_builtin_message_count];

extern "C" {
// The text of run-time message `number`, or null when there is none.
TARNRUN_EXPORT const char* _kQgetrtsmsg(int number);
}
