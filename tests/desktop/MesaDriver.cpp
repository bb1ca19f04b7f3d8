#include "MesaDriver.h"

#include <dlfcn.h>

#include <initializer_list>

void KeepSoftwareDriverLoaded() {
    static const bool kept = [] {
        for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
            if (dlopen(path, RTLD_NOW | RTLD_NODELETE)) return true;
        return false;
    }();
    (void)kept;
}
