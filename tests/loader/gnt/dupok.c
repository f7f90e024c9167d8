/* A generated-code program whose descriptor allows its entries to stand
   beside others of the same name (compat flags 0x0004 at 0x46). */
__attribute__((used)) static const char names[] = "DUPOK\0DUPOK2\0";
__attribute__((used)) static struct {
    const char* name;
    char rest[0x68];
} gnt_descriptor = {names, {[0x46 - 4] = 0x04}};

int DUPOK(void) { return 5; }
int DUPOK2(void) { return 6; }
