/* Fake support modules, one source built three times: FAKE_XML, FAKE_DEBUGGER
   and FAKE_MAINFRAME choose the routines. Each counts its calls in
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
#endif

#ifdef FAKE_MAINFRAME
EXPORT void* kQt_ld_390_load(void) { ++fake_calls[0]; return 0; }
EXPORT void kQt_ld_390_deinit(void) { ++fake_calls[1]; }
#endif

#ifdef FAKE_USAGE
EXPORT int KQCEIP_USAGE(int a) { ++fake_calls[0]; return a + 1; }
EXPORT int KQCEIP_EXTERNAL_USAGE(int a, int b) { ++fake_calls[1]; return a * b; }
#endif
