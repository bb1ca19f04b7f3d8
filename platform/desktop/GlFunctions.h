/*
 * Gives the desktop display its OpenGL calls as a table of function pointers, with helpers to fill
 * and use it. One macro list produces both the members of GlFunctions and the lookups in
 * LoadGlFunctions, so the two cannot drift apart. The order of use is fixed: make a context
 * current, load the table, check that loading returned true, and only then pass the table to
 * HasGlExtension or LinkGlProgram, which make their GL calls through it. Those helpers also act on
 * whichever context is current at the time of the call.
 */
#pragma once
// The OpenGL 3.3 core entry points the desktop display uses, loaded through SDL once a context
// is current. A new entry point is one more line of the list.
#include <GL/glcorearb.h>

// Each row pairs a pointer type from glcorearb.h with the entry point's name less its gl prefix,
// and the macro passed as X decides what a row turns into. The loader puts the prefix back as
// text, so X(PFNGLCLEARPROC, Clear) looks up "glClear". A misspelt name therefore still compiles
// and fails only at load time. The type must belong to the name as well, because the loader casts
// to it unchecked. Every row but the last needs its closing backslash, or the list ends early.
#define VELKOR_GL_FUNCTIONS(X)                                          \
    X(PFNGLGETSTRINGPROC, GetString)                                    \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                  \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                \
    X(PFNGLGETERRORPROC, GetError)                                      \
    X(PFNGLFINISHPROC, Finish)                                          \
    X(PFNGLENABLEPROC, Enable)                                          \
    X(PFNGLDISABLEPROC, Disable)                                        \
    X(PFNGLISENABLEDPROC, IsEnabled)                                    \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                  \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                  \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                              \
    X(PFNGLCLEARPROC, Clear)                                            \
    X(PFNGLCOLORMASKPROC, ColorMask)                                    \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                    \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                \
    X(PFNGLVIEWPORTPROC, Viewport)                                      \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                  \
    X(PFNGLSCISSORPROC, Scissor)                                        \
    X(PFNGLCULLFACEPROC, CullFace)                                      \
    X(PFNGLFRONTFACEPROC, FrontFace)                                    \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                  \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                  \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                        \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                  \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                        \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)              \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)        \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)          \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                        \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                      \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                      \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample) \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                          \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                            \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                  \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                            \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                                \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                          \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                    \
    X(PFNGLCREATESHADERPROC, CreateShader)                              \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                              \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                            \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                      \
    X(PFNGLDELETESHADERPROC, DeleteShader)                              \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                            \
    X(PFNGLATTACHSHADERPROC, AttachShader)                              \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                              \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                    \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                            \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                  \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                  \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                    \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                        \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                  \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                        \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                  \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                  \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                            \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                  \
    X(PFNGLBUFFERDATAPROC, BufferData)                                  \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                            \
    X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                          \
    X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                                \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)        \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                          \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)          \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)              \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                  \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                    \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                    \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)            \
    X(PFNGLBLENDCOLORPROC, BlendColor)                                  \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                    \
    X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)                \
    X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                    \
    X(PFNGLSTENCILMASKSEPARATEPROC, StencilMaskSeparate)                \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                \
    X(PFNGLUNIFORM1IVPROC, Uniform1iv)                                  \
    X(PFNGLUNIFORM4IVPROC, Uniform4iv)                                  \
    X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                  \
    X(PFNGLUNIFORM2FVPROC, Uniform2fv)                                  \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                  \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                      \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)              \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                          \
    X(PFNGLFENCESYNCPROC, FenceSync)                                    \
    X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync)                          \
    X(PFNGLDELETESYNCPROC, DeleteSync)                                  \
    X(PFNGLCLEARBUFFERFIPROC, ClearBufferfi)

namespace platform::desktop {

// A plain table that owns nothing, so a copy is just another set of the same pointers. After a
// failed load the entries before the missing one are set and that one is null, so a table whose
// load returned false must not be used. On some platforms, Windows among them, the addresses
// belong to the context that was current when they were fetched; a context made anew needs the
// table loaded again.
struct GlFunctions {
// Turns a row into a member with the same short name: X(PFNGLFINISHPROC, Finish) becomes
// "PFNGLFINISHPROC Finish = nullptr;", called as gl.Finish(). The null start gives the loader's
// test a defined value in entries it has not reached. The macro is undefined right after its use,
// so it does not reach the files that include this header.
#define VELKOR_GL_MEMBER(type, name) type name = nullptr;
    // Members follow the order of the list, which is also the order of the lookups, so the entry
    // point named in a failed load is the first missing one from the top. Adding, removing or
    // moving a row changes the layout of the struct, and everything compiled against this header
    // has to be rebuilt together.
    VELKOR_GL_FUNCTIONS(VELKOR_GL_MEMBER)
#undef VELKOR_GL_MEMBER
};

// Loads every entry point from the current context; false (naming the first missing one in the
// debug output) when any is absent.
bool LoadGlFunctions(GlFunctions* functions);

// Whether the current context lists the extension.
bool HasGlExtension(const GlFunctions& gl, const char* name);

// A program of the two GLSL sources; 0, with the compiler's or linker's log in the debug output
// (naming `what`), when either does not compile or they do not link.
GLuint LinkGlProgram(const GlFunctions& gl, const char* vertexSource, const char* fragmentSource, const char* what);

}  // namespace platform::desktop
