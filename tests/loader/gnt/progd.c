/* A program whose body is the test's: it hands its own header to the
   external PROGD_BODY, which runs the prologue's chain entries with it. */
extern void PROGD_BODY(void* header);

__attribute__((used)) static const char names[] = "PROGD\0";
__attribute__((used)) static struct {
    const char* name;
    char rest[0x68];
} gnt_descriptor = {names, {0}};

int PROGD(void)
{
    PROGD_BODY(&gnt_descriptor);
    return 5;
}
