/*
 * Fills the service table with the mission-support services, ticks three of them and takes them
 * out again when the mode dies. Only the candidate list is held by pointer; Update looks the
 * services it ticks up in their slots every time, so one that is absent is skipped. Init must run
 * before Update has something to tick, and the destructor covers the same slots that Init fills.
 */
#include "session/GameMode.h"

#include "session/ContactListenerSet.h"
#include "session/DriveTargetFactory.h"
#include "session/MissionDisplayList.h"
#include "session/MissionRandom.h"
#include "session/MissionTimer.h"
#include "session/PeriodicEntityStates.h"
#include "session/VehicleCandidates.h"
#include "session/VehicleStateBlockPool.h"
#include "world/LevelServiceFaces.h"

VELKOR_REGISTER_OBJECT(GameMode, CreateOnHeap<GameMode>);

namespace {
using S = ServiceId;

// Creates the service into its slot and runs its start when it exists.
template <class T, class Start>
void CreateAndStart(ServiceId id, Start start) {
    if (T* service = CreateService<T>(id)) start(*service);
}
}  // namespace

GameMode* GameMode::Init(GameMode** out) {
    // The pointer is kept so that the destructor can compare it with the slot and leave a
    // different list found there alone.
    candidates_ = CreateService<VehicleCandidateList>(S::VehicleCandidateList);
    // These two get no start call, so whatever the factory returns, null included, goes straight
    // into the slot.
    ServiceTable::Set(S::PointFlagSet, ServiceFactory::Create(S::PointFlagSet));
    ServiceTable::Set(S::PadRecordingPlayerList, ServiceFactory::Create(S::PadRecordingPlayerList));
    CreateAndStart<MissionTimer>(S::MissionTimer, [](MissionTimer& s) { s.Init(); });
    CreateAndStart<MissionDisplayList>(S::MissionDisplayList, [](MissionDisplayList& s) { s.Init(); });
    CreateAndStart<ContactListenerSet>(S::ContactListenerSet, [](ContactListenerSet& s) { s.Init(); });
    CreateAndStart<PeriodicEntityStates>(S::PeriodicEntityStates, [](PeriodicEntityStates& s) { s.Init(); });
    CreateAndStart<DriveTargetFactory>(S::DriveTargetFactory, [](DriveTargetFactory& s) { s.Init(); });
    CreateAndStart<VehicleStateBlockPool>(S::VehicleStateBlockPool, [](VehicleStateBlockPool& s) { s.Init(); });
    CreateAndStart<MissionRandom>(S::MissionRandom, [](MissionRandom& s) { s.Init(); });
    if (out != nullptr) *out = this;
    return this;
}

void GameMode::Update() {
    RootObject* pads = ServiceTable::Get(S::PadRecordingPlayerList);
    const PadRecordingPlayersFace* face = LevelFaces<PadRecordingPlayersFace>::Get(S::PadRecordingPlayerList);
    if (pads != nullptr && face != nullptr && face->tickAll != nullptr) face->tickAll(pads);
    if (ContactListenerSet* contacts = ContactListenerSet::Instance()) contacts->Tick();
    if (PeriodicEntityStates* states = PeriodicEntityStates::Instance()) states->Update();
}

GameMode::~GameMode() {
    constexpr ServiceId kOrder[] = {S::MissionRandom,      S::VehicleStateBlockPool, S::DriveTargetFactory,
                                    S::PeriodicEntityStates, S::PointFlagSet,        S::MissionDisplayList,
                                    S::MissionTimer,       S::PadRecordingPlayerList,     S::ContactListenerSet};
    // Not the exact reverse of creation: point flags and contact listeners have swapped places, so
    // the listeners outlive all the others in the array.
    for (ServiceId id : kOrder) ServiceTable::Destroy(id);
    // The candidate list goes last, once nothing above can hand it a vehicle.
    if (ServiceTable::Get(S::VehicleCandidateList) == candidates_) ServiceTable::Destroy(S::VehicleCandidateList);
    candidates_ = nullptr;
}
