// The characters' motion port as the start-up leaves it: the stand report waits for a pursuit
// system and stays unconnected.
#include <gtest/gtest.h>

#include "characters/CharacterMotionPorts.h"
#include "world/LevelServiceFaces.h"

TEST(CharacterMotionWiring, TheStandReportIsNotConnected) {
    EXPECT_EQ(LevelFaces<StoodOnFace>::Get(ServiceId::PursuitSystem), nullptr);
    // Without the service the port does nothing.
    int vehicle = 0;
    charports::ReportStoodOn(reinterpret_cast<VehicleEntityBase*>(&vehicle), nullptr);
}
