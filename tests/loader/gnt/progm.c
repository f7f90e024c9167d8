/* A program whose call of an external is followed by a context marker:
   the external, run by the test, probes its caller's context and so finds
   the marked routine inside this image. */
extern int gnt_probe(void);

__attribute__((used)) static const char names[] = "PROGM\0";
__attribute__((used)) static struct {
    const char* name;
    char rest[0x68];
} gnt_descriptor = {names, {0}};

/* The marked routine (given the frame pointer in EAX, it answers its block). */
__attribute__((used, noinline)) static int context_routine(void) { return 0x600D; }

int PROGM(void)
{
    int r;
    __asm__ volatile("call gnt_probe\n"
                     "1:\n\t.byte 0xF7, 0xC2\n\t.long context_routine - 1b\n"
                     : "=a"(r)
                     :
                     : "ecx", "edx", "memory");
    return r;
}
