/* UPCASE: a program built as a shared object (upcase.so), found along
   COBPATH when EXAMPLE CALLs it. CALL "UPCASE" USING text: the text's
   letters a-z, up to its NUL, become capitals; answers how many changed. */
__attribute__((visibility("default"))) int UPCASE(char* text)
{
    int changed = 0;
    for (; *text; ++text) {
        if (*text >= 'a' && *text <= 'z') {
            *text = (char)(*text - 'a' + 'A');
            ++changed;
        }
    }
    return changed;
}
