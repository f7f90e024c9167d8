/* Fake support modules, one source built once for each of FAKE_XML,
   FAKE_DEBUGGER, FAKE_MAINFRAME, FAKE_USAGE, FAKE_INTERMEDIATE and
   FAKE_PC_WIN, which
   choose the routines. Each counts its calls in
   fake_calls, which the tests bind like any other routine. */
#define EXPORT __attribute__((visibility("default")))

EXPORT int fake_calls[8];

#ifdef FAKE_XML
#define XML(name, n) EXPORT int name(int a, int b) { ++fake_calls[n]; return 100 * (n + 1) + a + b; }
XML(CBL_XMLIO, 0)
XML(CBL_XMLIO_INTERFACE, 1)
XML(CBL_XMLPARSE_INTERFACE, 2)
XML(CBL_XMLPARSE_EXCEPTION, 3)
XML(CBL_XMLP_INIT, 4)
XML(CBL_XMLP_NEXTEVENT, 5)
XML(CBL_XMLP_CLOSE, 6)
#endif

#ifdef FAKE_DEBUGGER
static int interrupt_break(void) { ++fake_calls[3]; return 33; }
EXPORT int kQt_db_install(void) { ++fake_calls[0]; return 0; }
EXPORT void kQt_db_deinit_np(void) { ++fake_calls[1]; }
EXPORT void* kQt_db_intbreak_loc(void) { ++fake_calls[2]; return (void*)&interrupt_break; }
/* The dynamic attach: calls the probe a test sets, which plays the
   debugger replacing the run-time's debugger hook. */
EXPORT void (*fake_dyninst_probe)(void);
EXPORT int kQt_db_dyninst_p(void)
{
    ++fake_calls[4];
    if (fake_dyninst_probe)
        fake_dyninst_probe();
    return 0;
}
#endif

#ifdef FAKE_MAINFRAME
EXPORT void* kQt_ld_390_load(void) { ++fake_calls[0]; return 0; }
EXPORT void kQt_ld_390_deinit(void) { ++fake_calls[1]; }
#endif

#ifdef FAKE_USAGE
EXPORT int KQCEIP_USAGE(int a) { ++fake_calls[0]; return a + 1; }
EXPORT int KQCEIP_EXTERNAL_USAGE(int a, int b) { ++fake_calls[1]; return a * b; }
#endif

#ifdef FAKE_INTERMEDIATE
/* The loader answers one program entry laid out as the load table's:
   name, qualifier, next, address, kind operations, flags, length, then
   five words the table owns. */
static int run_program(int a) { ++fake_calls[1]; return 77 + a; }
static void* program_entry[12] = {"PROGINT", 0, 0, (void*)&run_program, 0, (void*)0x40000001, (void*)7};
EXPORT void* kQt_ld_int_load(void* area, void* search)
{
    (void)area;
    (void)search;
    ++fake_calls[0];
    return program_entry;
}
EXPORT int _kQiD7B5(int a, int b) { ++fake_calls[2]; return 500 + a + b; }
EXPORT int kQ_xe_onecycle(int a, int b) { ++fake_calls[3]; return 600 + a * b; }
EXPORT int cob_db_runquery(int a, int b) { ++fake_calls[4]; return 700 + a - b; }
EXPORT void* resolve_arguments[7];
EXPORT void* kQt_xe_int_drt_resolve(void* a, void* b, void* c, void* d, void* e, void* f, void* g)
{
    void* all[7] = {a, b, c, d, e, f, g};
    for (int i = 0; i < 7; ++i)
        resolve_arguments[i] = all[i];
    ++fake_calls[5];
    return (void*)&run_program;
}
#endif

#ifdef FAKE_PC_WIN
EXPORT int PC_WIN_PROBE(int a) { ++fake_calls[0]; return 77 + a; }
#endif
