/*
 * Couples a tractor to a trailer and follows what that does to the entity groups of their mission
 * vehicles. The trailer reports its new tractor to its listener, and that entity looks the tractor
 * up in the candidate list and joins the group of the entity found there as its last member.
 * Uncoupling takes the same path back and leaves the tractor's entity alone in the group.
 */
#include <gtest/gtest.h>

#include <memory>

#include "session/MissionVehicle.h"
#include "session/VehicleCandidates.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/TractorUnit.h"
#include "vehicles/kit/VariantKit.h"

namespace {

// A real tractor and trailer: the trailer's coupling listener is its mission vehicle, so the
// trailer entity follows whatever tractor couples it and splits off when it is let go.
TEST(MissionVehicleCoupling, TheTrailerEntityFollowsItsTractorsEntity) {
    KitVariantScene scene;
    KitVariantModel tractorModel = KitVariantModels::Tractor();
    KitVariantModel trailerModel = KitVariantModels::SemiTrailer(20);
    auto tractor = std::make_unique<TractorUnit>();
    auto trailer = std::make_unique<SemiTrailer>();
    scene.Place(*tractor, tractorModel, Vec4(0, 1, 0, 1));
    scene.Place(*trailer, trailerModel, Vec4(0, 1, -7, 1));
    auto* candidates = CreateService<VehicleCandidateList>(ServiceId::VehicleCandidateList);

    MissionVehicle tractorEntity, trailerEntity;
    tractorEntity.Start();
    trailerEntity.Start();
    // Must come before Couple: the list maps the vehicle pointer to its entity, and a vehicle that
    // is not listed changes no group.
    candidates->Add(tractor.get(), nullptr, &tractorEntity);
    trailer->SetCouplingListener(static_cast<CouplingListener*>(&trailerEntity));

    tractor->Couple(trailer.get());
    ASSERT_TRUE(trailer->IsCoupled());
    EntityGroup* group = tractorEntity.GetGroupLink()->Group();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(trailerEntity.GetGroupLink()->Group(), group);
    EXPECT_EQ(group->Count(), 2);
    EXPECT_EQ(group->Last()->member, static_cast<GroupMember*>(&trailerEntity));
    EXPECT_EQ(trailerEntity.Leader(), &tractorEntity);

    tractor->Uncouple();
    EXPECT_FALSE(trailer->IsCoupled());
    EXPECT_NE(trailerEntity.GetGroupLink()->Group(), group);
    EXPECT_EQ(group->Count(), 1);
    EXPECT_EQ(trailerEntity.Leader(), nullptr);

    // The listener points at a local entity, so the trailer lets go of it before that entity stops
    // and goes out of scope.
    trailer->ClearCouplingListener();
    trailerEntity.Stop();
    tractorEntity.Stop();
    ServiceTable::Destroy(ServiceId::VehicleCandidateList);
    trailer.reset();
    tractor.reset();
}

}  // namespace
