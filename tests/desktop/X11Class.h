#pragma once
// The X11 window class (WM_CLASS) of an SDL window; empty where the display is not X11. Kept
// apart because the X11 headers define macros (None, Success, ...) that clash with ours.
#include <string>

struct SDL_Window;

std::string X11ClassOf(SDL_Window* window);
