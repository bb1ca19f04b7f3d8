/*
 * Tests the pool that gives each vehicle a drive signals entry reading that vehicle's own dynamics
 * model. Attach sets the vehicle's driveSignals pointer and Detach nulls it and frees the entry.
 * Scripted models let two vehicles give different answers, and a full table shows how capacity and
 * reuse behave.
 */
#include <gtest/gtest.h>

#include "app/VehicleDriveSignals.h"
#include "dynamics/DynamicsModelBase.h"
#include "vehicles/CoreVehicle.h"

namespace {

// A model whose own braking, reversing and stuck answers the test sets.
class ScriptedModel : public DynamicsModelBase {
public:
    bool IsHandbrakeOn() override { return false; }
    bool IsBraking() override { return braking; }
    bool IsReversing() override { return reversing; }
    bool IsStuck() override { return stuck; }
    bool braking = false, reversing = false, stuck = false;
};

// Handling values of 1.0: a vehicle without damage is not wrecked.
const std::vector<float>& Handling() {
    // Static, so the pointer each vehicle keeps to this data stays valid for the whole run.
    static const std::vector<float> values(256, 1.0f);
    return values;
}

class ModelledVehicle : public CoreVehicle {
public:
    ModelledVehicle() {
        dynamics = &scripted;
        model.handling = Handling().data();
    }
    // The scripted member is destroyed before the base destructor runs, so the pointer to it is
    // dropped first.
    ~ModelledVehicle() override { dynamics = nullptr; }
    ScriptedModel scripted;
};

TEST(PooledDriveSignals, AVehicleReadsItsOwnModelUntilItGoes) {
    PooledDriveSignals signals;
    ModelledVehicle a, b;
    ASSERT_TRUE(signals.Attach(&a));
    ASSERT_TRUE(signals.Attach(&b));
    ASSERT_NE(a.driveSignals, nullptr);
    EXPECT_NE(a.driveSignals, b.driveSignals);
    a.scripted.braking = true;
    b.scripted.reversing = true;
    EXPECT_TRUE(a.driveSignals->IsBraking());
    EXPECT_FALSE(a.driveSignals->IsReversing());
    EXPECT_FALSE(b.driveSignals->IsBraking());
    EXPECT_TRUE(b.driveSignals->IsReversing());
    EXPECT_FALSE(a.IsStopped());
    // IsStopped gets the stuck answer through the attached signals: it turns true here for a
    // alone, and false again after Detach although stuck is still set.
    a.scripted.stuck = true;
    EXPECT_TRUE(a.IsStopped());
    EXPECT_FALSE(b.IsStopped());
    signals.Detach(&a);
    EXPECT_EQ(a.driveSignals, nullptr);
    EXPECT_FALSE(a.IsStopped());
    EXPECT_EQ(signals.InUse(), 1);
}

TEST(PooledDriveSignals, TheTableHoldsOneEntryPerVehicleOfTheManager) {
    PooledDriveSignals signals;
    std::vector<std::unique_ptr<ModelledVehicle>> vehicles;
    // The <= makes one vehicle more than the table holds; that last one is refused until vehicle 5
    // is detached, then takes the freed place, leaving the count at kCapacity.
    for (int i = 0; i <= PooledDriveSignals::kCapacity; ++i) vehicles.push_back(std::make_unique<ModelledVehicle>());
    for (int i = 0; i < PooledDriveSignals::kCapacity; ++i) EXPECT_TRUE(signals.Attach(vehicles[i].get()));
    EXPECT_FALSE(signals.Attach(vehicles.back().get()));
    EXPECT_EQ(vehicles.back()->driveSignals, nullptr);
    signals.Detach(vehicles[5].get());
    EXPECT_TRUE(signals.Attach(vehicles.back().get()));
    EXPECT_EQ(signals.InUse(), PooledDriveSignals::kCapacity);
}

}  // namespace
