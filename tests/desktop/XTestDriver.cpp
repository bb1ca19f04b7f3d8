/*
 * Drives another program's window through a private X connection: it sends key and pointer events
 * through XTest and reads pixels, cursor and damage events back. The constructor opens the
 * connection, and FindWindow picks the window that capturing, centring and frame counting then
 * work on. Those calls give an empty, false or -1 result while that window or the connection is
 * not there. Frames must be polled, since damage events are taken in only there, and the period
 * figures are derived from the times it records. Without XTest at build time the methods keep
 * their signatures and return these same fallbacks.
 */
#include "XTestDriver.h"

#include "platform/desktop/Desktop.h"

#include <algorithm>
#include <utility>

#if VELKOR_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#if VELKOR_HAVE_XDAMAGE
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#endif
#endif

namespace {

#if VELKOR_HAVE_XTEST
// Scan codes of the keyboard (set 1, 0xE0-prefixed keys with the top bit) and their key symbols.
const std::pair<std::uint32_t, KeySym> kKeys[] = {
    {0x01, XK_Escape},  {0x02, XK_1},         {0x03, XK_2},        {0x04, XK_3},       {0x05, XK_4},
    {0x06, XK_5},       {0x07, XK_6},         {0x08, XK_7},        {0x09, XK_8},       {0x0A, XK_9},
    {0x0B, XK_0},       {0x0E, XK_BackSpace}, {0x0F, XK_Tab},      {0x10, XK_q},       {0x11, XK_w},
    {0x12, XK_e},       {0x13, XK_r},         {0x14, XK_t},        {0x15, XK_y},       {0x16, XK_u},
    {0x17, XK_i},       {0x18, XK_o},         {0x19, XK_p},        {0x1C, XK_Return},  {0x1D, XK_Control_L},
    {0x1E, XK_a},       {0x1F, XK_s},         {0x20, XK_d},        {0x21, XK_f},       {0x22, XK_g},
    {0x23, XK_h},       {0x24, XK_j},         {0x25, XK_k},        {0x26, XK_l},       {0x2A, XK_Shift_L},
    {0x0C, XK_minus},   {0x0D, XK_equal},     {0x1A, XK_bracketleft}, {0x1B, XK_bracketright},
    {0x27, XK_semicolon}, {0x28, XK_apostrophe}, {0x29, XK_grave}, {0x2B, XK_backslash}, {0x33, XK_comma},
    {0x34, XK_period},  {0x35, XK_slash},     {0x37, XK_KP_Multiply}, {0x3A, XK_Caps_Lock}, {0x4A, XK_KP_Subtract},
    {0x4E, XK_KP_Add},  {0x47, XK_KP_7},      {0x48, XK_KP_8},     {0x49, XK_KP_9},    {0x4B, XK_KP_4},
    {0x4C, XK_KP_5},    {0x4D, XK_KP_6},      {0x4F, XK_KP_1},     {0x50, XK_KP_2},    {0x51, XK_KP_3},
    {0x52, XK_KP_0},    {0x53, XK_KP_Decimal}, {0xB5, XK_KP_Divide}, {0xB8, XK_Alt_R},
    {0x2C, XK_z},       {0x2D, XK_x},         {0x2E, XK_c},        {0x2F, XK_v},       {0x30, XK_b},
    {0x31, XK_n},       {0x32, XK_m},         {0x36, XK_Shift_R},  {0x38, XK_Alt_L},   {0x39, XK_space},
    {0x9C, XK_KP_Enter}, {0x9D, XK_Control_R}, {0xC7, XK_Home},     {0xC8, XK_Up},      {0xC9, XK_Prior},
    {0xCB, XK_Left},    {0xCD, XK_Right},     {0xCF, XK_End},      {0xD0, XK_Down},    {0xD1, XK_Next},
    {0xD2, XK_Insert},  {0xD3, XK_Delete},
};

// The class holds the connection as void*, so its header needs no X11 type; the cast back is done
// here.
Display* Dpy(void* display) { return static_cast<Display*>(display); }

// A window the server listed may be gone by the time it is asked about (a program makes and drops
// windows as it starts and quits): the call fails, and Xlib's default handler would end the test.
XErrorHandler g_otherErrors = nullptr;
int IgnoreGoneWindows(Display* display, XErrorEvent* error) {
    // Once the error is swallowed, the Xlib call that caused it returns zero or null, and the
    // callers in this file test for that. Other errors go on to the handler that was installed
    // before.
    if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch) return 0;
    return g_otherErrors ? g_otherErrors(display, error) : 0;
}

// One channel of a pixel scaled to 8 bits by its mask.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
    // A mask without a set bit would keep the loop below from ever finding its lowest one.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long top = mask >> shift;
    // Dividing by the channel's largest value makes full intensity exactly 255. With the mask
    // 0xF800 the shift is 11 and top is 31, so a field of 16 becomes 16 * 255 / 31 = 131.
    return std::uint32_t(((pixel & mask) >> shift) * 255 / top);
}

// A pixel of the image as 0xRRGGBB.
std::uint32_t Rgb(const XImage& image, unsigned long pixel) {
    return Channel(pixel, image.red_mask) << 16 | Channel(pixel, image.green_mask) << 8 |
           Channel(pixel, image.blue_mask);
}
#endif

}  // namespace

XTestDriver::XTestDriver() {
#if VELKOR_HAVE_XTEST
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fault_ = "the X display does not open";
        return;
    }
    display_ = display;
    // The error handler belongs to the whole process, not to one display. A second driver gets
    // IgnoreGoneWindows itself back as the previous handler, and storing that would make it call
    // itself without end.
    const XErrorHandler previous = XSetErrorHandler(&IgnoreGoneWindows);
    if (previous != &IgnoreGoneWindows) g_otherErrors = previous;
    int event = 0, error = 0, major = 0, minor = 0;
    // The connection is kept even when XTest is absent; the other methods test display_, not the
    // fault text.
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) fault_ = "the X display has no XTest";
#else
    fault_ = "built without X11's XTest library (libxtst-dev)";
#endif
}

XTestDriver::~XTestDriver() {
#if VELKOR_HAVE_XTEST
    if (display_) XCloseDisplay(Dpy(display_));
#endif
}

bool XTestDriver::FindWindow() {
#if VELKOR_HAVE_XTEST
    if (!display_) return false;
    Display* display = Dpy(display_);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
#if VELKOR_HAVE_XDAMAGE
    // The damage object is tied to the earlier window, so it goes before a new one is chosen. Zero
    // in damage_ makes Frames answer -1 if none can be created.
    if (damage_) XDamageDestroy(display, damage_);
    damage_ = 0;
#endif
    // Cleared first, so a search that finds nothing does not leave the earlier window in use.
    window_ = 0;
    long largest = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // Skips windows that vanished since the listing as well as those not mapped.
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            const long area = long(attributes.width) * attributes.height;
            // The comparison is strict, so of two windows with equal area the one listed first
            // stays chosen. An 800x600 window (480000) wins over a 640x480 one (307200).
            if (area > largest) {
                largest = area;
                window_ = children[i];
            }
        }
        if (children) XFree(children);
    }
    frames_ = 0;
    // Times left from an earlier window would put the gap between the two searches into the mean
    // period.
    frameTimes_.clear();
#if VELKOR_HAVE_XDAMAGE
    int error = 0;
    if (window_ && XDamageQueryExtension(display, &damageEvent_, &error)) {
        int major = 0, minor = 0;
        // DAMAGE expects client and server to exchange versions before other requests are made.
        XDamageQueryVersion(display, &major, &minor);
        // One event each time the window goes from undamaged to damaged; Frames() repairs it.
        damage_ = XDamageCreate(display, window_, XDamageReportNonEmpty);
        // Waits until the server has set up the damage object, so drawing after the return is
        // counted.
        XSync(display, False);
    }
#endif
    return window_ != 0;
#else
    return false;
#endif
}

testkit::Frame XTestDriver::Capture() {
    testkit::Frame frame;
#if VELKOR_HAVE_XTEST
    if (!display_ || !window_) return frame;
    Display* display = Dpy(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window_, &attributes)) return frame;
    // The window's own pixels: a GL window may have a depth of its own, whose pixels the root's
    // image leaves undefined.
    XImage* image = XGetImage(display, window_, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    // The window can go or be unmapped between the two requests; the handler swallows the error
    // and the image comes back null.
    if (!image) return frame;
    frame.width = attributes.width;
    frame.height = attributes.height;
    // Pixels are stored row by row from the top, so (column, row) lies at row * width + column.
    frame.pixels.resize(std::size_t(frame.width) * frame.height);
    for (int row = 0; row < frame.height; ++row)
        for (int column = 0; column < frame.width; ++column)
            frame.pixels[std::size_t(row) * frame.width + column] = Rgb(*image, XGetPixel(image, column, row));
    XDestroyImage(image);
#endif
    return frame;
}

testkit::Frame XTestDriver::Picture(int width, int height) {
    const testkit::Frame window = Capture();
    testkit::Frame picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(std::size_t(width) * std::size_t(height), 0);
    // Also keeps the clamps below from getting an upper bound of -1.
    if (window.width <= 0 || window.height <= 0) return picture;
    const platform::desktop::PresentRect fit = platform::desktop::FitPicture(width, height, window.width, window.height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Nearest-pixel sampling: a picture column is scaled to the fitted rectangle and moved
            // by its left edge. For a 640-wide picture fitted 1440 wide at x = 240, column 320
            // reads window column 240 + 320 * 1440 / 640 = 960. The clamp keeps the index inside
            // the capture.
            const int wx = std::clamp(fit.x + x * fit.width / width, 0, window.width - 1);
            const int wy = std::clamp(fit.y + y * fit.height / height, 0, window.height - 1);
            picture.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                window.pixels[std::size_t(wy) * std::size_t(window.width) + std::size_t(wx)];
        }
    return picture;
}

bool XTestDriver::Key(std::uint32_t scanCode, bool down) {
#if VELKOR_HAVE_XTEST
    if (!display_) return false;
    for (const auto& [code, symbol] : kKeys) {
        if (code != scanCode) continue;
        // The symbol is looked up in the server's own keymap, so the keycode sent fits this
        // display whatever its numbering. Zero means that no key carries the symbol.
        const KeyCode key = XKeysymToKeycode(Dpy(display_), symbol);
        if (key == 0) return false;
        // Sends one transition only; the caller has to send the release, or the server goes on
        // holding the key down.
        XTestFakeKeyEvent(Dpy(display_), key, down ? True : False, CurrentTime);
        XSync(Dpy(display_), False);
        return true;
    }
#else
    (void)scanCode;
    (void)down;
#endif
    return false;
}

bool XTestDriver::MovePointer(int dx, int dy) {
#if VELKOR_HAVE_XTEST
    if (!display_) return false;
    XTestFakeRelativeMotionEvent(Dpy(display_), dx, dy, CurrentTime);
    XSync(Dpy(display_), False);
    return true;
#else
    (void)dx;
    (void)dy;
    return false;
#endif
}

bool XTestDriver::PointerToWindowCentre() {
#if VELKOR_HAVE_XTEST
    if (!display_ || !window_) return false;
    Display* display = Dpy(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window_, &attributes)) return false;
    // Screen -1 means the one the pointer is on. The attributes are relative to the parent, which
    // is the root for windows found by FindWindow, so they serve as screen coordinates: 800x600 at
    // (100, 50) gives (500, 350).
    XTestFakeMotionEvent(display, -1, attributes.x + attributes.width / 2, attributes.y + attributes.height / 2,
                         CurrentTime);
    XSync(display, False);
    return true;
#else
    return false;
#endif
}

XTestDriver::Pointer XTestDriver::PointerAt() {
    Pointer pointer;
#if VELKOR_HAVE_XTEST
    if (!display_) return pointer;
    Display* display = Dpy(display_);
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &pointer.x, &pointer.y, &wx, &wy, &mask);
    XWindowAttributes attributes;
    // The right and bottom edges are exclusive: a window at x = 100 and 800 wide holds 100 to 899.
    // Without a window, inWindow stays false and the position is still given.
    if (window_ && XGetWindowAttributes(display, window_, &attributes))
        pointer.inWindow = pointer.x >= attributes.x && pointer.x < attributes.x + attributes.width &&
                           pointer.y >= attributes.y && pointer.y < attributes.y + attributes.height;
#endif
    return pointer;
}

int XTestDriver::PointerShown() {
#if VELKOR_HAVE_XTEST && VELKOR_HAVE_XDAMAGE
    if (!display_) return -1;
    Display* display = Dpy(display_);
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error)) return -1;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) return -1;
    bool shown = false;
    // Cursor pixels are ARGB with alpha in bits 24 to 31; the first one with any alpha ends the
    // scan.
    for (int i = 0; i < int(image->width) * int(image->height) && !shown; ++i) shown = (image->pixels[i] >> 24) != 0;
    XFree(image);
    return shown ? 1 : 0;
#else
    return -1;
#endif
}

long XTestDriver::Frames() {
#if VELKOR_HAVE_XTEST && VELKOR_HAVE_XDAMAGE
    if (!display_ || !damage_) return -1;
    Display* display = Dpy(display_);
    // The round trip brings in the events the server has already sent; False keeps them in the
    // queue for the loop below.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != damageEvent_ + XDamageNotify) continue;
        // Empties the whole damaged region, which rearms the report. Until then further drawing
        // raises no event, so three presents between two polls count as one.
        XDamageSubtract(display, damage_, 0, 0);
        ++frames_;
        // This is the time the event is read, not that of the present, so the periods are only as
        // fine as the polling.
        frameTimes_.push_back(std::chrono::steady_clock::now());
        if (frameTimes_.size() > 8) frameTimes_.pop_front();
        // Four times make three periods, so a mean over fewer is not taken as the slowest. The
        // window of eight times holds at most seven periods.
        if (frameTimes_.size() >= 4) slowestPeriodMs_ = std::max(slowestPeriodMs_, FramePeriodMs());
    }
    return frames_;
#else
    return -1;
#endif
}

double XTestDriver::FramePeriodMs() const {
    if (frameTimes_.size() < 2) return 0.0;
    const std::chrono::duration<double, std::milli> span = frameTimes_.back() - frameTimes_.front();
    // There is one period fewer than there are times: eight times spanning 140 ms give 20 ms.
    return span.count() / double(frameTimes_.size() - 1);
}
