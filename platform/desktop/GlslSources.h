#pragma once
// The GLSL files the desktop display compiles (render/effects/ and platform/desktop/), carried
// inside the program: each by its file name.
namespace platform::desktop {

struct GlslSource {
    const char* name;
    const char* text;
};
extern const GlslSource kGlslSources[];
extern const int kGlslSourceCount;

}  // namespace platform::desktop
