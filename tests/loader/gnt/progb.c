/* A second program declaring the same common item as proga.c. */
int SHARED_ITEM[4];

__attribute__((used)) static const char names[] = "PROGB\0";
__attribute__((used)) static struct {
    const char* name;
    char rest[0x68];
} gnt_descriptor = {names, {0}};

int* PROGB(void) { return SHARED_ITEM; }
