/*
 * Looks up the OpenGL entry points through SDL and offers the small helpers built on them: an
 * extension test and a GLSL program builder. LoadGlFunctions has to succeed first, since the
 * helpers call through the table it fills. Failures are written to the debug output and returned
 * as false or 0.
 */
#include "platform/desktop/GlFunctions.h"

#include <SDL.h>

#include <cstring>

#include "platform/Debug.h"

namespace platform::desktop {

bool LoadGlFunctions(GlFunctions* functions) {
// Expanded once for each entry of the list. The return leaves LoadGlFunctions itself, so the
// entries after the first missing one are not looked up.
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

bool HasGlExtension(const GlFunctions& gl, const char* name) {
    GLint count = 0;
    // A core context has no single extension string, so names are read by index and compared
    // whole.
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* extension = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (extension && std::strcmp(extension, name) == 0) return true;
    }
    return false;
}

namespace {
// The caller owns the returned shader; a failed one is deleted here.
GLuint CompileGlShader(const GlFunctions& gl, GLenum kind, const char* source, const char* what) {
    GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        DebugPrintf("desktop display: %s shader does not compile: %s\n", what, log);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}
}  // namespace

GLuint LinkGlProgram(const GlFunctions& gl, const char* vertexSource, const char* fragmentSource, const char* what) {
    GLuint vertex = CompileGlShader(gl, GL_VERTEX_SHADER, vertexSource, what);
    // A failed vertex shader leaves fragment at 0 too, so one test covers both failures.
    GLuint fragment = vertex ? CompileGlShader(gl, GL_FRAGMENT_SHADER, fragmentSource, what) : 0;
    if (!fragment) {
        if (vertex) gl.DeleteShader(vertex);
        return 0;
    }
    GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, fragment);
    gl.LinkProgram(program);
    // Attached shaders are only marked for deletion and go with the program.
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    GLint linked = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024] = {};
        gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
        DebugPrintf("desktop display: %s program does not link: %s\n", what, log);
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace platform::desktop
