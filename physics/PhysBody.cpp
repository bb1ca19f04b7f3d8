#include "physics/PhysBody.h"

#include "physics/PhysArena.h"

void PhysDynState::Init(PhysDynState* s, const Vec4* position, const Quat* orientation, const Vec4* gravity) {
    const Vec4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    s->mass = 1.0f;
    s->state = kPhysActive;
    s->acceleration.AssignXyz(*gravity);
    s->position.AssignXyz(*position);
    s->velocity = zero;
    s->angularMomentum = zero;
    s->force = zero;
    s->torque = zero;
    s->inertia = Vec4(1.0f, 1.0f, 1.0f, 0.0f);
    s->orientation.NormaliseTo(*orientation);
    UpdateRotation(s);
    UpdateAngularVelocity(s);
    s->support[0] = zero;
    s->support[1] = zero;
    s->supportCount = 0;
    s->missCount = 0;
    s->partners[0] = s->partners[1] = s->partners[2] = nullptr;
}

void PhysDynState::UpdateRotation(PhysDynState* s) {
    s->rotation = Mat34::FromQuat(s->orientation);
    const float inv[3] = {1.0f / s->inertia.x, 1.0f / s->inertia.y, 1.0f / s->inertia.z};
    const Mat34& r = s->rotation;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            s->worldInvInertia.m[i][j] =
                (r.m[0][i] * inv[0] * r.m[0][j] + r.m[1][i] * inv[1] * r.m[1][j]) + r.m[2][i] * inv[2] * r.m[2][j];
        }
        s->worldInvInertia.m[i][3] = 0.0f;
    }
}

void PhysDynState::UpdateAngularVelocity(PhysDynState* s) {
    s->angularVelocity = Mat34::Transform(s->worldInvInertia, s->angularMomentum);
    const Quat omega(s->angularVelocity.x, s->angularVelocity.y, s->angularVelocity.z, 0.0f);
    Quat product;
    product.Multiply(omega, s->orientation);
    s->spin = Quat(product.Scale(0.5f));
}

void PhysBody::RebuildMatrix(PhysBody* body) {
    body->matrix = Mat44::FromQuatTranslation(body->dyn.orientation, body->dyn.position);
}

Vec4 PhysBody::OwnerPosition(const PhysBodyHead* owner) {
    if (owner->kind == kPhysKindStatic) return owner->matrix.Row(3);
    return static_cast<const PhysBody*>(owner)->dyn.position;
}

uint32_t PhysBodyPool::ArenaSize(int32_t capacity) {
    return PhysArena::SizeOf<PhysBodyPool>(1) + PhysArena::SizeOf<PhysBody>(capacity) +
           PhysArena::SizeOf<PhysBody*>(uint64_t(capacity) + 1);
}

PhysBodyPool* PhysBodyPool::Init(PhysArena* arena, int32_t capacity) {
    bool ok = true;
    auto* pool = PhysArena::Take<PhysBodyPool>(arena, 1, &ok);
    auto* bodies = PhysArena::Take<PhysBody>(arena, capacity, &ok);
    auto* slots = PhysArena::Take<PhysBody*>(arena, uint64_t(capacity) + 1, &ok);
    if (!ok) return nullptr;
    pool->arena = arena;
    pool->bodies = bodies;
    pool->capacity = capacity;
    pool->radialRadius = -1.0f;
    pool->radialStrength = -1.0f;
    PhysPoolList& list = pool->list;
    list.arena = arena;
    list.registry = &list.cursor;
    list.cursor = PhysPoolCursor{&list, 0};
    list.liveCount = 0;
    list.liveEnd = 0;
    list.takenCount = 0;
    list.freeTop = 0;
    list.capacity = capacity;
    list.arrayStart = slots;
    list.arrayEnd = slots + capacity + 1;
    // Slot 0 is the free top; the free bodies follow, lowest address first.
    slots[0] = nullptr;
    for (int32_t i = 0; i < capacity; ++i) {
        bodies[i].id = static_cast<uint32_t>(i);
        bodies[i].pool = pool;
        slots[i + 1] = &bodies[i];
    }
    return pool;
}
