/*
 * Runs the menu as a nested state machine. OnEnter creates the child states, hides the HUD, stops
 * or pauses sound and music, chooses the first page and enters it. OnLeave detaches the machine,
 * resumes sound and music and destroys the children.
 */
#include "frontend/InGameMenuState.h"

#include "audio/AudioRoot.h"
#include "audio/MusicStream.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "frontend/HudManager.h"
#include "frontend/PauseMenuStates.h"
#include "frontend/StorySequencer.h"

VELKOR_REGISTER_SERVICE(InGameMenuState, CreateOnHeap<InGameMenuState>);

namespace {

using S = ServiceId;

// Autosave, replay save, profile save, then the mission-end menu.
constexpr ServiceId kInGameMenuChildren[] = {S::FrontEndState201, S::FrontEndState198, S::FrontEndState200,
                                             S::MissionEndMenuState};

void InGameMenuPost(const char* text) {
    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Post(text);
}

}  // namespace

bool InGameMenuState::OffersSaving() {
    StorySequencer* story = StorySequencer::Live();
    const int32_t base = MenuBaseMission();
    // Missions 1 and 31 still qualify, 0 and 32 do not; a missing sequencer gives false before it
    // is used.
    return story && story->IsMissionComplete() && base >= 1 && base <= 31 &&
           ImplementationSwitch::Current(GetGlobalSwitchId()) == 0;
}

void InGameMenuState::OnEnter() {
    // The memory-unit hosts may be missing from a build; the menu then starts at the end page.
    for (ServiceId id : kInGameMenuChildren)
        if (ServiceFactory::Entry(int(id)).create) CreateState(id);
    InGameMenuPost("ingamemenu_enter");
    if (HudManager* hud = HudManager::Of(ServiceTable::Get(S::HudManager))) {
        hud->SetVisible(false);
        hud->ShowRadar(false);
    }
    if (auto* audio = ServiceTable::Get<AudioRoot>(S::AudioRoot)) audio->StopAll();
    if (auto* sound = ServiceTable::Get<SoundEngine>(S::SoundEngine)) sound->PauseAll();
    if (auto* music = ServiceTable::Get<MusicStream>(S::MusicStream)) music->Pause();
    // Must come before EnterFirst, which starts the machine; when saving is offered, no next state
    // is named here.
    if (!OffersSaving()) SetNext(S::MissionEndMenuState);
    m_machine.EnterFirst();
}

void InGameMenuState::OnLeave() {
    // Detached first, so that the machine has let go of the children before they are destroyed
    // below.
    m_machine.Detach();
    InGameMenuPost("ingamemenu_leave");
    if (auto* sound = ServiceTable::Get<SoundEngine>(S::SoundEngine)) sound->ResumeAll();
    if (auto* music = ServiceTable::Get<MusicStream>(S::MusicStream)) music->Resume();
    // Reverse order of creation. The index is signed because the loop ends at -1, which an
    // unsigned one could never reach.
    for (int i = int(std::size(kInGameMenuChildren)) - 1; i >= 0; --i) DestroyState(kInGameMenuChildren[i]);
}
