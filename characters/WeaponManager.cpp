/*
 * Holds the level's table of weapon types, answers range and damage from it by kind, and builds
 * weapons from it. The constructor records the instance in g_live, and Init must run before any
 * lookup, because it copies the table and the band limits into the instance and makes the memory
 * pool. Other code gets in through faces registered during static initialisation, which answer 0.0
 * unless they are handed the live manager. FindType is the shared step behind creation, range and
 * damage.
 */
#include "characters/WeaponManager.h"

#include "characters/Weapon.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "session/ImpactFaces.h"
#include "session/WorldRoot.h"
#include "world/LevelServiceFaces.h"

namespace {

constexpr float kThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;
constexpr float kFourFifteenths = 4.0f / 15.0f;

WeaponManager* g_live = nullptr;

// The manager behind a face call: only the live manager answers (a stand-in in the slot does not).
WeaponManager* WeaponManagerOf(RootObject* service) {
    // Comparing addresses comes first, so an object of another type in the slot is never treated
    // as a WeaponManager. A null service also ends as null.
    return g_live != nullptr && service == static_cast<RootObject*>(g_live) ? g_live : nullptr;
}

const RootServiceFace kWeaponManagerRootFace = {
    [](RootObject* service) {
        if (WeaponManager* manager = WeaponManagerOf(service)) manager->Init();
    },
    nullptr,
    nullptr,
};

// The shot record and the last flag are ignored: damage through this face depends on kind and
// distance alone.
const WeaponDataFace kDataFace = {
    [](RootObject* service, int32_t kind) {
        WeaponManager* manager = WeaponManagerOf(service);
        return manager != nullptr ? manager->GetRange(kind) : 0.0f;
    },
    [](RootObject* service, int32_t kind, float distance, const ShotRecord*, bool) {
        WeaponManager* manager = WeaponManagerOf(service);
        return manager != nullptr ? manager->GetDamage(kind, distance) : 0.0f;
    },
};

[[maybe_unused]] const bool kWeaponManagerFacesRegistered =
    (LevelFaces<RootServiceFace>::Set(ServiceId::WeaponManager, &kWeaponManagerRootFace),
     LevelFaces<WeaponDataFace>::Set(ServiceId::WeaponManager, &kDataFace), true);

}  // namespace

VELKOR_REGISTER_SERVICE(WeaponManager, CreateOnHeap<WeaponManager>);

// The last five numbers are damage by distance band. Kind 9 does 0.1 below 10 units, 0.6 from 10,
// 0.3 from 50 and nothing from 100 on.
const WeaponType WeaponManager::kTypes[kTypeCount] = {
    {0, 17, 200, 3, 0, 60.0f, 0.1f, 0, {kThird, kThird, kThird, kThird, kThird}},
    {1, 10, 200, 3, 1, 70.0f, 0.1f, 0, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {2, 10, 200, 3, 2, 50.0f, 0.1f, 0, {kThird, kThird, kThird, kThird, kThird}},
    {3, 30, 800, 6, 3, 90.0f, 0.05f, 1, {kThird, kThird, kThird, kThird, kThird}},
    {4, 8, 60, 5, 4, 20.0f, 0.4f, 0, {kTwoThirds, kThird, kThird, kThird, kThird}},
    {5, 32, 600, 3, 5, 80.0f, 0.1f, 1, {kThird, kThird, kThird, kThird, kThird}},
    {6, 60, 1100, 3, 6, 30.0f, 0.05f, 1,
     {kFourFifteenths, kFourFifteenths, kFourFifteenths, kFourFifteenths, kFourFifteenths}},
    {7, 60, 550, 6, 7, 130.0f, 0.1f, 1, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {8, 1, 30, 8, 8, 1234.5f, 0.5f, 0, {kThird, kThird, kThird, kThird, kThird}},
    {9, 0, 0, 5, 9, 1234.5f, 0.0f, 0, {0.1f, 0.6f, 0.3f, 0.0f, 0.0f}},
    {12, 1, 1, 7, 10, 100.0f, 0.0f, 0, {0.1f, 0.1f, 0.0f, 0.0f, 0.0f}},
};

WeaponManager::WeaponManager() { g_live = this; }

WeaponManager::~WeaponManager() {
    if (poolMade_) MemoryPools::ReleasePool(Weapon::kPool);
    poolMade_ = false;
    // If a newer manager was constructed before this one goes, g_live already points to it and
    // must stay.
    if (g_live == this) g_live = nullptr;
}

WeaponManager* WeaponManager::Live() {
    RootObject* slot = ServiceTable::Get(ServiceId::WeaponManager);
    return g_live != nullptr && slot == static_cast<RootObject*>(g_live) ? g_live : nullptr;
}

void WeaponManager::Init() {
    for (int i = 0; i < kTypeCount; ++i) types_[i] = kTypes[i];
    for (int i = 0; i < kBandCount; ++i) bandLimits_[i] = kBandLimits[i];
    typeCount_ = kTypeCount;
    // A repeated Init rewrites the tables but keeps the pool. After a failed creation poolMade_
    // stays false, so a later Init tries again and the destructor releases nothing.
    if (poolMade_) return;
    poolMade_ = MemoryPools::CreatePool(Weapon::kPool, kPoolBlocks) == 0;
    if (!poolMade_) platform::DebugPrintf("WeaponManager::Init: weapon pool %d not made\n", Weapon::kPool);
}

const WeaponType* WeaponManager::FindType(int32_t kind) const {
    for (int i = 0; i < typeCount_; ++i)
        if (types_[i].kind == kind) return &types_[i];
    return nullptr;
}

Weapon* WeaponManager::CreateWeapon(int32_t kind) {
    const WeaponType* type = FindType(kind);
    if (type == nullptr) {
        platform::DebugPrintf("WeaponManager::CreateWeapon: no weapon type of kind %d\n", int(kind));
        return nullptr;
    }
    auto* weapon = static_cast<Weapon*>(ObjectFactory::Create(ObjectId::Weapon));
    if (weapon == nullptr) {
        platform::DebugPrintf("WeaponManager::CreateWeapon: no weapon of kind %d made (all %u in use?)\n", int(kind),
                              unsigned(kPoolBlocks));
        return nullptr;
    }
    // Range and damage are not handed to the weapon; they are looked up by its kind when needed.
    weapon->Init(type->kind, type->clipSize, type->maxAmmo, type->carryClass, type->order, type->fireIntervalSeconds,
                 type->flag);
    return weapon;
}

float WeaponManager::GetRange(int32_t kind) const {
    const WeaponType* type = FindType(kind);
    return type != nullptr ? type->range : 0.0f;
}

float WeaponManager::GetDamage(int32_t kind, float distance) const {
    const WeaponType* type = FindType(kind);
    if (type == nullptr) return 0.0f;
    // The limits ascend and the test is strict, so a distance equal to a limit falls in the next
    // band. Kind 4 does two thirds at 9.9, but at 10.0 the test 10 > 10 fails and band 1 gives one
    // third.
    for (int band = 0; band < kBandCount; ++band)
        if (bandLimits_[band] > distance) return type->damage[band];
    return 0.0f;
}
