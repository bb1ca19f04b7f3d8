/*
 * Builds a boat record and body in memory and supplies the water and wakes a boat model asks for.
 * The sea and the wake pool register themselves when constructed and clear their registrations
 * when destroyed, without restoring an earlier occupant. A wake reaches its user through a slot
 * pointer that the pool fills and remembers, so the pool can later empty that slot from its own
 * side.
 */
#include "dynamics/kit/BoatKit.h"

#include "core/Factory.h"
#include "core/ScalarMath.h"

KitRecordWriter KitBoatRecord() {
    KitRecordWriter w;
    w.modelCode = 45;
    const int hull = w.AddShape({KitBox(1.2f, 0.6f, 3.0f)});
    for (const auto& p : kKitWakePoints) w.vectors.push_back(Vec4(p[0], p[1], p[2], 0));
    w.parts = {KitPartEntry{}};
    w.AddNode({.kind = 1, .key = 1, .parent = -1, .shape = static_cast<uint16_t>(hull), .part = 0, .handle = 0x0401});
    // Vector indices 0 to 3 are the wake points pushed above, and parent 0 is the hull node, so
    // the hull has to be added first.
    for (int16_t i = 0; i < 4; ++i) w.AddNode({.kind = 3, .key = 6, .parent = 0, .vector = i});
    w.extra = KitExtraFlags({{0}});
    return w;
}

KitBoatModel::KitBoatModel() {
    image_ = KitBoatRecord().Write();
    ok = body_.Init(image_.Data(), image_.Size(), nullptr, -1);
}

KitSea::KitSea(float l) : level(l) {
    ServiceTable::Set(ServiceId::WorldChunkHandler84, this);
    SetDynamicsWaterLevel(this);
}

KitSea::~KitSea() {
    ServiceTable::Clear(ServiceId::WorldChunkHandler84);
    SetDynamicsWaterLevel(nullptr);
}

void KitSea::SetDry(float minX, float maxX, float minZ, float maxZ) {
    dryArea = true;
    dry[0] = minX;
    dry[1] = maxX;
    dry[2] = minZ;
    dry[3] = maxZ;
}

bool KitSea::IsOverWater(float x, float z) {
    return !(dryArea && x >= dry[0] && x <= dry[1] && z >= dry[2] && z <= dry[3]);
}

bool KitSea::WaveHeightAt(Vec4* point) {
    ++queries;
    if (!IsOverWater(point->x, point->z)) return false;
    const float k = kTwoPi / wavelength;
    // With amplitude 1, wavelength 12 and time 0, the point x = 3, z = 0 gets about level + 1,
    // because k * 3 is a quarter turn.
    point->y = level + amplitude * SinApprox(k * point->x + time) * CosApprox(k * 0.7f * point->z - time * 0.5f);
    return true;
}

void KitWake::SetPosition(const Vec4& point) {
    log += 'P';
    position = point;
}

void KitWake::SetDirection(const Vec4& d, float s) {
    log += 'D';
    direction = d;
    strength = s;
}

KitWakePool::KitWakePool() { SetBoatWakeSource(this); }
KitWakePool::~KitWakePool() { SetBoatWakeSource(nullptr); }

void KitWakePool::AcquireBoatWake(CoreVehicle* owner, BoatWake** slot) {
    *slot = nullptr;
    if (Taken() >= available) return;
    for (KitWake& w : wakes) {
        if (w.taken) continue;
        w.taken = true;
        w.holder = slot;
        ++acquired;
        owners.push_back(owner);
        *slot = &w;
        return;
    }
}

void KitWakePool::ReleaseBoatWake(BoatWake** slot) {
    for (KitWake& w : wakes)
        if (&w == *slot) {
            w.taken = false;
            w.holder = nullptr;
            ++released;
        }
    *slot = nullptr;
}

// The wake stays taken, so Taken() still counts it and AcquireBoatWake skips it; a later release
// through the emptied slot matches no wake.
void KitWakePool::Rob(int i) {
    KitWake& w = wakes[i];
    if (w.holder) *w.holder = nullptr;
    w.holder = nullptr;
}

int KitWakePool::Taken() const {
    int n = 0;
    for (const KitWake& w : wakes) n += w.taken ? 1 : 0;
    return n;
}
