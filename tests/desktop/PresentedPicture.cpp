/*
 * Reads the window's back buffer through GL and resamples the fitted picture in it, without the
 * bars, to the asked size as 0xRRGGBB pixels.
 */
#include "PresentedPicture.h"

#include <SDL.h>

#include <vector>

#include "frontend/kit/MissionOneGame.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/GlFunctions.h"

testkit::Frame PresentedPicture(platform::WindowId window, int pictureWidth, int pictureHeight) {
    testkit::Frame frame;
    // Between a run's frames: this tick's frame first.
    testkit::MissionOneFrameNow();
    SDL_Window* sdl = platform::desktop::SdlWindowOf(window);
    platform::desktop::GlFunctions gl;
    // On failure the frame goes back without pixels, which callers can test for.
    if (!sdl || pictureWidth <= 0 || pictureHeight <= 0 || !platform::desktop::LoadGlFunctions(&gl)) return frame;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(sdl, &width, &height);
    if (width <= 0 || height <= 0) return frame;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
    GLint read = 0, buffer = 0;
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    gl.GetIntegerv(GL_READ_BUFFER, &buffer);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.ReadBuffer(GL_BACK);
    // Four bytes a pixel keep each row a multiple of GL's default pack alignment, so rows lie
    // without padding.
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    // The read buffer is state of the bound framebuffer, so it is set after the rebinding;
    // framebuffer 0 keeps GL_BACK.
    if (read != 0) gl.ReadBuffer(static_cast<GLenum>(buffer));
    const platform::desktop::PresentRect fit = platform::desktop::FitPicture(pictureWidth, pictureHeight, width, height);
    frame.width = pictureWidth;
    frame.height = pictureHeight;
    frame.pixels.resize(static_cast<std::size_t>(pictureWidth) * pictureHeight);
    for (int y = 0; y < pictureHeight; ++y)
        for (int x = 0; x < pictureWidth; ++x) {
            // Samples at the pixel's centre: 640 across a fit 1280 wide at 0 takes x = 1 from 1.5
            // * 2 = 3.
            const int wx = fit.x + static_cast<int>((x + 0.5) * fit.width / pictureWidth);
            const int wy = fit.y + static_cast<int>((y + 0.5) * fit.height / pictureHeight);
            // GL's rows start at the bottom: in a height of 480, wy = 0 reads row 479.
            const unsigned char* p = &rgba[(static_cast<std::size_t>(height - 1 - wy) * width + wx) * 4];
            frame.pixels[static_cast<std::size_t>(y) * pictureWidth + x] =
                static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
        }
    return frame;
}
