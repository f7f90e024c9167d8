/* A program with data of its own: each call counts, so a fresh image
   answers 1 to its first call. */
__attribute__((used)) static const char names[] = "PROGC\0";
__attribute__((used)) static struct {
    const char* name;
    char rest[0x68];
} gnt_descriptor = {names, {0}};

static int calls;

int PROGC(void) { return ++calls; }
