/*
 * Brings up the process-wide services, runs the game's frame loop and takes everything down again.
 * Init must come before MainLoop, which creates the scheduler and bootstrap, loops until a quit is
 * seen, then destroys both. Each pass ticks the scheduler, pumps window messages and settles the
 * pause state. Quit requests arrive as a "quit" command on the message bus or as the window
 * system's quit message, and both end up in PumpMessages.
 */
#include "app/Application.h"

#include "app/GameBootstrap.h"
#include "core/CommandTable.h"
#include "core/DocumentPath.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/ForwardingProxy.h"
#include "core/FrameScheduler.h"
#include "core/MouseState.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "core/WindowHandle.h"
#include "frontend/GameFlowState.h"
#include "frontend/GuiPageManager.h"
#include "frontend/LoadingState.h"
#include "frontend/MissionRootState.h"
#include "world/LevelServiceFaces.h"
#include "input/PointerDispatcher.h"
#include "platform/Debug.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"
#include "render/FontManager.h"
#include "render/RenderView.h"

#include <cstring>

VELKOR_REGISTER_SERVICE(Application, CreateOnHeap<Application>);

namespace {
// The level loading state clears the pause-on-focus-loss flag while a level loads.
const FocusPauseFace kFocusPause{[](RootObject* app) { static_cast<Application*>(app)->DisableFocusPause(); },
                                 [](RootObject* app) { static_cast<Application*>(app)->EnableFocusPause(); }};
// The comma expression gives the constant a value, so the registration runs during static
// initialisation.
const bool g_focusPauseFace [[maybe_unused]] = (LevelFaces<FocusPauseFace>::Set(ServiceId::Application, &kFocusPause), true);
}  // namespace

namespace {

MessageBus* Bus() { return ServiceTable::Get<MessageBus>(ServiceId::MessageBus); }

void Post(const char* text) {
    if (MessageBus* bus = Bus()) bus->Post(text);
}

// Mouse, key and non-client hit-test traffic: handling it costs no time worth rebasing for.
bool IsInputMessage(std::uint32_t message) {
    namespace wm = platform::window_message;
    return message == wm::kNcHitTest || message == wm::kNcMouseMove || message == wm::kKeyDown ||
           message == wm::kKeyUp || message == wm::kChar || (message >= wm::kMouseMove && message <= wm::kMouseWheel);
}

}  // namespace

Application::Application() { m_documentPath = CreateService<DocumentPath>(ServiceId::DocumentPath); }

void Application::PrintText(const char16_t* text) {
    auto* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager);
    auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice);
    RenderView* view = device ? device->View(0) : nullptr;
    if (!fonts || !view) return;
    const TextStyle style{1.0f, 1.0f, 0.7f, 1.0f, 0, 0, 0.15f, 0.4f, 0.7f, 1.0f, 1.0f, 2, 0};
    // A single zero argument is passed along, since PrintWide treats the text as a format.
    const TextArg last[] = {TextArg::Int(0)};
    fonts->PrintWide(view, style, text, last);
}

int Application::Init() {
    // The bus comes first because Init subscribes to it at the end and Post looks it up in the
    // service table.
    if (MessageBus* bus = CreateService<MessageBus>(ServiceId::MessageBus)) bus->Init();

    PlatformInfo* info = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    if (FileSystem* files = CreateService<FileSystem>(ServiceId::FileSystem))
        files->Init(2, info ? info->GetProgramFolder() : "");
    CreateService<TaskList>(ServiceId::TaskList);
    // The configuration is loaded only once the file system and task list have been created.
    if (info) info->LoadConfig();

    m_displayManager = CreateService<DisplayManager>(ServiceId::DisplayManager);
    if (m_displayManager) {
        m_displayManager->Init();
        m_displayDevice = m_displayManager->CreateDevice();
    }
    // A missing device is only recorded here; the input services below are still created before
    // the failure is returned.
    int result = m_displayDevice ? 0 : -1;

    m_focusPause = true;
    PointerDispatcher* pointer = CreateService<PointerDispatcher>(ServiceId::PointerDispatcher);
    if (pointer) pointer->Reset();
    if (CommandTable* commands = CreateService<CommandTable>(ServiceId::CommandTable)) commands->Reset();
    if (ForwardingProxy* proxy = CreateService<ForwardingProxy>(ServiceId::ForwardingProxy)) proxy->Init();
    // The mouse state is attached to the dispatcher, so the dispatcher has to be created first.
    if (MouseState* mouse = CreateService<MouseState>(ServiceId::MouseState)) mouse->AttachTo(pointer);

    if (MessageBus* bus = Bus()) m_subscribed = bus->Subscribe(this);
    return result;
}

Application::~Application() {
    // Leaves the bus while it still exists; the flag skips this when Init never ran or the
    // subscription failed.
    if (m_subscribed) {
        if (MessageBus* bus = Bus()) bus->Unsubscribe(this);
    }
    ServiceTable::Destroy(ServiceId::MouseState);
    ServiceTable::Destroy(ServiceId::ForwardingProxy);
    ServiceTable::Destroy(ServiceId::CommandTable);
    ServiceTable::Destroy(ServiceId::PointerDispatcher);
    m_documentPath = nullptr;
    ServiceTable::Destroy(ServiceId::DocumentPath);
    // The device goes back to its manager before the manager itself is destroyed.
    if (m_displayDevice && m_displayManager) m_displayManager->ReleaseDevice(&m_displayDevice);
    ServiceTable::Destroy(ServiceId::MessageBus);
    m_displayManager = nullptr;
    ServiceTable::Destroy(ServiceId::DisplayManager);
    ServiceTable::Destroy(ServiceId::TaskList);
    // The file system goes last, shut down before its slot is destroyed.
    if (FileSystem* files = ServiceTable::Get<FileSystem>(ServiceId::FileSystem)) files->Shutdown();
    ServiceTable::Destroy(ServiceId::FileSystem);
}

void Application::OnQuitMessage(const char* command, const char*) {
    if (std::strcmp(command, "quit") == 0) RequestQuit();
}

void Application::PresentFrame() {
    if (m_displayManager) m_displayManager->PresentAll();
}

bool Application::StartGame() {
    m_frameScheduler = CreateService<FrameScheduler>(ServiceId::FrameScheduler);
    if (!m_frameScheduler) return false;
    // PresentFrame is called back through this pointer, so the application must outlive the
    // scheduler; StopGame destroys the scheduler first.
    m_frameScheduler->SetPresenter(this);
    m_frameScheduler->Start();
    // Read only here, so SetFixedStep has to be called before the game starts. With 30, both
    // limits become 30.
    if (m_fixedStepFps > 0) {
        m_frameScheduler->SetMaxFps(m_fixedStepFps);
        m_frameScheduler->SetMinFps(m_fixedStepFps);
    }
    // A missing bootstrap does not fail the start; only a missing scheduler does.
    if (GameBootstrap* bootstrap = CreateService<GameBootstrap>(ServiceId::GameBootstrap)) bootstrap->Start();
    return true;
}

void Application::StopGame() {
    // The bootstrap is stopped and destroyed while the scheduler is still there.
    if (GameBootstrap* bootstrap = ServiceTable::Get<GameBootstrap>(ServiceId::GameBootstrap)) bootstrap->Stop();
    ServiceTable::Destroy(ServiceId::GameBootstrap);
    m_frameScheduler = nullptr;
    ServiceTable::Destroy(ServiceId::FrameScheduler);
}

void Application::MainLoop() {
    if (!StartGame()) return;
    m_runFrameLimit = platform::RunFrameLimit();
    m_runLimitReached = false;
    FrameLoop();

    // The counts are read before StopGame, which clears the scheduler pointer.
    if (m_runFrameLimit > 0) {
        // The loading state serves as the tick counter: the scheduler reports how often it ran
        // that client, or 0 is printed when the service does not exist.
        const TimerClient* tick = ServiceTable::Get<LoadingState>(ServiceId::LoadingState);
        platform::StdoutPrintf("velkor: %lld frames presented, %lld ticks run\n",
                               static_cast<long long>(m_frameScheduler->PresentCount()),
                               static_cast<long long>(tick ? m_frameScheduler->RunCount(tick) : 0));
    }
    StopGame();
}

void Application::CheckRunLimit() {
    // A limit of 0 or less means an unbounded run. The flag keeps "quit" from being posted again
    // on later passes.
    if (m_runFrameLimit <= 0 || m_runLimitReached) return;
    if (m_frameScheduler->PresentCount() < m_runFrameLimit) return;
    m_runLimitReached = true;
    Post("quit");
}

namespace {
// The player plays: gameplay is the mission's state and no page is up over it. Only then does
// the mouse keep the pointer (turning goes on past the window's edge); pages keep theirs.
bool InPlay() {
    const MissionRootState* mission = MissionRootState::Live();
    const GameFlowState* flow = GameFlowState::Live();
    const auto* pages = ServiceTable::Get<GuiPageManager>(ServiceId::GuiPageManager);
    // A missing page manager counts as no page shown, while a missing mission or flow state means
    // not in play.
    return mission && flow && flow->CurrentId() == ServiceId::MissionRootState &&
           mission->CurrentId() == ServiceId::GameplayState && !(pages && pages->ShownLayer() != 0);
}
}  // namespace

void Application::FrameLoop() {
    bool paused = false;
    bool quit = false;
    do {
        // Ticks stop while paused, but messages are still pumped so that the return of focus is
        // noticed. Clearing m_focusPause lets ticks run again at once.
        if (!(paused && m_focusPause)) m_frameScheduler->Tick();
        platform::SetMouseInPlay(InPlay());
        CheckRunLimit();
        bool inactive = false;
        // Time spent in window messages other than input is not caught up.
        if (PumpMessages(&quit, &inactive)) m_frameScheduler->RebaseNow();
        // Recomputed on each pass, so switching the focus pause off also ends a running pause,
        // even with the window still in the background.
        bool nowPaused = inactive && m_focusPause;
        if (paused && !nowPaused) {
            // The clock is rebased before the announcement so that the time spent paused is not
            // caught up as game time.
            m_frameScheduler->RebaseNow();
            Post("framework_unpause");
        } else if (!paused && nowPaused) {
            // Posted only on the change from running to paused, not on every paused pass.
            Post("framework_pause");
        }
        paused = nowPaused;
    } while (!quit);
}

bool Application::PumpMessages(bool* quit, bool* inactive) {
    // Sampled once, so a quit requested by a handler during this call is seen on the next one,
    // after one more pass of the loop.
    bool quitting = m_quit;
    bool nonInput = false;
    if (!quitting) {
        platform::WindowMessage message;
        while (!quitting && platform::PeekMessage(&message)) {
            // Judged from the peeked message, before GetMessage takes it off the queue.
            if (!IsInputMessage(message.message)) nonInput = true;
            int got = platform::GetMessage(&message);
            // GetMessage answers 0 for the quit message and -1 for an error; an error is neither
            // dispatched nor taken as a quit.
            if (got == 0) {
                quitting = true;
            } else if (got != -1) {
                platform::TranslateMessage(message);
                platform::DispatchMessage(message);
            }
        }
    }
    if (quit) *quit = quitting;

    // The top-level window of the foreground window.
    platform::WindowId top = platform::GetForegroundWindow();
    // Climbs from a child window to its top-level parent and stops early if there is no parent to
    // go to.
    while (platform::GetWindowStyle(top) & platform::kStyleChild) {
        platform::WindowId parent = platform::GetParentWindow(top);
        if (parent == platform::kNoWindow) break;
        top = parent;
    }
    const WindowHandle* handle = ServiceTable::Get<WindowHandle>(ServiceId::WindowHandle);
    // Without a window handle service the game counts as inactive.
    if (inactive) *inactive = !handle || top != handle->GetWindow();
    return nonInput;
}
