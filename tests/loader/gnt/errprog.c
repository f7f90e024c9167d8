/* A generated-code program that enters its activation as compiled
   programs do and raises a run-time error inside it. Its activation's
   code address is ERRPROG plus 0x10, in segment 0. */
extern void _kQgprogchain(void* activation);
extern void kQt_execerr(int error_number);

__attribute__((used)) static const char names[] = "ERRPROG\0";
__attribute__((used)) static struct {
    const char* name;
    char rest[0x68];
} gnt_descriptor = {names, {0}};

struct activation {
    void* words[12];     /* caller, reserved, header, ... storage, depth and flags */
    unsigned segment;
    unsigned code_address;
};

int ERRPROG(const int* number)
{
    struct activation a;
    for (int i = 0; i < 12; i++)
        a.words[i] = 0;
    a.words[2] = &gnt_descriptor;
    a.segment = 0;
    a.code_address = (unsigned)&ERRPROG + 0x10;
    _kQgprogchain(&a);
    kQt_execerr(*number);
    return 0;
}
