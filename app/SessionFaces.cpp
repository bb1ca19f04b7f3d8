/*
 * Wraps the audio root and the character voices in tables of plain functions that cast the service
 * object back to its concrete class, so a caller needs only a RootObject pointer. Pair contacts
 * take a direct path to whichever listener set exists at that moment.
 */
#include "app/SessionFaces.h"

#include "audio/AudioRoot.h"
#include "audio/CharacterVoiceManager.h"
#include "render/RenderView.h"
#include "session/ContactListenerSet.h"
#include "session/WorldRoot.h"
#include "world/LevelServiceFaces.h"

namespace {
using S = ServiceId;

const AudioRootFace kAudioRoot = {
    [](RootObject* audio) { static_cast<AudioRoot*>(audio)->Update(); },
    [](RootObject* audio, const Mat44& matrix, const Vec4& velocity) {
        static_cast<AudioRoot*>(audio)->SetListener(matrix, velocity);
    },
};

const VoiceBanksFace kVoices = {
    [](RootObject* voices) { static_cast<CharacterVoiceManager*>(voices)->AcquireLevelBanks(); },
};

}  // namespace

void ContactListenerPort::OnPairContact(PhysBody* a, PhysBody* b, const Vec4& impact, int32_t reserved) {
    if (ContactListenerSet* set = ContactListenerSet::Instance()) set->Notify(a, b, &impact, reserved);
}

void SessionFaces::Install() {
    LevelFaces<AudioRootFace>::Set(S::AudioRoot, &kAudioRoot);
    LevelFaces<VoiceBanksFace>::Set(S::LevelSoundManager143, &kVoices);
}

void SessionFaces::Uninstall() {
    // Clearing only on a match leaves a table that someone else has set since Install in place.
    if (LevelFaces<AudioRootFace>::Get(S::AudioRoot) == &kAudioRoot) LevelFaces<AudioRootFace>::Set(S::AudioRoot, nullptr);
    if (LevelFaces<VoiceBanksFace>::Get(S::LevelSoundManager143) == &kVoices)
        LevelFaces<VoiceBanksFace>::Set(S::LevelSoundManager143, nullptr);
}
