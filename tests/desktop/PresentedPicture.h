#pragma once
// The picture the desktop backend presented last, read back from the window (Mesa's software
// rasteriser keeps it in the window's back buffer) and taken out of its bars at the back
// buffer's size: pixel (x, y) of the result is the middle of the scaled pixel (x, y).
#include "kit/PixelChecker.h"
#include "platform/WindowId.h"

testkit::Frame PresentedPicture(platform::WindowId window, int pictureWidth, int pictureHeight);
