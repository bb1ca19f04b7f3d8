#include "dynamics/BikeDynamics.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "dynamics/kit/BikeKit.h"
#include "physics/PhysBody.h"

TEST(BikeDynamics, CreationIsParked) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, 1, 0, 0));
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(bike->riderState, 7);
    EXPECT_EQ(bike->riderMode, 2);
    EXPECT_EQ(bike->restLean, 0.05235988f);
    EXPECT_TRUE(bike->IsStationary());
    EXPECT_EQ(PhysBody::GetCollisionGroup(bike->GetPhysBody()), 1);
    const float* hp = bike->Hp();
    for (int i : {0,1,2,3,5,25,40,41,42,43,67,68,69,70,71,72,73,78,81,82,86,95,96,97,98,99,100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,120,121,122,123,124,125,126,127,128,129,130,131,132,135,136,137,140,141})
        std::printf("HP[%d]=%g ", i, hp[i]);
    std::printf("\nforks %d %d %d att %d\n", bike->forkNode, bike->swingArmNode, bike->barsNode, bike->attachmentCount);
}
