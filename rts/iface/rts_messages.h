// The run-time's own messages: the texts of "rts.msg" where it holds one
// with the built-in text's conversions, else the built-in ones, generated
// from tools/rts_messages.tsv. And the texts of application message files.
#pragma once
#include "tarnrun/export.h"

enum : int { rts_builtin_message_count = 70 };
extern const char* const rts_builtin_messages[rts_builtin_message_count];

extern "C" {
// The text of run-time message `number`, or null when there is none.
TARNRUN_EXPORT const char* _kQgetrtsmsg(int number);
// The same text used as a format with the arguments, to standard error.
TARNRUN_EXPORT void _kQprtrtsmsg(int number, ...);
// Message `number` of set 1 of "<base>.msg", else "<base>.lng", in this
// thread's work slot; null when there is none.
TARNRUN_EXPORT const char* _kQgetmsg(const char* base, int number);
// The same, its string inserts formatted, to standard error.
TARNRUN_EXPORT void _kQprtmsg(const char* base, int number, ...);
}
