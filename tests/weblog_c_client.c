/* Loads the statistics library as a program in another language would, records one user-log
 * entry with NSISLog and unloads it at once; also drives one operation through the table. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "weblog/weblog_export.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: weblog_c_client LIBRARY\n");
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    int (*nsisLog)(int, int, int, int) = (int (*)(int, int, int, int))dlsym(lib, "NSISLog");
    KvWebLog* (*create)(void) = (KvWebLog * (*)(void)) dlsym(lib, "CreateExportObj");
    void (*destroy)(KvWebLog*) = (void (*)(KvWebLog*))dlsym(lib, "DestroyExportObj");
    if (nsisLog == NULL || create == NULL || destroy == NULL) {
        fprintf(stderr, "missing export\n");
        return 1;
    }
    KvWebLog* object = create();
    const char* answer = NULL;
    int rc = object->vtbl->QueryDownloader(object, &answer, 250, 1033, 124);
    printf("QueryDownloader %d %s\n", rc, rc == 0 ? answer : "");
    destroy(object);
    rc = nsisLog(10202, 250, 1033, 124);
    printf("NSISLog %d\n", rc);
    dlclose(lib);
    return 0;
}
