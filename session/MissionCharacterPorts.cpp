/*
 * Forwards the session's requests about pursuit, path followers and personalities to function
 * tables registered per service. The queries look the table up through Get and test both the table
 * and the wanted entry, falling back to a neutral answer; the calls without a result go through
 * CallFace instead. Nothing is kept between calls, so each one looks the service up again and
 * callers need not know whether it is there.
 */
#include "session/MissionCharacterPorts.h"

#include "session/SessionFaces.h"

namespace mission_ports {
namespace {

template <class Face>
const Face* Get(ServiceId id, RootObject** service) {
    return FaceFor<Face>(id, service);
}

}  // namespace

int32_t PursuitFindEntry(MissionCharacterFace* character) {
    RootObject* s;
    const auto* f = Get<PursuitLevelFace>(ServiceId::PursuitSystem, &s);
    // The && order matters: s is read only after a face came back and its entry is set. The
    // fallback -1 is the same answer as for a character that is not registered, so callers cannot
    // tell the two apart.
    return f && f->findEntry ? f->findEntry(s, character) : -1;
}

float PursuitGetLevel(MissionCharacterFace* character, int32_t which) {
    RootObject* s;
    const auto* f = Get<PursuitLevelFace>(ServiceId::PursuitSystem, &s);
    return f && f->getLevel ? f->getLevel(s, character, which) : 0.0f;
}

void PursuitSetLevel(MissionCharacterFace* character, float value, int32_t which) {
    CallFace<PursuitLevelFace>(ServiceId::PursuitSystem, &PursuitLevelFace::setLevel, character, value, which);
}

bool PursuitGetSideFlag(MissionCharacterFace* character, int32_t which) {
    RootObject* s;
    const auto* f = Get<PursuitLevelFace>(ServiceId::PursuitSystem, &s);
    return f && f->getSideFlag ? f->getSideFlag(s, character, which) : false;
}

void PursuitRegister(ControlStateMachine* context, AiEntity* entity, float level) {
    // The four integer arguments of registerVehicle are fixed at 0 here; callers choose only the
    // context, the entity and the starting level.
    CallFace<PursuitLevelFace>(ServiceId::PursuitSystem, &PursuitLevelFace::registerVehicle, context, entity, level, 0,
                               0, 0, 0);
}

void PursuitUnregister(MissionCharacterFace* character) {
    CallFace<PursuitLevelFace>(ServiceId::PursuitSystem, &PursuitLevelFace::unregisterVehicle, character);
}

TrafficPathFollower* MakePathFollower(const Vec4* points, int32_t count, float progress, float speed,
                                      uint8_t finishedTest, uint8_t flag17) {
    RootObject* s;
    const auto* f = Get<TrafficFollowerFace>(ServiceId::TrafficManager, &s);
    return f && f->makePathFollower ? f->makePathFollower(s, points, count, progress, speed, finishedTest, flag17)
                                    : nullptr;
}

void ReleasePathFollower(TrafficPathFollower* follower) {
    // Null is accepted because MakePathFollower may have answered null; the caller can hand its
    // result back unchecked.
    if (!follower) return;
    CallFace<TrafficFollowerFace>(ServiceId::TrafficManager, &TrafficFollowerFace::releasePathFollower, follower);
}

void AssociatePersonality(MissionCharacterFace* character, int32_t index, ControlStateMachine* context) {
    CallFace<PersonalityFace>(ServiceId::CBehaviourManager, &PersonalityFace::associateByIndex, character, index,
                              context);
}

}  // namespace mission_ports
