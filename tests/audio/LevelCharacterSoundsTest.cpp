/*
 * Checks the answers the audio code gets about characters once the level's sources are installed,
 * including the fallbacks when a service is absent or of the wrong type. It also checks that a
 * character keeps one sound counterpart until that is forgotten.
 */
#include <gtest/gtest.h>

#include "audio/CharacterVoiceManager.h"
#include "audio/LevelCharacterSounds.h"
#include "characters/Character.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {

// A service in the model set's slot that is not a model set.
class NotAModelSet : public RootObject {};

TEST(LevelCharacterSources, AudioAnswersTheCharacterSoundsItself) {
    InstallLevelCharacterSources();
    CharacterSoundSources* sources = CharacterVoiceManager::Sources();
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(sources->ClassifyModel(0x0A000000u), 0x101a1u) << "unlisted";
    EXPECT_EQ(sources->ClassifyModel(0x076eb88cu), 0x181a2u);
    CharacterVoiceManager voices;
    EXPECT_EQ(voices.VoiceIdOf(0x0A000000u, false), CharacterVoiceManager::kGenericVoice) << "bit 2 clear: 254";

    EXPECT_EQ(sources->CharacterModelCount(), 0) << "no model set";
    NotAModelSet other;
    ServiceTable::Set(ServiceId::CharacterModelSet, &other);
    EXPECT_EQ(sources->CharacterModelCount(), 0) << "something else in the slot is no model set";
    // The slot holds the address of a local object, so it must be cleared before the test returns.
    ServiceTable::Clear(ServiceId::CharacterModelSet);
    EXPECT_EQ(sources->PlayerVehicle(), nullptr) << "no session";
    EXPECT_FALSE(sources->VehicleEventsHeld());
}

TEST(LevelCharacterSources, EachCharacterIsOneSoundCharacter) {
    auto* c = static_cast<Character*>(ObjectFactory::Create(ObjectId::Character));
    ASSERT_NE(c, nullptr);
    c->SetPosition(Vec4(3.0f, 1.0f, 2.0f, 1.0f));
    SoundCharacter* sound = SoundCharacterOf(c);
    ASSERT_NE(sound, nullptr);
    // Asking again must give the same object, not a second one for the same character.
    EXPECT_EQ(SoundCharacterOf(c), sound);
    EXPECT_EQ(sound->GetPosition().x, 3.0f);
    EXPECT_EQ(sound->GetVelocity().z, 0.0f);
    EXPECT_EQ(SoundCharacterOf(nullptr), nullptr);
    // The counterpart is dropped while the character still exists; only then does the character go
    // back to its pool.
    ForgetSoundCharacter(c);
    DestroyPooled(static_cast<RootObject*>(c));
}

}  // namespace
