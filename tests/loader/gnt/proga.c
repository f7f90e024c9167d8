/* A small generated-code program: entries that read its data through an
   absolute reference, call an external and share a common item. */
extern int gnt_external(int value);
int SHARED_ITEM[4];

__attribute__((used)) static const char names[] = "PROGA\0PROGA2\0PROGA3\0";
__attribute__((used)) static struct {
    const char* name;
    char rest[0x68];
} gnt_descriptor = {names, {0}};

static int counter = 41;
__attribute__((used)) static int* counter_ref = &counter;

int PROGA(void) { return *counter_ref + 1; }
int PROGA2(int value) { return gnt_external(value) + 1; }
int* PROGA3(void) { return SHARED_ITEM; }
__attribute__((used)) static int fallback(void) __asm__("$DEFAULT$");
static int fallback(void) { return 7; }
