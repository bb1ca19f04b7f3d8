// Headless window layer: classes, windows and the message queue live in memory; sent messages
// call the window procedure at once, posted ones wait in a fixed ring for the game's pump.
#include "platform/Window.h"

#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"

#include <signal.h>

#include <csignal>
#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr int kMaxClasses = 8;
constexpr int kMaxWindows = 32;
// Push refuses a message once 256 are waiting, so the oldest ones are kept and the newest is
// turned away.
constexpr int kQueueCapacity = 256;
constexpr InstanceId kInstance = 0x00400000u;

// The name is copied into a string of its own, so lookups don't depend on the registering caller's
// text staying alive.
struct ClassEntry {
    bool used;
    WindowClass windowClass;
    std::string name;
};

// A slot is free while record.exists is false. The procedure is copied from the class at creation,
// so unregistering the class later leaves existing windows working.
struct WindowEntry {
    WindowId id;
    headless::WindowRecord record;
    WindowProcedure procedure;
};

// Everything ResetWindowLayer puts back to its starting value sits in this one struct, so a field
// added here is reset too unless that function saves it.
struct WindowState {
    ClassEntry classes[kMaxClasses];
    WindowEntry windows[kMaxWindows];
    // Ids count upwards and a reused slot gets a fresh one, so an old id doesn't find the slot's
    // new owner. Only a layer reset starts again at 1.
    WindowId nextId = 1;
    WindowMessage queue[kQueueCapacity];
    int queueHead = 0;
    int queueCount = 0;
    WindowId foreground = kNoWindow;
    CursorId cursor = kArrowCursor;
    int setCursorCalls = 0;
    bool failRegister = false;
    bool failCreate = false;
    std::vector<std::uint32_t> defaultMessages;
    void (*trace)(const char*) = nullptr;
    std::vector<std::u16string> commandLine;
    bool commandLineSet = false;
    // Arrays handed out by CommandLineArguments less those given back; a count above zero means a
    // caller still holds one.
    int arraysInUse = 0;
    int frameLimit = 0;
    std::int64_t pumpClockStep = 0;
    std::function<void()> idleHook;
};

// The state is built on the first call, so code running during static initialisation can use it
// too.
WindowState& S() {
    static WindowState state;
    return state;
}

// Null means no host: windows then live in the table alone. It is held outside WindowState, so
// ResetWindowLayer leaves the host attached.
WindowHost* g_windowHost = nullptr;

// Set by the quit signals' handler; the queue turns it into the quit message.
volatile std::sig_atomic_t g_quitSignal = 0;

// Only the flag is set here, because a signal may interrupt Push halfway and few operations are
// allowed in a handler. PostSignalledQuit does the queueing later, from normal code.
void OnQuitSignal(int) { g_quitSignal = 1; }

// The main window and the client sizes: the one store every platform area reads window sizes
// from. Kept apart from the window table so tests can give a size to a window id they did not
// create (display tests) and so a window-layer reset leaves the sizes alone.
struct WindowSize {
    WindowId window;
    std::int32_t width;
    std::int32_t height;
};

struct Identity {
    WindowId mainWindow = kNoWindow;
    std::vector<WindowSize> sizes;
    bool failClientSize = false;
};

Identity& Ids() {
    static Identity identity;
    return identity;
}

void WindowTrace(const std::string& line) {
    if (S().trace) S().trace(line.c_str());
}

ClassEntry* FindClass(const char* name) {
    if (!name) return nullptr;
    for (ClassEntry& c : S().classes)
        if (c.used && c.name == name) return &c;
    return nullptr;
}

// A destroyed window's slot keeps its id until it is reused, so the id alone is not enough:
// record.exists must hold as well.
WindowEntry* FindWindow(WindowId id) {
    if (id == kNoWindow) return nullptr;
    for (WindowEntry& w : S().windows)
        if (w.id == id && w.record.exists) return &w;
    return nullptr;
}

// Takes the first free slot and blanks it, so no procedure, title or parent of an earlier window
// carries over. Null when all 32 slots are taken.
WindowEntry* NewWindow() {
    for (WindowEntry& w : S().windows)
        if (!w.record.exists) {
            w = {};
            w.id = S().nextId++;
            w.record.exists = true;
            return &w;
        }
    return nullptr;
}

bool Push(const WindowMessage& message) {
    WindowState& s = S();
    if (s.queueCount >= kQueueCapacity) return false;
    // The write position wraps round the ring: with the head at 250 and 10 messages waiting, the
    // next goes to (250 + 10) % 256 = 4.
    s.queue[(s.queueHead + s.queueCount) % kQueueCapacity] = message;
    ++s.queueCount;
    return true;
}

// The quit a signal asked for, once the queue has room for it.
void PostSignalledQuit() {
    if (!g_quitSignal) return;
    // Cleared before the push, so a signal arriving in between sets it again and is not lost. If
    // the queue is full the flag goes back up and the next PeekMessage tries again.
    g_quitSignal = 0;
    if (!Push({kNoWindow, window_message::kQuit, 0, 0})) g_quitSignal = 1;
}

// Runs the procedure before returning, past the queue. An unknown window or one without a
// procedure gives 0, which a caller can't tell from a procedure that answered 0.
std::intptr_t Send(WindowId window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    WindowEntry* w = FindWindow(window);
    if (!w || !w->procedure) return 0;
    return w->procedure(window, message, wParam, lParam);
}

// UTF-8 to UTF-16 units; a malformed byte stands for itself.
std::u16string Widen(const char* text) {
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        std::uint32_t c = *p;
        // The lead byte tells how many continuation bytes follow: 0xe2 gives 2, and a plain ASCII
        // byte gives 0.
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        bool ok = true;
        for (int i = 1; i <= extra; ++i)
            if ((p[i] & 0xc0) != 0x80) ok = false;
        if (!ok) extra = 0;
        if (extra) {
            // Strips the length bits from the lead byte, then each continuation byte adds six
            // bits. For e2 82 ac the mask is 0x0f, leaving 2, then 0x82, then 0x20ac.
            c &= 0x3fu >> extra;
            for (int i = 1; i <= extra; ++i) c = (c << 6) | (p[i] & 0x3fu);
        }
        p += extra + 1;
        if (c >= 0x10000) {
            // Values past 16 bits become a surrogate pair: 0x1f600 less 0x10000 is 0xf600, giving
            // 0xd83d and 0xde00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (c & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace

void AttachWindowHost(WindowHost* host) { g_windowHost = host; }

WindowHost* AttachedWindowHost() { return g_windowHost; }

InstanceId ProcessInstance() { return kInstance; }

WindowId MainWindow() { return Ids().mainWindow; }

void SetMainWindow(WindowId window) { Ids().mainWindow = window; }

// Reads the size store, not the window table, so a window that was never created can have a size.
// On failure the outputs are left untouched; either pointer may be null.
bool GetClientSize(WindowId window, std::int32_t* width, std::int32_t* height) {
    const Identity& ids = Ids();
    if (ids.failClientSize || window == kNoWindow) return false;
    for (const WindowSize& size : ids.sizes) {
        if (size.window != window) continue;
        if (width) *width = size.width;
        if (height) *height = size.height;
        return true;
    }
    return false;
}

bool RegisterWindowClass(const WindowClass& windowClass) {
    WindowState& s = S();
    // A name can be registered once at a time, since windows find their class by name alone. A
    // full class table also ends in false, further down.
    if (s.failRegister || !windowClass.name || FindClass(windowClass.name)) return false;
    for (ClassEntry& c : s.classes) {
        if (c.used) continue;
        c.used = true;
        c.windowClass = windowClass;
        c.name = windowClass.name;
        WindowTrace("RegisterClass " + c.name);
        return true;
    }
    return false;
}

bool UnregisterWindowClass(const char* name, InstanceId instance) {
    ClassEntry* c = FindClass(name);
    // Only the instance that registered the class can remove it.
    if (!c || c->windowClass.instance != instance) return false;
    // Traced before the entry is blanked, as the name is gone afterwards.
    WindowTrace("UnregisterClass " + c->name);
    *c = {};
    return true;
}

// The record is filled before the host is asked, so the host can already look the window up by its
// id. The client size is stored only once the host has agreed.
WindowId CreateWindow(const WindowCreation& creation) {
    WindowState& s = S();
    ClassEntry* c = FindClass(creation.className);
    if (s.failCreate || !c) return kNoWindow;
    WindowEntry* w = NewWindow();
    if (!w) return kNoWindow;
    headless::WindowRecord& r = w->record;
    r.className = c->name;
    r.title = creation.title ? creation.title : "";
    r.extendedStyle = creation.extendedStyle;
    r.style = creation.style;
    r.x = creation.x;
    r.y = creation.y;
    r.width = creation.width;
    r.height = creation.height;
    r.parent = creation.parent;
    w->procedure = c->windowClass.procedure;
    if (g_windowHost && !g_windowHost->CreateWindow(w->id, creation)) {
        // Frees the slot again when the host refuses. The id is used up all the same, and the next
        // window gets a higher one.
        r.exists = false;
        return kNoWindow;
    }
    // A popup window's client area is the whole window.
    headless::SetClientSize(w->id, creation.width, creation.height);
    WindowTrace("CreateWindow " + r.title);
    return w->id;
}

void ShowWindow(WindowId window, int showCommand) {
    WindowEntry* w = FindWindow(window);
    if (!w) return;
    WindowTrace("ShowWindow");
    // Read before the flag is set, because only the first showing sends the size message. Later
    // calls still move the foreground and record the show command.
    bool first = !w->record.shown;
    w->record.shown = true;
    w->record.showCommand = showCommand;
    S().foreground = window;
    if (g_windowHost) g_windowHost->ShowWindow(window);
    headless::FocusMoved();
    if (first) Send(window, window_message::kSize, 0, PackWords(w->record.width, w->record.height));
}

void UpdateWindow(WindowId window) {
    if (!FindWindow(window)) return;
    WindowTrace("UpdateWindow");
}

// The window stays findable until the last step, so its procedure and the host can still query it
// while it is going. Posted messages left in the queue are harmless to dispatch: Send no longer
// finds the window and returns 0.
bool DestroyWindow(WindowId window) {
    WindowEntry* w = FindWindow(window);
    if (!w) return false;
    WindowTrace("DestroyWindow");
    Send(window, window_message::kDestroy, 0, 0);
    // The mouse gives the pointer back before its window goes.
    if (S().foreground == window) {
        S().foreground = kNoWindow;
        headless::FocusMoved();
    }
    if (g_windowHost) g_windowHost->DestroyWindow(window);
    w->record.exists = false;
    return true;
}

// Each message is recorded for DefaultProcedureMessages. A close message destroys the window,
// which in turn sends it the destroy message; the host's handling doesn't change the result, which
// is 0.
std::intptr_t DefaultWindowProcedure(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
    S().defaultMessages.push_back(message);
    if (g_windowHost) g_windowHost->DefaultWindowProcedure(window, message, wParam, lParam);
    if (message == window_message::kClose) DestroyWindow(window);
    return 0;
}

// Looks at the oldest message without taking it; GetMessage removes it. A peek on an empty queue
// is what moves time on: the clock steps first, then the idle hook runs and sees the new time.
bool PeekMessage(WindowMessage* message) {
    WindowState& s = S();
    PostSignalledQuit();
    // The host is pumped only when nothing waits, and the count is tested again below because
    // pumping may have posted messages.
    if (s.queueCount == 0 && g_windowHost) g_windowHost->Pump();
    if (s.queueCount == 0) {
        // The game has caught up with its messages: a frame's time passes.
        if (s.pumpClockStep > 0) headless::AdvanceClock(s.pumpClockStep);
        if (s.idleHook) {
            // The hook may replace itself: keep this one alive while it runs.
            std::function<void()> hook = s.idleHook;
            hook();
        }
        // False even if the hook posted something; the next peek finds it.
        return false;
    }
    if (message) *message = s.queue[s.queueHead];
    return true;
}

// Doesn't wait: an empty queue gives -1, the quit message 0 and any other message 1. The message
// is removed even when the pointer is null.
int GetMessage(WindowMessage* message) {
    WindowState& s = S();
    if (s.queueCount == 0) return -1;
    WindowMessage taken = s.queue[s.queueHead];
    s.queueHead = (s.queueHead + 1) % kQueueCapacity;
    --s.queueCount;
    if (message) *message = taken;
    return taken.message == window_message::kQuit ? 0 : 1;
}

bool TranslateMessage(const WindowMessage& message) {
    if (message.message != window_message::kKeyDown) return false;
    // Letters, digits and the space bar produce their character.
    std::uintptr_t key = message.wParam;
    // The key codes double as character codes, so a letter key yields its capital: 0x41 becomes
    // 'A' whatever the shift state.
    bool printable = key == 0x20 || (key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5a);
    if (!printable) return false;
    // The character joins the back of the queue, behind messages already waiting, and comes out on
    // a later GetMessage. False when the queue is full.
    return Push({message.window, window_message::kChar, key, message.lParam});
}

std::intptr_t DispatchMessage(const WindowMessage& message) {
    return Send(message.window, message.message, message.wParam, message.lParam);
}

void PostQuitMessage(int exitCode) {
    // The exit code travels in wParam. Messages posted earlier are still delivered first.
    Push({kNoWindow, window_message::kQuit, static_cast<std::uintptr_t>(exitCode), 0});
}

WindowId GetForegroundWindow() { return S().foreground; }

WindowId GetParentWindow(WindowId window) {
    WindowEntry* w = FindWindow(window);
    return w ? w->record.parent : kNoWindow;
}

std::uint32_t GetWindowStyle(WindowId window) {
    WindowEntry* w = FindWindow(window);
    return w ? w->record.style : 0;
}

CursorId SetCursor(CursorId cursor) {
    WindowState& s = S();
    CursorId previous = s.cursor;
    s.cursor = cursor;
    ++s.setCursorCalls;
    if (g_windowHost) g_windowHost->SetCursor(cursor);
    return previous;
}

// The host may answer first; otherwise each window's position is taken off up the parent chain
// until a parent is not found. With a child at (10, 5) in a parent at (100, 50), screen point
// (130, 70) becomes (20, 15).
bool ScreenToClient(WindowId window, std::int32_t* x, std::int32_t* y) {
    WindowEntry* w = FindWindow(window);
    if (!w || !x || !y) return false;
    if (g_windowHost && g_windowHost->ScreenToClient(window, x, y)) return true;
    // A child window sits inside its parents.
    for (WindowEntry* at = w; at; at = FindWindow(at->record.parent)) {
        *x -= at->record.x;
        *y -= at->record.y;
    }
    return true;
}

// The caller owns the array and must hand it back to FreeCommandLineArguments, which also lowers
// the in-use count.
char16_t** CommandLineArguments(int* count) {
    WindowState& s = S();
    std::vector<std::u16string> arguments = s.commandLine;
    if (!s.commandLineSet) arguments = {u"velkor"};
    int n = static_cast<int>(arguments.size());
    // The extra slot holds a closing null, which lets the freeing code walk the array without
    // being told its length.
    char16_t** array = new char16_t*[n + 1];
    for (int i = 0; i < n; ++i) {
        array[i] = new char16_t[arguments[i].size() + 1];
        // Copies the closing zero too: a six-letter argument takes 7 units, 14 bytes.
        std::memcpy(array[i], arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(char16_t));
    }
    array[n] = nullptr;
    ++s.arraysInUse;
    if (count) *count = n;
    return array;
}

void FreeCommandLineArguments(char16_t** arguments) {
    // A null array is ignored before the trace and the count, so it doesn't upset the balance.
    if (!arguments) return;
    WindowTrace("FreeCommandLine");
    for (char16_t** p = arguments; *p; ++p) delete[] *p;
    delete[] arguments;
    --S().arraysInUse;
}

void SetCommandLine(int argc, char** argv) {
    std::vector<std::u16string> arguments;
    // A null entry becomes an empty argument, which keeps the later ones at their own positions.
    for (int i = 0; i < argc; ++i) arguments.push_back(Widen(argv[i] ? argv[i] : ""));
    headless::SetWideCommandLine(arguments);
}

int RunFrameLimit() { return S().frameLimit; }

void SetRunFrameLimit(int frames) { S().frameLimit = frames > 0 ? frames : 0; }

// Accepts digits only, so signs, spaces and an empty string fail, as does "0"; "007" gives 7. The
// output is written only on success.
bool ParseRunFrameLimit(const char* text, int* frames) {
    if (!text || !*text) return false;
    long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Tested after each digit, so a very long number is refused early, before the value can
        // overflow.
        if (value > kMaxRunFrames) return false;
    }
    if (value < 1) return false;
    if (frames) *frames = static_cast<int>(value);
    return true;
}

// Turning this off puts back the default action, not whatever handler was there before.
void CatchQuitSignals(bool on) {
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        // One the process was started ignoring (nohup, a script's background job) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on ? &OnQuitSignal : SIG_DFL;
        sigemptyset(&action.sa_mask);
        // The handler lasts for one signal: a second one ends a shut-down that hangs.
        action.sa_flags = on ? SA_RESETHAND : 0;
        sigaction(signal, &action, nullptr);
    }
    // Drops a quit request still pending from before the change, so it can't reach the queue
    // afterwards.
    g_quitSignal = 0;
}

namespace headless {

// Updates the window's entry or adds one, so a window has at most one size here.
void SetClientSize(WindowId window, std::int32_t width, std::int32_t height) {
    for (WindowSize& size : Ids().sizes) {
        if (size.window == window) {
            size.width = width;
            size.height = height;
            return;
        }
    }
    Ids().sizes.push_back({window, width, height});
}

void FailClientSize(bool fail) { Ids().failClientSize = fail; }

// Clears the main window, the sizes and the message boxes; the window table and queue belong to
// ResetWindowLayer.
void ResetWindows() {
    Ids() = Identity{};
    ClearMessageBoxes();
}

// The command line and the count of arrays still held outlive the reset, because callers may yet
// read the one and free the others.
void ResetWindowLayer() {
    WindowState& s = S();
    std::vector<std::u16string> commandLine = s.commandLine;
    bool commandLineSet = s.commandLineSet;
    int arrays = s.arraysInUse;
    // The parentheses matter: they zero the whole state first, including ClassEntry::used, which
    // has no initialiser of its own.
    s = WindowState();
    g_quitSignal = 0;
    s.commandLine = commandLine;
    s.commandLineSet = commandLineSet;
    s.arraysInUse = arrays;
}

void SetPumpClockStep(std::int64_t counts) { S().pumpClockStep = counts; }

void SetPumpIdleHook(std::function<void()> hook) { S().idleHook = std::move(hook); }

void FailRegisterClass(bool fail) { S().failRegister = fail; }

void FailCreateWindow(bool fail) { S().failCreate = fail; }

bool PostWindowMessage(WindowId window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    return Push({window, message, wParam, lParam});
}

std::intptr_t SendWindowMessage(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) {
    return Send(window, message, wParam, lParam);
}

int QueuedMessageCount() { return S().queueCount; }

// Adds a window with no class or procedure and without telling the host, so messages sent to it
// return 0.
WindowId AddForeignWindow(WindowId parent, std::uint32_t style) {
    WindowEntry* w = NewWindow();
    if (!w) return kNoWindow;
    w->record.parent = parent;
    w->record.style = style;
    w->record.shown = true;
    return w->id;
}

// The id is not checked against the window table, so kNoWindow or an unknown id can be made the
// foreground too.
void SetForegroundWindow(WindowId window) {
    S().foreground = window;
    FocusMoved();
}

CursorId CurrentCursor() { return S().cursor; }

int SetCursorCalls() { return S().setCursorCalls; }

const std::vector<std::uint32_t>& DefaultProcedureMessages() { return S().defaultMessages; }

void ClearDefaultProcedureMessages() { S().defaultMessages.clear(); }

// Returns a copy; an unknown or destroyed window gives a blank record.
WindowRecord GetWindowRecord(WindowId window) {
    WindowEntry* w = FindWindow(window);
    return w ? w->record : WindowRecord{};
}

bool IsClassRegistered(const char* name) { return FindClass(name) != nullptr; }

void SetWindowTrace(void (*observer)(const char* line)) { S().trace = observer; }

void SetWideCommandLine(const std::vector<std::u16string>& arguments) {
    S().commandLine = arguments;
    S().commandLineSet = true;
}

int CommandLineArraysInUse() { return S().arraysInUse; }

}  // namespace headless

}  // namespace platform
