// Leaks on purpose, linked as the sanitizer build links its programs: "library" drops a block of
// SDL's (a system library's, opened for the purpose and closed again before the check, as Mesa
// closes its driver), which the suppressions the program carries pass over; "game" drops one of
// its own as well, which is reported and fails the run.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

__attribute__((noinline)) bool LeakOfALibrary() {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!sdl) return false;
    auto allocate = reinterpret_cast<void* (*)(std::size_t)>(dlsym(sdl, "SDL_malloc"));
    volatile char* block = allocate ? static_cast<char*>(allocate(64)) : nullptr;
    if (block) block[0] = 1;
    dlclose(sdl);
    return block != nullptr;
}

__attribute__((noinline)) void LeakOfTheGame() {
    volatile char* block = new char[48];
    block[0] = 1;
}

// No stale copy of either pointer is left on the stack for the checker to find.
__attribute__((noinline)) void ClearStack() {
    volatile char scratch[4096];
    for (std::size_t i = 0; i < sizeof scratch; ++i) scratch[i] = 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!LeakOfALibrary()) {
        std::fprintf(stderr, "leak probe: SDL's SDL_malloc cannot be reached: %s\n", dlerror());
        return 3;
    }
    if (argc > 1 && std::strcmp(argv[1], "game") == 0) LeakOfTheGame();
    ClearStack();
    return 0;
}
