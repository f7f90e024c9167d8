/* Libraries for the choice of the module a program's listed symbols attach
   to: every copy exports LISTED_A; the copy built with LISTED_MORE also
   exports LISTED_B. Each answers which copy it is. */
#define EXPORT __attribute__((visibility("default")))

EXPORT int LISTED_A(void) { return LISTED_COPY; }
#ifdef LISTED_MORE
EXPORT int LISTED_B(void) { return LISTED_COPY; }
#endif
