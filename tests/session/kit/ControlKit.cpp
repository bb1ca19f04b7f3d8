#include "session/kit/ControlKit.h"

#include <algorithm>
#include <cstdio>

#include "core/Factory.h"
#include "session/DriveTargetFactory.h"

namespace {

// A reference to the slot, not a copy of the pointer, so a change made here is also seen by
// KitControlLog.
ControlLog*& g_log = KitControlLogSlot();


std::string ControlKitNumber(float v) {
    // %g drops trailing zeros and keeps six significant digits: 5.0f becomes "5" and 0.25f becomes
    // "0.25".
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

}  // namespace

KitFootControl::~KitFootControl() {
    // The slot is null once ControlStandIns has gone, so a control deleted later logs nothing.
    if (g_log) g_log->Add("foot gone");
}
void KitFootControl::Init(ControlledCharacter* character, ControlStateMachine*) {
    if (g_log) g_log->Add(character ? "foot Init" : "foot Init null");
}
void KitFootControl::Update() {
    if (g_log) g_log->Add("foot Update");
}

void KitBehaviourManager::SetPath(ControlledCharacter*, const Vec4*, int32_t count, float speed, uint8_t flag) {
    log->Add("SetPath " + std::to_string(count) + " " + ControlKitNumber(speed) + " " + std::to_string(flag));
}
void KitBehaviourManager::ClearWaypoints(ControlledCharacter*, int32_t flag) {
    log->Add("ClearWaypoints " + std::to_string(flag));
}
void KitBehaviourManager::SetTarget(ControlledCharacter*, AiPositionedObject*) { log->Add("SetTarget"); }
void KitBehaviourManager::SetTargetPosition(ControlledCharacter*, const Vec4& p) {
    log->Add("SetTargetPosition " + ControlKitNumber(p.x));
}

AiPathDrive* KitPathDriveMaker::Start(VehicleEntityBase*, const Vec4*, int32_t count, float speed,
                                      const AiPathDriveOptions& options, float burnoutTime) {
    std::string line = "drive start ";
    for (bool b : options.values) line += b ? "1" : "0";
    log->Add(line + " " + std::to_string(count) + " " + ControlKitNumber(speed) + " " + ControlKitNumber(burnoutTime));
    // Release only lowers live; the drive stays owned here, so a test can still read it
    // afterwards.
    drives.push_back(std::make_unique<KitPathDrive>());
    ++live;
    return drives.back().get();
}

void KitPathDriveMaker::Release(AiPathDrive*) {
    log->Add("drive release");
    --live;
}

void KitDriverManager::SetDriverTarget(AiVehicleEntry* e, AiDriveTarget* target, int32_t group) {
    lastTarget = target;
    Note("SetDriverTarget", e, group);
}

void KitDriverManager::Note(const char* what, AiVehicleEntry*, int32_t group) {
    log->Add(std::string(what) + " " + std::to_string(group));
}

namespace {
// The real machine and foot control go back when the stand-ins do.
CreateFunction g_savedMachine = nullptr;
CreateFunction g_savedFoot = nullptr;
}  // namespace

ControlStandIns::ControlStandIns() {
    g_log = &log;
    // Both entries must be read before the Register calls below replace them.
    g_savedMachine = ObjectFactory::Entry(int(ObjectId::ControlStateMachine)).create;
    g_savedFoot = ObjectFactory::Entry(int(ObjectId::PlayerCharacterControl)).create;
    BehaviourWalkPort::Install(&behaviour);
    AiPathDriveMaker::Install(&drives);
    AiDriverManager::Install(&drivers);
    ObjectFactory::Register(
        []() -> RootObject* {
            // The machine's destructor empties this slot if it still names that machine, so
            // LastMachine does not return a deleted one.
            KitLastMachine() = new KitStateMachine();
            return KitLastMachine();
        },
        ObjectId::ControlStateMachine);
    ObjectFactory::Register(CreateOnHeap<KitFootControl>, ObjectId::PlayerCharacterControl);
}

ControlStandIns::~ControlStandIns() {
    ObjectFactory::Register(g_savedMachine, ObjectId::ControlStateMachine);
    ObjectFactory::Register(g_savedFoot, ObjectId::PlayerCharacterControl);
    AiDriverManager::Install(nullptr);
    AiPathDriveMaker::Install(nullptr);
    BehaviourWalkPort::Install(nullptr);
    g_log = nullptr;
}

KitStateMachine* ControlStandIns::LastMachine() { return KitLastMachine(); }
