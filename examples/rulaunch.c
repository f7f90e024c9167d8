/* rulaunch: the console launcher. "rulaunch PROGRAM words..." runs the
   COBOL program PROGRAM, found by name along COBPATH as CALL finds it,
   with the words as its command line, and exits with its RETURN-CODE.

   The launcher hands the run-time the process's command-line vector as
   the run-time reads it (a "(switches)" word after the launcher's name
   already applied and removed) and enters the main entry rt_main_launch;
   both entries are the library's by ordinal only, found in its ordinal
   table by name. The main entry never returns. Only
   --help and --version, as the first word, are the launcher's own. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "tarnrun/ordinals.h"
#include "tarnrun/tarnrun.h"

/* What rt_main_launch takes: the vector's words, the launcher's own first. */
struct main_arguments {
    int32_t count;
    char** vector;
};

static const void* ordinal_entry(const char* name)
{
    for (uint32_t i = 0; i < tarnrun_ordinal_count; ++i)
        if (tarnrun_ordinals[i].name && strcmp(tarnrun_ordinals[i].name, name) == 0)
            return tarnrun_ordinals[i].address;
    return NULL;
}

static void usage(FILE* out)
{
    fputs("usage: rulaunch [(switches)] PROGRAM [words...]\n"
          "       rulaunch --help | --version\n"
          "Runs the COBOL program PROGRAM, found along COBPATH, with the words as its\n"
          "command line, and exits with its RETURN-CODE. Switches in parentheses after\n"
          "\"rulaunch\" set run-time switches (for example \"(+A)\"). Without a program,\n"
          "and with --version, prints the run-time's version banner.\n",
          out);
}

int main(void)
{
    void (*launch)(const struct main_arguments*);
    char** (*command_line_vector)(int* count);
    *(const void**)&launch = ordinal_entry("rt_main_launch");
    *(const void**)&command_line_vector = ordinal_entry("os_cmdline_vector");
    if (!launch || !command_line_vector) {
        fputs("rulaunch: the library lacks its main launch entry or its command-line vector\n", stderr);
        return 1;
    }
    /* The run-time starts first: the vector's switch string goes to the
       started run-time's switches, and a string without its ")" is
       reported as the run-time's error 155. */
    cobinit();
    int count = 0;
    char** vector = command_line_vector(&count);
    if (!vector || count < 1) {
        fputs("rulaunch: the command line cannot be read\n", stderr);
        return 1;
    }
    struct main_arguments arguments = {count, vector};
    if (count > 1 && strcmp(vector[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    if (count > 1 && strcmp(vector[1], "--version") == 0)
        arguments.count = 1;   /* no program: the main entry prints the banner and ends with 0 */
    launch(&arguments);
    return 1;
}
