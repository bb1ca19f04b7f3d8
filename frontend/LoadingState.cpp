/*
 * Runs the root state of the game: it builds the process-wide services, drives input, deferred
 * tasks and child states each tick, and takes everything down again on exit. OnEnter loads the
 * font bank first and goes on to MakeServices and the first child state only if that worked;
 * otherwise it reports the path and asks the program to quit. Make records in m_made what was
 * really created, and Unmake destroys only that, so teardown can name services that were never
 * made. Creation and destruction orders mirror each other because later services use earlier ones.
 */
#include "frontend/LoadingState.h"

#include "audio/MusicStream.h"
#include "audio/MusicTrack.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include <cstdio>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "core/SaveStorage.h"
#include "core/TaskList.h"
#include "frontend/FrontEndFaces.h"
#include "input/ActionMap.h"
#include "input/InputManager.h"
#include "platform/Debug.h"
#include "platform/File.h"
#include "render/DisplayDevice.h"
#include "render/FontManager.h"

VELKOR_REGISTER_SERVICE(LoadingState, CreateOnHeap<LoadingState>);

namespace {

using S = ServiceId;
namespace ff = frontend_faces;

// Raised in OnLeave before the first service is destroyed and lowered in OnEnter after all are
// made; an entry that stops at the fonts leaves it as it was.
bool g_shuttingDown = false;

template <class T>
T* Get(ServiceId id) {
    return ServiceTable::Get<T>(id);
}

DisplayDevice* LoadingStateDevice() { return Get<DisplayDevice>(S::DisplayDevice); }

void LoadingStateSetLoadMode(int mode) {
    if (DisplayDevice* device = LoadingStateDevice()) device->SetLoadMode(mode);
}

// A service type that no code has registered has no create function in its factory entry.
bool Registered(ServiceId id) { return ServiceFactory::Entry(static_cast<int>(id)).create != nullptr; }

void CallLoad(ServiceId id, const char* path) {
    ff::Call(id, &FrontEndLoadFace::load, path);
}

}  // namespace

// Returns null both for an unregistered type and for a failed creation, so callers test the result
// before they initialise the service.
RootObject* LoadingState::Make(ServiceId id) {
    if (!Registered(id)) return nullptr;
    RootObject* made = CreateService<RootObject>(id);
    if (made) m_made.set(static_cast<size_t>(id));
    return made;
}

void LoadingState::Unmake(ServiceId id) {
    if (!m_made.test(static_cast<size_t>(id))) return;
    // The bit is cleared before the destructor runs, so a second call for the same service does
    // nothing.
    m_made.reset(static_cast<size_t>(id));
    ServiceTable::Destroy(id);
}

bool IsShuttingDown() { return g_shuttingDown; }
void SetShuttingDown(bool shuttingDown) { g_shuttingDown = shuttingDown; }

LoadingState* LoadingState::Live() { return Get<LoadingState>(S::LoadingState); }

LoadingState::~LoadingState() {
    // Frees the map only if OnLeave did not run; DestroyServices sets the pointer to null after
    // freeing it.
    if (m_actionMap) DestroyPooled(static_cast<RootObject*>(m_actionMap));
}

// Input is polled before tasks and states run, so the states work with this tick's input. While a
// task stays queued the function returns before StateHost::Update, and the children stand still
// until the load is done. A missing TaskList counts as empty.
void LoadingState::Update() {
    if (InputManager* input = Get<InputManager>(S::InputManager)) input->Poll();
    if (m_actionMap) m_actionMap->Poll();
    TaskList* tasks = Get<TaskList>(S::TaskList);
    if (tasks) tasks->Run();
    // Several switches may happen in one tick, none while deferred work is queued.
    bool stepped;
    do {
        // Checked again after every switch: a state just entered may have queued a load, which
        // ends the loop and also holds back that state's first update.
        m_taskListIdle = !tasks || tasks->IsEmpty();
        stepped = m_taskListIdle && m_machine.Step();
    } while (stepped);
    if (!m_taskListIdle) return;
    StateHost::Update();
}

void LoadingState::SetInterpolation(float fraction) {
    if (m_taskListIdle) StateHost::SetInterpolation(fraction);
}

void LoadingState::OnEnter() {
    // These two are made before the fonts are tried, so OnLeave destroys them on both paths, in
    // the opposite order.
    for (ServiceId id : {S::GameFlowProxyState, S::MoviePlayerState})
        if (Registered(id)) CreateState(id);
    LoadingStateSetLoadMode(2);
    if (!LoadFonts()) {
        // No game data: a window without text would wait for ever on a page that never loads.
        // The file named as the user's file system spells it, not in the game's resolved form.
        char resolved[FileSystem::kPathCapacity] = {};
        char real[FileSystem::kPathCapacity] = {};
        const FileSystem* files = Get<FileSystem>(S::FileSystem);
        // Each step falls back to the name it was given, so the message has a path to show even if
        // neither conversion works.
        if (!files || !files->ResolvePath(kFontPath, resolved)) std::snprintf(resolved, sizeof resolved, "%s", kFontPath);
        if (!platform::MapPath(resolved, real, sizeof real)) std::snprintf(real, sizeof real, "%s", resolved);
        // A file that opens but holds no font (its own line said why) is named as such.
        const int file = FileSystem::Open(kFontPath, 0);
        if (file >= 0) FileSystem::Close(file);
        platform::DebugPrintf("velkor: no game data: %s %s\n", real, file >= 0 ? "is not a font bank" : "cannot be opened");
        // m_servicesMade is still false here, so the later OnLeave skips DestroyServices and
        // releases only the fonts and the two states.
        if (MessageBus* bus = Get<MessageBus>(S::MessageBus)) bus->Post("quit");
        m_taskListIdle = true;
        return;
    }
    MakeServices();
    m_taskListIdle = true;
    SetShuttingDown(false);
    // Must come last, since the child states look up the services made above.
    m_machine.EnterFirst();
}

bool LoadingState::LoadFonts() {
    auto* fonts = static_cast<FontManager*>(Make(S::FontManager));
    if (fonts) fonts->Init(kFontPath);
    // The slot is the test, not the opening of the file: a bank that opens but yields no font
    // fails too. The manager stays created and OnLeave removes it.
    return fonts && fonts->DefaultSlot() >= 0;
}

void LoadingState::MakeServices() {
    // Set before the first service is made, so teardown runs even if some of them could not be
    // created.
    m_servicesMade = true;
    Make(S::TextManager);
    if (Make(S::TextBanks)) {
        // Bank 0 holds the generic texts that the loading screen and the memory-unit screens ask
        // for.
        ff::Call(S::TextBanks, &TextBanksFace::load, 0, "LANG:TEXT\\GENERIC.TXT");
        ff::Call(S::TextBanks, &TextBanksFace::load, 1, "LANG:TEXT\\CONTROLS.TXT");
    }
    if (auto* input = static_cast<InputManager*>(Make(S::InputManager))) input->Init();
    Make(S::ControlBindings);
    if (auto* storage = static_cast<SaveStorage*>(Make(S::SaveStorage))) storage->Init(1);
    Make(S::ProfileAutosaveTarget);
    m_actionMap = static_cast<ActionMap*>(ObjectFactory::Create(ObjectId::ActionMap));
    if (m_actionMap) m_actionMap->Bind(0, ObjectId::FrontEndActionSet);
    // Needed before the loading screen, which puts itself into an overlay slot of this service and
    // takes itself out again in its destructor.
    Make(S::ViewportService);
    if (Make(S::LoadingScreen)) ff::Call(S::LoadingScreen, &LoadingScreenFace::showImage, "OVERLAYS\\LOADING.GFX");
    if (Make(S::GameOptions)) ff::Call(S::GameOptions, &GameOptionsFace::resetToDefaults);
    if (auto* sound = static_cast<SoundEngine*>(Make(S::SoundEngine))) sound->Init();
    if (auto* banks = static_cast<SoundBankArchive*>(Make(S::SoundBankArchive))) banks->Open("AUDIO:SOUNDS\\SOUND.GSD");
    // The track is handed this stream, so the stream is made first and, in DestroyServices,
    // destroyed after the track.
    auto* music = static_cast<MusicStream*>(Make(S::MusicStream));
    if (music) music->Init();
    Make(S::MusicManager);
    if (auto* track = static_cast<MusicTrack*>(Make(S::MusicTrack))) track->Init(music);
    Make(S::LevelSetup);
    Make(S::WhiteFlash);
    Make(S::GuiPageManager);
    if (Make(S::FrontEndSounds)) CallLoad(S::FrontEndSounds, "SOUNDS\\MENU.DAT");
    if (Make(S::FrontEndContext)) CallLoad(S::FrontEndContext, nullptr);
    Make(S::ReplayBuffer);
    Make(S::GameFlowState);
}

void LoadingState::OnLeave() {
    // The child states are let go while the services still exist.
    m_machine.Detach();
    SetShuttingDown(true);
    LoadingStateSetLoadMode(3);
    if (m_servicesMade) DestroyServices();
    if (FontManager* fonts = Get<FontManager>(S::FontManager)) fonts->Shutdown();
    Unmake(S::TextManager);
    Unmake(S::FontManager);
    for (ServiceId id : {S::MoviePlayerState, S::GameFlowProxyState})
        if (ServiceTable::Get(id)) DestroyState(id);
}

void LoadingState::DestroyServices() {
    m_servicesMade = false;
    for (ServiceId id : {S::GameFlowState, S::ReplayBuffer, S::FrontEndContext, S::FrontEndSounds, S::GuiPageManager,
                         S::WhiteFlash, S::LevelSetup})
        Unmake(id);
    // The users of sound are gone by now. Stream, archive and engine are all shut down while each
    // still exists, and only then destroyed.
    if (auto* music = Get<MusicStream>(S::MusicStream)) music->Shutdown();
    if (auto* banks = Get<SoundBankArchive>(S::SoundBankArchive)) banks->Close();
    if (auto* sound = Get<SoundEngine>(S::SoundEngine)) sound->Shutdown();
    for (ServiceId id : {S::MusicTrack, S::MusicManager, S::MusicStream, S::SoundBankArchive, S::SoundEngine,
                         S::GameOptions, S::LoadingScreen, S::ViewportService})
        Unmake(id);
    // The map comes from the object factory, not the service table, so Unmake cannot free it.
    if (m_actionMap) DestroyPooled(static_cast<RootObject*>(m_actionMap));
    m_actionMap = nullptr;
    Unmake(S::ProfileAutosaveTarget);
    // Shut down only after the autosave target has been destroyed.
    if (auto* storage = Get<SaveStorage>(S::SaveStorage)) storage->Shutdown();
    Unmake(S::SaveStorage);
    Unmake(S::ControlBindings);
    Unmake(S::InputManager);
    Unmake(S::TextBanks);
}
