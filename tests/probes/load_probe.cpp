// A host that loads libtarnrun.so (its start-up runs in the load) and
// ends: exit code 0 and "ok" when the load came back.
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    void* lib = dlopen(argv[1], RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    printf("ok\n");
    return 0;
}
