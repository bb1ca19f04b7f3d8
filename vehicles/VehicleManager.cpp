/*
 * Keeps the list of live vehicles, takes them through creation, ticking, drawing and removal, and
 * lends out a limited supply of deform rings, deform blocks and articulations. Creation gets a
 * body from the port, makes and records a vehicle with its dynamics model, then initialises the
 * dynamics before the vehicle's set-up; a failure on the way discards the pair. Records stay
 * packed from index 0, and record i is drawn with lighting record i. LevelInit fills the deform
 * stores and makes the random generator. When a supply runs dry, recorded vehicles are asked to
 * give something back.
 */
#include "vehicles/VehicleManager.h"

#include <cmath>
#include <new>

#include "core/Factory.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleModelCodes.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

// One override of the built-in model-code table. The array below is file-wide, so registrations
// are shared by all managers and outlive each of them.
struct VariantCode {
    int32_t modelCode;
    int32_t typeId;
};
VariantCode g_variantCodes[VehicleManager::kMaxVariantCodes];
int32_t g_variantCodeCount = 0;

// Rotation by the heading about a unit axis.
Quat HeadingAbout(const Vec4& axis, float heading) {
    // A quaternion holds half the angle: a heading of pi about +y gives about (0, 1, 0, 0). The
    // axis must have length 1, or the result is not a unit rotation.
    const float s = SinApprox(heading * 0.5f);
    return Quat(axis.x * s, axis.y * s, axis.z * s, CosApprox(heading * 0.5f));
}

Vec4 UnitOr(const Vec4& v, const Vec4& fallback) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated comparison so that a NaN length takes the fallback too, as does a zero
    // vector, which would otherwise divide by zero.
    if (!(len > 1e-6f)) return fallback;
    return Vec4(v.x / len, v.y / len, v.z / len, 0.0f);
}

// Packed from index 0 in order of registration, which is also the order in which listeners are
// told.
VehicleRemovalListener* g_removalListeners[kMaxRemovalListeners] = {};
int32_t g_removalListenerCount = 0;

// Every listener hears it; a copy, so that a listener may leave while it hears.
void TellVehicleRemoving(VehicleEntityBase* vehicle) {
    if (!vehicle) return;
    VehicleRemovalListener* copy[kMaxRemovalListeners];
    // The count is fixed with the copy: a listener added during the round first hears the next
    // removal, and one that leaves during it may still be called, so it must stay alive until the
    // round ends.
    const int32_t count = g_removalListenerCount;
    for (int32_t i = 0; i < count; ++i) copy[i] = g_removalListeners[i];
    for (int32_t i = 0; i < count; ++i) copy[i]->OnVehicleRemoving(vehicle);
}

}  // namespace

// Adding a listener again succeeds without a second entry, so a single removal undoes any number
// of adds. Null or a full table gives false.
bool AddVehicleRemovalListener(VehicleRemovalListener* listener) {
    if (!listener) return false;
    for (int32_t i = 0; i < g_removalListenerCount; ++i)
        if (g_removalListeners[i] == listener) return true;
    if (g_removalListenerCount >= kMaxRemovalListeners) {
        platform::DebugOutput("VehicleManager: removal listeners full; refused\n");
        return false;
    }
    g_removalListeners[g_removalListenerCount++] = listener;
    return true;
}

void RemoveVehicleRemovalListener(VehicleRemovalListener* listener) {
    for (int32_t i = 0; i < g_removalListenerCount; ++i) {
        if (g_removalListeners[i] != listener) continue;
        // Moving the later entries down keeps the order of registration and leaves no gap for the
        // copy loop to meet.
        for (int32_t j = i + 1; j < g_removalListenerCount; ++j) g_removalListeners[j - 1] = g_removalListeners[j];
        g_removalListeners[--g_removalListenerCount] = nullptr;
        return;
    }
}

int32_t VehicleRemovalListenerCount() { return g_removalListenerCount; }

VehicleManager::~VehicleManager() {
    ReleaseRecentModels();
    // Pairs are destroyed in record order; each owner still sees the records before it gone.
    const int32_t count = vehicleCount_;
    // Vehicles go before the deform stores are freed, because a ring or block handed back
    // afterwards would already be deleted. Borrowed vehicles are only announced; their owners
    // destroy them.
    for (int32_t i = 0; i < count; ++i) {
        if (records_[i].borrowed)
            TellVehicleRemoving(records_[i].vehicle);
        else
            DestroyPair(records_[i]);
        records_[i] = Record{};
    }
    vehicleCount_ = 0;
    ReleaseDeformStores();
    // Comes after the loop because DestroyPair still calls the port for each sound slot.
    port_->ClearVehicleManager();
    DestroyHelper();
    DestroyPooled(random_);
    random_ = nullptr;
}

// Adds or replaces the override for a model code; a typeId of 0 takes the override away, which
// brings the built-in table back for that code.
bool VehicleManager::RegisterVariantType(int32_t modelCode, int32_t typeId) {
    for (int32_t i = 0; i < g_variantCodeCount; ++i) {
        if (g_variantCodes[i].modelCode != modelCode) continue;
        if (typeId != 0) {
            g_variantCodes[i].typeId = typeId;
            return true;
        }
        // The last entry fills the hole. The order of entries does not matter, since a code
        // appears at most once.
        g_variantCodes[i] = g_variantCodes[--g_variantCodeCount];
        return true;
    }
    // Removing a code that was not registered counts as success.
    if (typeId == 0) return true;
    if (g_variantCodeCount >= kMaxVariantCodes) {
        platform::DebugPrintf("VehicleManager: no room for variant code %d\n", modelCode);
        return false;
    }
    g_variantCodes[g_variantCodeCount++] = VariantCode{modelCode, typeId};
    return true;
}

// Registered overrides are searched first, so they win over the built-in table for the same code.
int32_t VehicleManager::VehicleTypeFor(VehicleBody* body) {
    const int32_t code = body->ModelCode();
    for (int32_t i = 0; i < g_variantCodeCount; ++i) {
        if (g_variantCodes[i].modelCode == code) return g_variantCodes[i].typeId;
    }
    // The model-code table names the variant classes (tractor units, trailers, deck and lift
    // trucks) and otherwise 281 for records newer than version 4, else 280.
    return ModelCodeToVehicleClass(code, body->Version());
}

VehicleEntityBase* VehicleCreationHook::CreateVehicle(int32_t typeId) {
    // Every type placed in the vehicle pools derives from VehicleEntityBase.
    return static_cast<VehicleEntityBase*>(SimObjectPool::Create(typeId));
}

// The cast is unchecked: dynamicsType must name a pooled type that derives from DynamicsModel.
DynamicsModel* VehicleCreationHook::CreateDynamics(int32_t dynamicsType) {
    return static_cast<DynamicsModel*>(SimObjectPool::Create(dynamicsType));
}

void VehicleCreationHook::DestroyVehicle(VehicleEntityBase* vehicle) { DestroySimObject(vehicle); }

void VehicleCreationHook::DestroyDynamics(DynamicsModel* model) { DestroySimObject(model); }

// ---- Creation ----

VehicleManager::Pair VehicleManager::MakePair(int32_t* model) {
    // The pair can come back partly filled: the body alone, or the body with just one of the two
    // objects. Callers must test all three members and discard whatever was made. The model
    // argument is replaced by the body's own code, which later messages print.
    Pair pair{nullptr, nullptr, nullptr};
    pair.body = port_->GetBody(*model);
    if (!pair.body) return pair;
    *model = pair.body->ModelCode();
    // Any answer but 2 stops here, before anything has been created that would need undoing.
    if (port_->ReserveBody() != 2) return pair;
    if (!hook_) {
        platform::DebugOutput("VehicleManager: no creation hook, no vehicle\n");
        return pair;
    }
    // Checked before the objects are made, so the append below cannot run past the table.
    if (vehicleCount_ >= kMaxVehicles) {
        platform::DebugPrintf("VehicleManager: %d records in use, no vehicle\n", vehicleCount_);
        return pair;
    }
    pair.vehicle = hook_->CreateVehicle(VehicleTypeFor(pair.body));
    pair.dynamics = hook_->CreateDynamics(pair.body->DynamicsType());
    // The pair is recorded before its set-up, so each later failure has to go through DiscardPair
    // to take the record out again.
    if (pair.vehicle && pair.dynamics) records_[vehicleCount_++] = Record{pair.vehicle, pair.dynamics, nullptr, -1, 0};
    return pair;
}

// Undoes a pair that never finished creation. Unlike DestroyPair it tells no listeners and
// detaches no controller, because the controller is set only as the last step of creation. The
// hook is non-null whenever there is something to destroy, since MakePair creates through it
// alone.
void VehicleManager::DiscardPair(const Pair& pair) {
    const int32_t index = RecordIndex(pair.vehicle);
    if (pair.vehicle && index >= 0) RemoveRecordAt(index);
    if (pair.dynamics) hook_->DestroyDynamics(pair.dynamics);
    if (pair.vehicle) hook_->DestroyVehicle(pair.vehicle);
}

VehicleEntityBase* VehicleManager::CreateVehicle(const void* configuration, int32_t model) {
    return CreatePairFrom(configuration, nullptr, model);
}

// Passing the size turns on the ConfigurationFits check and the sized variants of both set-up
// calls; CreateVehicle skips them by passing null.
VehicleEntityBase* VehicleManager::CreateVehicleSized(const void* configuration, uint32_t size, int32_t model) {
    return CreatePairFrom(configuration, &size, model);
}

// Shared path of both configuration-based creators. The order matters: the fit check comes before
// anything reads the configuration, the dynamics are initialised before the vehicle is set up on
// them, and the controller link comes last.
VehicleEntityBase* VehicleManager::CreatePairFrom(const void* configuration, const uint32_t* size, int32_t model) {
    const Pair pair = MakePair(&model);
    if (!pair.vehicle || !pair.dynamics || !pair.body) {
        if (pair.vehicle || pair.dynamics) DiscardPair(pair);
        return nullptr;
    }
    // The vehicle takes a signed size, so larger values are capped: 0x80000000 would turn negative
    // and becomes 0x7fffffff instead. Without a size the 0 is not used.
    const int32_t extent = size && *size > 0x7fffffffu ? 0x7fffffff : size ? static_cast<int32_t>(*size) : 0;
    if (size && !pair.vehicle->ConfigurationFits(configuration, extent)) {
        platform::DebugPrintf("VehicleManager: configuration of model %d not whole, no vehicle\n", model);
        DiscardPair(pair);
        return nullptr;
    }
    // A model left without its physics body would be driven later; the pair goes instead.
    const bool initialised = size ? hook_->InitDynamicsSized(pair.dynamics, configuration, *size, pair.body)
                                  : hook_->InitDynamics(pair.dynamics, configuration, pair.body);
    if (!initialised) {
        platform::DebugPrintf("VehicleManager: dynamics of model %d not initialised\n", model);
        DiscardPair(pair);
        return nullptr;
    }
    if (size) {
        pair.vehicle->SetupSized(configuration, extent, pair.dynamics, pair.body);
    } else {
        pair.vehicle->Setup(configuration, pair.dynamics, pair.body);
    }
    // Linked only when the vehicle is fully set up, so the failure paths above have no controller
    // to detach.
    pair.dynamics->SetController(pair.vehicle);
    return pair.vehicle;
}

// Builds a vehicle from its body alone and settles its position in stages: the ground query first,
// the downward probe if that gave nothing, then a lift to the water surface for boats. If no stage
// applies, the requested position and plain heading are used.
VehicleEntityBase* VehicleManager::CreateVehicleAt(int32_t model, const Vec4& position, float heading,
                                                   uint8_t placeOnGround, uint8_t probeDown) {
    const Vec4 up(0.0f, 1.0f, 0.0f, 0.0f);
    const Quat headingOnly = HeadingAbout(up, heading);
    Quat orientation = headingOnly;
    const Pair pair = MakePair(&model);
    if (!pair.vehicle || !pair.dynamics || !pair.body) {
        if (pair.vehicle || pair.dynamics) DiscardPair(pair);
        return nullptr;
    }
    Vec4 at = position;
    at.w = 1.0f;
    bool water = false;
    float waterHeight = 0.0f;
    if (pair.body->DynamicsType() == kBoatDynamics) {
        Vec4 probe = at;
        // The wave height comes back in probe.y, which is why a copy is passed. Water farther than
        // kSnapReach above or below the requested height is ignored.
        if (port_->WaveHeightAt(&probe) && std::fabs(at.y - probe.y) <= kSnapReach) {
            water = true;
            waterHeight = probe.y;
        }
    }
    const float ride = pair.body->RideHeight();
    bool needProbe = true;
    if (placeOnGround) {
        float ground = 0.0f;
        Vec4 normal;
        if (port_->QueryGround(at, &ground, &normal) && std::fabs(at.y - ground) <= kSnapReach) {
            const Vec4 n = UnitOr(normal, up);
            // The ride height is laid along the surface normal, not straight up. Ground at 10 with
            // a ride of 0.5 gives y = 10.5 on the level, but a normal of (0.6, 0.8, 0) moves x by
            // 0.3 and gives y = 10.4.
            at = Vec4(at.x + n.x * ride, ground + n.y * ride, at.z + n.z * ride, 1.0f);
            orientation = HeadingAbout(n, heading);
            needProbe = false;
        }
    }
    // Runs only if the ground query was not wanted, failed or found ground out of reach.
    if (probeDown && needProbe) {
        const Vec4 origin(at.x, at.y + kProbeRise, at.z, 1.0f);
        float distance = 0.0f;
        Vec4 normal;
        if (port_->ProbeDown(origin, kProbeLength, kProbeMask, &distance, &normal)) {
            const Vec4 n = UnitOr(normal, up);
            // The distance is measured from the raised origin, so the rise is added back first:
            // from at.y = 10, a distance of kProbeRise + 2 means a hit at 8.
            const float y = at.y + kProbeRise - distance;
            at = Vec4(at.x + n.x * ride, y + n.y * ride, at.z + n.z * ride, 1.0f);
            orientation = HeadingAbout(n, heading);
        }
    }
    // Compared after the ground stages, so a boat over a bed below the surface is lifted to the
    // surface and loses any turn about the bed's normal. One resting on ground above the water
    // stays there.
    if (water && at.y < waterHeight) {
        at.y = waterHeight;
        orientation = headingOnly;
    }
    if (!hook_->InitDynamicsAt(pair.dynamics, at, orientation, pair.body)) {
        platform::DebugPrintf("VehicleManager: dynamics of model %d not placed\n", model);
        DiscardPair(pair);
        return nullptr;
    }
    pair.vehicle->SetupFromBody(pair.dynamics, pair.body);
    pair.dynamics->SetController(pair.vehicle);
    return pair.vehicle;
}

// ---- Records ----

int32_t VehicleManager::RecordIndex(const VehicleEntityBase* vehicle) const {
    // Null is refused up front so that it cannot match a cleared record.
    if (!vehicle) return -1;
    for (int32_t i = 0; i < vehicleCount_; ++i) {
        if (records_[i].vehicle == vehicle) return i;
    }
    return -1;
}

// Closes the gap and keeps the order of the rest. Later records move down by one, so an index kept
// from before the call no longer names the same vehicle.
void VehicleManager::RemoveRecordAt(int32_t index) {
    for (int32_t j = index + 1; j < vehicleCount_; ++j) records_[j - 1] = records_[j];
    records_[--vehicleCount_] = Record{};
}

// Takes an owned pair apart while the vehicle is still whole: listeners and the slot owner hear
// first, then the sound slot is released. The dynamics model lets go of its controller, which is
// this vehicle, before the vehicle is destroyed.
void VehicleManager::DestroyPair(const Record& record) {
    TellVehicleRemoving(record.vehicle);
    if (record.owner) record.owner->OnVehicleRemoved(record.ownerValue, record.ownerValue);
    port_->ReleaseSoundSlot(record.vehicle);
    if (record.dynamics) record.dynamics->DetachController();
    if (hook_) {
        hook_->DestroyVehicle(record.vehicle);
        if (record.dynamics) hook_->DestroyDynamics(record.dynamics);
    } else {
        // Without a hook both objects go straight back to the pools the default hook draws from.
        DestroySimObject(record.vehicle);
        DestroySimObject(record.dynamics);
    }
}

// Destroys an owned vehicle with its dynamics, or only announces a borrowed one, and clears the
// caller's pointer. A vehicle without a record is left alone, pointer included.
void VehicleManager::RemoveVehicle(VehicleEntityBase** vehicle) {
    if (!vehicle || !*vehicle) return;
    const int32_t index = RecordIndex(*vehicle);
    if (index < 0) {
        // Not ours: nothing to destroy, no other record touched.
        platform::DebugOutput("VehicleManager: removing a vehicle without a record\n");
        return;
    }
    // Copied because removing the record shifts the next one into its place. The record is gone
    // before anyone is told, so a listener that searches the manager no longer finds the vehicle.
    const Record record = records_[index];
    RemoveRecordAt(index);
    *vehicle = nullptr;
    if (record.borrowed)
        TellVehicleRemoving(record.vehicle);
    else
        DestroyPair(record);
}

// Records a vehicle owned elsewhere: it is ticked and drawn with the rest but not destroyed here.
// Existing records are not searched, so each vehicle should be added once or it will be ticked
// twice.
bool VehicleManager::AddVehicle(VehicleEntityBase* vehicle) {
    if (!vehicle || vehicleCount_ >= kMaxVehicles) return false;
    records_[vehicleCount_++] = Record{vehicle, nullptr, nullptr, -1, 1};
    return true;
}

// Takes the vehicle off the list and tells the listeners, but destroys nothing and does not call
// the slot owner.
void VehicleManager::RemoveVehicle(VehicleEntityBase* vehicle) {
    const int32_t index = RecordIndex(vehicle);
    if (index < 0) return;
    RemoveRecordAt(index);
    TellVehicleRemoving(vehicle);
}

// The first owner keeps the slot: a second claim gets false until ResetSlots or until the record
// goes.
bool VehicleManager::SetSlotOwner(VehicleEntityBase* vehicle, VehicleSlotOwner* owner, int32_t value) {
    for (int32_t i = 0; i < vehicleCount_; ++i) {
        if (records_[i].vehicle != vehicle || records_[i].owner) continue;
        records_[i].owner = owner;
        records_[i].ownerValue = value;
        return true;
    }
    return false;
}

// Owners are dropped without a call to OnVehicleRemoved, so they must not wait for one.
void VehicleManager::ResetSlots() {
    for (int32_t i = 0; i < vehicleCount_; ++i) {
        records_[i].owner = nullptr;
        records_[i].ownerValue = -1;
    }
}

float VehicleManager::RandomFloat() {
    // There is no generator until LevelInit has made one.
    if (!random_) return 0.0f;
    return random_->NextFloat();
}

// Fills out with the nearest vehicles, closest first, and returns how many. Distance is measured
// in the horizontal plane only, so height plays no part, and a radius of 0 means no limit. The
// answer is cut at kNearbyCapacity even if the caller has more room.
int32_t VehicleManager::FindNearby(const Vec4& point, VehicleEntityBase** out, int32_t capacity, float radius) {
    if (capacity > kNearbyCapacity) capacity = kNearbyCapacity;
    if (capacity <= 0 || !out) return 0;
    VehicleEntityBase* found[kNearbyCapacity];
    float distances[kNearbyCapacity];
    int32_t count = 0;
    const float r2 = radius * radius;
    for (int32_t i = 0; i < vehicleCount_; ++i) {
        VehicleEntityBase* vehicle = records_[i].vehicle;
        if (!vehicle) continue;
        Vec4 p;
        vehicle->GetPosition(&p);
        const float dx = p.x - point.x;
        const float dz = p.z - point.z;
        const float d2 = dx * dx + dz * dz;
        // A vehicle exactly at the radius is left out.
        if (radius != 0.0f && !(d2 < r2)) continue;
        int32_t at = count;
        while (at > 0 && distances[at - 1] > d2) --at;  // after any equal distance
        // Farther than everything in an already full list, so it is dropped.
        if (at >= capacity) continue;
        // When the list is full, the farthest entry is overwritten. With capacity 2 holding
        // squared distances 4 and 9, a new 1 gets at = 0 and last = 1: 4 moves to slot 1, 9 falls
        // out and 1 takes slot 0.
        const int32_t last = count < capacity ? count : capacity - 1;
        for (int32_t j = last; j > at; --j) {
            found[j] = found[j - 1];
            distances[j] = distances[j - 1];
        }
        found[at] = vehicle;
        distances[at] = d2;
        if (count < capacity) ++count;
    }
    for (int32_t i = 0; i < count; ++i) out[i] = found[i];
    return count;
}

// ---- Level play ----

void VehicleManager::LevelInit() {
    // Puts per-level state back to its start, so it can run again for each level. Vehicle records
    // are left alone.
    drawIndex_ = 0;
    for (VehicleLightingRecord& l : lighting_) {
        l.frameWord = 0;
        l.lit = 0;
        l.wantsLighting = 0;
        // Until the first DrawAll has prepared the lighting, GetLighting has to ask the port
        // itself.
        l.queryOnDemand = 1;
        l.spare = 0;
    }
    chainsInUse_ = 0;
    rotation_.requestKind = 0;
    rotation_.requestedModel = ModelRotation::kNoModel;
    DestroyPooled(random_);
    // The object factory is tried first and the plain heap second; if both fail, RandomFloat
    // answers 0.
    random_ = static_cast<LaggedFibRng*>(ObjectFactory::Create(ObjectId::LaggedFibRng));
    if (!random_) random_ = new (std::nothrow) LaggedFibRng();
    // A fixed seed makes each level start from the same random sequence.
    if (random_) random_->Seed(0);
    InitDeformStores(pendingBuffers_[0], pendingBuffers_[1]);
    RotationInit();
    DestroyHelper();
    // The helper is optional: with no creator registered for the service it stays null.
    if (ServiceFactory::Entry(static_cast<int>(ServiceId::CarTransporter)).create) {
        helper_ = static_cast<VehicleHelperService*>(ServiceFactory::Create(ServiceId::CarTransporter));
        if (helper_) {
            ServiceTable::Set(ServiceId::CarTransporter, helper_);
            // Starts inactive, so UpdateAll passes it over until something activates it.
            helper_->Deactivate();
        }
    }
}

void VehicleManager::DestroyHelper() {
    if (!helper_) return;
    // The table entry is cleared only if it is still this helper, so a service registered there
    // since is kept. This happens before the destruction so that the table does not keep a dead
    // pointer.
    if (ServiceTable::Get(ServiceId::CarTransporter) == helper_) ServiceTable::Clear(ServiceId::CarTransporter);
    DestroyPooled(helper_);
    helper_ = nullptr;
}

void VehicleManager::TickAll() {
    // Set before the loop so that all vehicles in this tick use the same grip.
    port_->SetRoadGripLevel(port_->RainAmount());
    for (int32_t i = 0; i < vehicleCount_; ++i) {
        if (records_[i].vehicle) records_[i].vehicle->Tick(0);
    }
    UpdateRotation();
}

void VehicleManager::UpdateAll() {
    for (int32_t i = 0; i < vehicleCount_; ++i) {
        if (records_[i].vehicle) records_[i].vehicle->SecondPass();
    }
    // The helper runs after the second pass of all vehicles, so it sees their finished state.
    if (helper_ && helper_->IsActive()) helper_->Update();
}

// Draws in three passes: prepare lighting for vehicles that were visible last time, render them
// all, then note which ones were drawn for the next call.
void VehicleManager::DrawAll(RenderView* view) {
    const float fraction = port_->ClockFraction();
    const bool night = port_->TimeOfDay() == kNight;
    // Covers the whole table, not just the records in use, so that lighting left from removed
    // vehicles is cleared.
    for (int32_t i = 0; i < kMaxVehicles; ++i) {
        VehicleLightingRecord& l = lighting_[i];
        l.lit = 0;
        l.queryOnDemand = 1;
        l.frameWord = 0;
        l.spare = 0;
        // A vehicle that drew nothing last time keeps queryOnDemand set, so its light is looked up
        // only if its rendering asks for it.
        if (i >= vehicleCount_ || !records_[i].vehicle || !l.wantsLighting) continue;
        VehicleEntityBase* vehicle = records_[i].vehicle;
        l.queryOnDemand = 0;
        DynamicsModel* dynamics = records_[i].dynamics;
        // Borrowed records hold no dynamics model, so the vehicle is asked for its own.
        if (!dynamics) vehicle->GetDynamics(&dynamics);
        if (dynamics) {
            InstanceParams instance{};
            instance.Init();
            dynamics->GetRenderMatrix(&instance.worldMatrix, fraction);
            if (port_->LightInstance(instance, &l.values)) {
                l.lit = 1;
            } else if (night) {
                Mat44 matrix;
                dynamics->GetMatrix(&matrix);
                port_->NightLight(matrix, &l.values);
                l.lit = 1;
            }
        }
        // Reached only by vehicles that wanted lighting; the others left the loop above.
        if (vehicle->GetState() == 5) vehicle->SetState(0);
    }
    drawIndex_ = 0;
    for (int32_t i = 0; i < vehicleCount_; ++i) {
        if (records_[i].vehicle) records_[i].vehicle->Render(view);
        // Steps for empty records too, which keeps the index equal to the record number that
        // GetLighting relies on.
        ++drawIndex_;
    }
    for (int32_t i = 0; i < vehicleCount_; ++i) {
        // The drawn detail is known only once Render has run, so this cannot be joined to the
        // first pass.
        lighting_[i].wantsLighting = records_[i].vehicle && records_[i].vehicle->GetDrawnDetail() != 0 ? 1 : 0;
    }
}

// Answers for the record being drawn, found by drawIndex_ and not by the vehicle argument, so it
// is meant to be called from within Render. On false the outputs are left untouched.
bool VehicleManager::GetLighting(VehicleEntityBase*, const Mat44& matrix, uint32_t* word, float vector[4],
                                 uint32_t block[8]) {
    if (drawIndex_ < 0 || drawIndex_ >= kMaxVehicles) return false;
    VehicleLightingRecord& l = lighting_[drawIndex_];
    VehicleLightValues values{};
    bool answer = false;
    if (l.lit) {
        values = l.values;
        answer = true;
    } else if (l.queryOnDemand) {
        InstanceParams instance{};
        instance.Init();
        instance.worldMatrix = matrix;
        answer = port_->LightInstance(instance, &values);
    }
    if (!answer && !l.lit && port_->TimeOfDay() == kNight) {
        port_->NightLight(matrix, &values);
        answer = true;
    }
    if (!answer) return false;
    *word = values.word;
    for (int32_t k = 0; k < 4; ++k) vector[k] = values.vector[k];
    for (int32_t k = 0; k < 8; ++k) block[k] = values.block[k];
    return true;
}


// Fills the stores after emptying them, so it can be called again. The owned arrays remember each
// allocation, while the store arrays are stacks of what is free at the moment. A failed allocation
// just makes the stock smaller.
void VehicleManager::InitDeformStores(RingVertexBuffer* kind0Buffer, RingVertexBuffer* kind1Buffer) {
    ReleaseDeformStores();
    ringBuffers_[0] = kind0Buffer;
    ringBuffers_[1] = kind1Buffer;
    for (int32_t b = 0; b < kBlockCount; ++b) {
        ownedBlocks_[b] = new (std::nothrow) DeformDataBlock();
        if (ownedBlocks_[b]) blockStore_[blockTop_++] = ownedBlocks_[b];
    }
    for (int32_t kind = 0; kind < kRingKinds; ++kind) {
        for (int32_t i = 0; i < kRingCounts[kind]; ++i) {
            VertexRing* ring = new (std::nothrow) VertexRing();
            if (!ring) continue;
            // The index sits in the low ten bits and the ring id above them: index 3 with id 2
            // gives 3 + 2048 = 2051.
            const uint16_t handle = static_cast<uint16_t>(i | (kRingIds[kind] << 10));
            ring->Init(kRingCapacity, handle, kRingFormats[kind], ringBuffers_[kind], nullptr);
            ownedRings_[kind][i] = ring;
            ringStore_[kind][ringTop_[kind]++] = ring;
        }
    }
}

// Deletes through the owned arrays, so rings and blocks still out on loan go as well; nobody may
// use one after this call.
void VehicleManager::ReleaseDeformStores() {
    for (int32_t b = 0; b < kBlockCount; ++b) {
        delete ownedBlocks_[b];
        ownedBlocks_[b] = nullptr;
        blockStore_[b] = nullptr;
    }
    blockTop_ = 0;
    for (int32_t kind = 0; kind < kRingKinds; ++kind) {
        for (int32_t i = 0; i < 16; ++i) {
            delete ownedRings_[kind][i];
            ownedRings_[kind][i] = nullptr;
            ringStore_[kind][i] = nullptr;
        }
        ringTop_[kind] = 0;
        ringBuffers_[kind] = nullptr;
    }
}

// Stays squared because callers only compare distances, which saves a square root.
float VehicleManager::DistanceSquared(VehicleEntityBase* vehicle, const Vec4& point) {
    Vec4 position;
    vehicle->GetPosition(&position);
    Vec4 d;
    d.Sub(position, point);
    return Vec4::Dot(d, d);
}

// Lends a ring of the given kind, or null. With none free, the vehicle farthest from the point
// that holds rings is asked to release one; the requester is not exempt.
VertexRing* VehicleManager::TakeDeformRing(int32_t kind, VehicleEntityBase* requester, const Vec4& point) {
    (void)requester;
    if (kind < 0 || kind >= kRingKinds) return nullptr;
    if (ringTop_[kind] == 0) {
        VehicleEntityBase* farthest = nullptr;
        // Below any squared distance, so a vehicle exactly at the point can still be chosen.
        float best = -1.0f;
        for (int32_t i = 0; i < vehicleCount_; ++i) {
            if (records_[i].vehicle->DeformRingCount() == 0) continue;
            const float d = DistanceSquared(records_[i].vehicle, point);
            if (d > best) {
                best = d;
                farthest = records_[i].vehicle;
            }
        }
        if (farthest) farthest->ReleaseDeformRing(point);
    }
    // Tested again because the release is not told which kind is needed, so this store may still
    // be empty.
    if (ringTop_[kind] == 0) return nullptr;
    VertexRing* ring = ringStore_[kind][--ringTop_[kind]];
    ringStore_[kind][ringTop_[kind]] = nullptr;
    // A ring that was used before must not bring its old fill to the new holder.
    ring->ResetFill();
    return ring;
}

// Takes a ring back and clears the caller's pointer in either case, so the caller cannot go on
// using it.
void VehicleManager::ReturnDeformRing(int32_t kind, VertexRing** ring) {
    if (!ring || !*ring) return;
    // A store already at its full count has no ring out on loan, so another one is refused instead
    // of written past the stack.
    if (kind < 0 || kind >= kRingKinds || ringTop_[kind] >= kRingCounts[kind]) {
        platform::DebugPrintf("VehicleManager: ring of kind %d returned to a full store\n", kind);
        *ring = nullptr;
        return;
    }
    ringStore_[kind][ringTop_[kind]++] = *ring;
    *ring = nullptr;
}

// Lends a block, or null. With none free, the vehicle with the fewest marks gives its block up if
// it has under 64 of them; otherwise the farthest one does. With 10 marks nearby and 200 far away
// the near vehicle loses its block, but with 80 and 200 the far one does.
DeformDataBlock* VehicleManager::TakeDeformData(const Vec4& point) {
    if (blockTop_ == 0) {
        VehicleEntityBase* farthest = nullptr;
        VehicleEntityBase* leastMarked = nullptr;
        float best = -1.0f;
        int32_t fewest = 0;
        for (int32_t i = 0; i < vehicleCount_; ++i) {
            VehicleEntityBase* v = records_[i].vehicle;
            if (!v->DeformDataIfRecyclable()) continue;
            const float d = DistanceSquared(v, point);
            if (d > best) {
                best = d;
                farthest = v;
            }
            const int32_t marks = v->DeformVertexCount();
            // The strict comparison keeps the earlier record when two have equally few marks.
            if (!leastMarked || marks < fewest) {
                fewest = marks;
                leastMarked = v;
            }
        }
        if (leastMarked && fewest < 64) leastMarked->ReleaseDeformData();
        else if (farthest) farthest->ReleaseDeformData();
    }
    // The release may not have brought a block back, so the store is checked once more.
    if (blockTop_ == 0) return nullptr;
    DeformDataBlock* block = blockStore_[--blockTop_];
    blockStore_[blockTop_] = nullptr;
    return block;
}

void VehicleManager::ReturnDeformData(DeformDataBlock* block) {
    if (!block) return;
    // The limit keeps a surplus return from writing past the end of the stack.
    if (blockTop_ >= kBlockCount) {
        platform::DebugOutput("VehicleManager: block returned to a full store\n");
        return;
    }
    blockStore_[blockTop_++] = block;
}

// Makes an articulation for the root body within the limit of kMaxChains. If that fails, vehicles
// of a lower owner kind are asked in record order to drop loose parts until one agrees, and
// creation is tried once more.
PhysChain* VehicleManager::AcquireArticulation(VehicleEntityBase* vehicle, PhysBody* root) {
    if (!vehicle || !root) return nullptr;
    const int32_t kind = vehicle->GetOwnerKind();
    PhysChain* chain = nullptr;
    // At the limit the world is not asked at all; from the world, 2 is the answer that counts as
    // made.
    bool made = chainsInUse_ < kMaxChains && PhysWorld::CreateArticulation(root, &chain) == 2;
    if (!made) {
        for (int32_t i = 0; i < vehicleCount_; ++i) {
            // Only strictly lower kinds give way, so vehicles of equal kind, the requester
            // included, keep their parts.
            if (records_[i].vehicle->GetOwnerKind() >= kind) continue;
            if (records_[i].vehicle->DropLooseParts(false)) break;
        }
        // The count is tested again, so at the limit the retry succeeds only if the drop was
        // reported through NoteArticulationReleased.
        made = chainsInUse_ < kMaxChains && PhysWorld::CreateArticulation(root, &chain) == 2;
    }
    if (!made) return nullptr;
    ++chainsInUse_;
    return chain;
}

void VehicleManager::NoteArticulationReleased(VehicleEntityBase*) {
    // LevelInit sets the count to 0, so a release reported after that must not take it below zero
    // and loosen the limit.
    if (chainsInUse_ > 0) --chainsInUse_;
}
