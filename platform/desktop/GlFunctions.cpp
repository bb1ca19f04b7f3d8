#include "platform/desktop/GlFunctions.h"

#include <SDL.h>

#include "platform/Debug.h"

namespace platform::desktop {

bool LoadGlFunctions(GlFunctions* functions) {
#define VELKOR_GL_LOAD(type, name)                                                        \
    functions->name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));         \
    if (!functions->name) {                                                               \
        DebugPrintf("desktop display: no OpenGL entry point gl%s: %s\n", #name, SDL_GetError()); \
        return false;                                                                     \
    }
    VELKOR_GL_FUNCTIONS(VELKOR_GL_LOAD)
#undef VELKOR_GL_LOAD
    return true;
}

}  // namespace platform::desktop
