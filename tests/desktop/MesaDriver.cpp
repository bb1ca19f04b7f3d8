/*
 * Looks for Mesa's software driver at two fixed paths and pins the first readable one in the
 * process.
 */
#include "MesaDriver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <initializer_list>

std::string SoftwareDriverPath() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
        if (access(path, R_OK) == 0) return path;
    return "";
}

void KeepSoftwareDriverLoaded() {
    // The static's initialiser runs once, so a failed load is not retried.
    static const bool kept = [] {
        const std::string path = SoftwareDriverPath();
        return !path.empty() && dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr;
    }();
    (void)kept;
}
