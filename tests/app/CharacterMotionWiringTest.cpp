// The characters' motion ports as the start-up connects them: the landing sound on the voices'
// slot; the stand report waits for a pursuit system and stays unconnected.
#include <gtest/gtest.h>

#include "characters/CharacterMotionPorts.h"
#include "world/LevelServiceFaces.h"

TEST(CharacterMotionWiring, TheLandingSoundIsConnectedTheStandReportIsNot) {
    const LandingSoundFace* landing = LevelFaces<LandingSoundFace>::Get(ServiceId::LevelSoundManager143);
    ASSERT_NE(landing, nullptr);
    EXPECT_NE(landing->playLanding, nullptr);
    EXPECT_EQ(LevelFaces<StoodOnFace>::Get(ServiceId::PursuitSystem), nullptr);
    // Without the services both ports do nothing.
    charports::PlayLanding(Vec4(1, 2, 3, 1));
    int vehicle = 0;
    charports::ReportStoodOn(reinterpret_cast<VehicleEntityBase*>(&vehicle), nullptr);
}
