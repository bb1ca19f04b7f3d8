/*
 * Provides what tests of characters on foot need: animation data, a small physics scene and a
 * drain for motion records. FootWorld adds its clips and lookup during the base fixture's set-up,
 * and its Tick runs the characters and the shared collision queue in a fixed order. FootScene
 * builds static geometry, a flat ground and two boxes for the characters to meet.
 * KitBehaviourDrain empties the shared motion record list by passing each stored input and request
 * on to the record's action interface.
 */
#include "characters/kit/FootScene.h"


#include "animation/kit/Ab3Writer.h"
#include "animation/kit/CornerClips.h"
#include "animation/kit/KitRig.h"
#include "animation/kit/TextWriters.h"
#include "characters/Character.h"
#include "characters/CharacterCollisionQueue.h"
#include "characters/CharacterMotionRecords.h"

namespace charkit {

namespace {

// One row feeds both sides of an action: the lookup entry that names the clip and the bank record
// that holds it.
struct KitAction {
    const char* action;
    const char* clip;
    uint16_t length;
    bool repeat;
};
// The male skeleton's further actions (the player) and the female's (pedestrians).
const KitAction kMaleActions[] = {
    {"eAct_Shot", "K_SHOT", FootClips::kShort, false},
    {"eAct_Die", "K_DIE", FootClips::kLong, false},
    {"eAct_Die_Fall", "K_DIE_FALL", FootClips::kLong, false},
    {"eAct_Crouch", "K_CROUCH", FootClips::kShort, false},
    {"eAct_Corvan_Idle_Standing", "K_IDLE_PLAIN", FootClips::kShort, false},
    {"eAct_Corvan_Idle_Wider_Stance_Idle", "K_IDLE_ARMED", FootClips::kShort, false},
};
const KitAction kFemaleActions[] = {
    {"eAct_Idle_Standing", "KF_STANDING", FootClips::kShort, true},
    {"eAct_Idle_Weight_Shift", "KF_SHIFT", FootClips::kShort, false},
    {"eAct_Idle_FB_Look_Watch", "KF_WATCH", FootClips::kShort, false},
    {"eAct_Idle_FB_Tap_Foot", "KF_TAP", FootClips::kIdleVariant, false},
    {"eAct_Idle_FB_Scratch", "KF_SCRATCH", FootClips::kIdleVariant, false},
    {"eAct_Walk", "KF_WALK", FootClips::kShort, true},
};

// A clip at the bind pose whose root stands kRootHeight above the feet.
animkit::Ab3RecordDesc Standing(const std::string& name, uint16_t length) {
    animkit::Ab3RecordDesc r = animkit::BindPoseClip(name, 0.0f, length);
    r.flags = 0;
    // The root track has the same length as the clip and holds one fixed pose, so playing the clip
    // does not move the character.
    r.tracks.push_back(animkit::StillTrack("ROOTMOTION", Quat::Identity(),
                                           Vec4(0.0f, FootClips::kRootHeight, 0.0f, 1.0f), length));
    return r;
}

void AddActions(animkit::LookupWriter& w, animkit::Ab3BankDesc& bank, const KitAction* actions, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const KitAction& a = actions[i];
        w.Entry(a.action, a.clip, a.repeat ? std::vector<std::string>{"eAnimFlag_Repeat"} : std::vector<std::string>{});
        // Added together with the lookup entry, so no row can name a clip that the bank lacks.
        bank.records.push_back(Standing(a.clip, a.length));
    }
}

// The rig's own entries with the kit's further actions, for every carry class the characters hold.
std::string FootLookup(animkit::Ab3BankDesc& bank) {
    // The writer keeps its current skeleton, condition, drive and carry, and each entry falls
    // under the latest ones. The order of the calls below therefore decides where an entry
    // belongs.
    animkit::LookupWriter w;
    w.Line("// the foot kit's lookup");
    w.Skeleton("male").Carry("eACarry_Default");
    w.Entry("eAct_Idle", "M_IDLE", {"eAnimFlag_Repeat", "eAnimFlag_Idle"});
    w.Entry("eAct_Walk", "M_WALK", {"eAnimFlag_Repeat"});
    w.Entry("eAct_Run", "M_RUN", {"eAnimFlag_Repeat"});
    w.Entry("eAct_GunPose", "M_AIM", {"eAnimFlag_Aiming"});
    AddActions(w, bank, kMaleActions, std::size(kMaleActions));
    w.Carry("eACarry_Rifle").Entry("eAct_Shoot", "M_SHOOT", {"eAnimFlag_Overlay"});
    w.Condition("eACond_Crouch").Carry("eACarry_Default").Entry("eAct_Idle", "M_CROUCH_IDLE", {"eAnimFlag_Repeat"});
    w.Entry("eAct_Male_P_Crouch_Pose", "K_CROUCH_POSE", {"eAnimFlag_Repeat"});
    w.Entry("eAct_Walk", "K_CROUCH_WALK", {"eAnimFlag_Repeat"});
    // Clips outside the two tables need their records added by hand; the M_ names belong to the
    // rig and are already in the bank.
    bank.records.push_back(Standing("K_CROUCH_WALK", FootClips::kShort));
    bank.records.push_back(Standing("K_CROUCH_POSE", FootClips::kShort));
    w.Condition("eACond_Swimming").Carry("eACarry_Default").Entry("eAct_Run", "K_SWIM", {"eAnimFlag_Repeat"});
    bank.records.push_back(Standing("K_SWIM", FootClips::kShort));
    // Leaves the swimming condition first; otherwise the seated drive entry would be filed under
    // it.
    w.Condition("eACond_Default").Drive("eADrive_Sedan", "eACarry_Default").Entry("eAct_Drive", "M_DRIVE_SEDAN");
    w.Skeleton("female").Drive("eADrive_Default", "eACarry_Default");
    w.Entry("eAct_Idle", "F_IDLE", {"eAnimFlag_Repeat", "eAnimFlag_Idle"});
    AddActions(w, bank, kFemaleActions, std::size(kFemaleActions));
    w.EndFile();
    return w.Text();
}

}  // namespace

void FootWorld::ExtendRig(animkit::Ab3BankDesc& bank, animkit::KitRig& rig) {
    // Replaces the two idles in place with long standing clips, so the bank holds no second record
    // of either name.
    for (animkit::Ab3RecordDesc& r : bank.records)
        if (r.name == "M_IDLE" || r.name == "F_IDLE") r = Standing(r.name, FootClips::kLong);
    // This call also appends the kit's clips to the bank, so it is needed for more than the text
    // it returns.
    const std::string text = FootLookup(bank);
    rig.AddFile("ANIMS\\ANIMATIONLOOKUP.TXT", animkit::Bytes(text.begin(), text.end()));
}

void FootWorld::SetUp() {
    CharacterWorld::SetUp();
    // The queue and the record list are shared between tests, so anything an earlier test left in
    // them is dropped before characters are made.
    CharacterCollisionQueue::Shared().Reset();
    MotionRecordList::Shared().Clear();
}

void FootWorld::TearDown() {
    // Emptied before the base class destroys the characters, so that no record keeps a pointer to
    // actions that are gone.
    CharacterCollisionQueue::Shared().Reset();
    MotionRecordList::Shared().Clear();
    CharacterWorld::TearDown();
}

Character* FootWorld::Player(const Vec4& at) {
    Character* c = Make();
    c->InitAtPosition(at, 0.0f, PlayerModel(), 0, Character::kStanding, Character::kActIdle, 0);
    return c;
}

Character* FootWorld::Pedestrian(const Vec4& at, int32_t category) {
    Character* c = Make();
    c->InitAtPosition(at, 0.0f, PedModel(), 0, Character::kStanding, Character::kActIdle, category);
    return c;
}

void FootWorld::Tick(const std::vector<Character*>& characters, int ticks) {
    for (int t = 0; t < ticks; ++t) {
        // Three separate passes: all characters animate before the first one updates, and
        // collisions run once after the last. Joining the loops would make the result depend on
        // the order of the characters in the vector.
        for (Character* c : characters) c->UpdateAnimation();
        for (Character* c : characters) c->Update();
        CharacterCollisionQueue::Shared().Run();
    }
}

// ---- The physics scene ----

FootScene::FootScene() {
    PhysWorld::SetStaticGeometry(world_.world, shapes_.pdl, 1);
    list_.list.rootCellSize = 64.0f;
    // Each call adds a placement and an item that refers to it by the index AddPlacement returns.
    auto add = [&](float x, float y, float z) {
        list_.AddItem(uint16_t(0x1000), list_.AddPlacement(Vec4(x, y, z, 0.0f), Quat::Identity()));
    };
    // A wall, a ledge and a ceiling, in that order. Their centres lie one unit off the named
    // coordinates: the wall beyond kWallZ, the ledge on the lower side of kLedgeX, the ceiling
    // above kCeilingY and on the lower side of kCeilingZ.
    add(0.0f, 1.0f, kWallZ + 1.0f);
    add(kLedgeX - 1.0f, -0.7f, 0.0f);
    add(0.0f, kCeilingY + 1.0f, kCeilingZ - 1.0f);
    // The node takes its item count from the list, here 3, so it must follow the last add.
    list_.AddNode(0, 0, 0, 0, int(list_.items.size()));
    // The placements are passed by raw pointer; adding more could move the vector's storage, so
    // all of them come before this call.
    PhysWorld::AddGeometryInstances(world_.world, &list_.list, list_.placements.data(), &list_.masks);
    // The ground is static state shared by all scenes, so it is reset here before use and again in
    // the destructor.
    KitGround::Reset();
    KitGround::Flat(0.0f, 4);
    PhysWorld::SetGroundCallback(world_.world, &KitGround::Callback);
    // The boxes stand well apart, 40 units in x, and differ in mass, 600 against 40, so a test can
    // compare a heavy body with a light one.
    heavy = Box(Vec4(20.0f, -0.5f, 20.0f, 1.0f), 600.0f);
    light = Box(Vec4(-20.0f, -0.5f, 20.0f, 1.0f), 40.0f);
}

FootScene::~FootScene() { KitGround::Reset(); }

PhysBody* FootScene::Box(const Vec4& at, float mass) {
    PhysBody* body = KitCreateBody(world_.world, shapes_.Get(0), at);
    PhysBody::SetMass(body, mass);
    // Refreshed for each new box, so the broadphase bounds take in the body just made.
    PhysWorld::RefreshBroadphaseBounds(world_.world);
    return body;
}

void FootScene::OwnBy(PhysBody* body, VehicleEntityBase* vehicle) {
    // Held by pointer because the body keeps the link's address: the vector may move its elements
    // as it grows, but the links stay put.
    links_.push_back(std::make_unique<OwnerLink>());
    links_.back()->Set(&listener_, vehicle, nullptr);
    PhysBody::SetListener(body, links_.back().get());
}

// ---- The behaviour manager stand-in ----

void KitBehaviourDrain::Update() {
    MotionRecordList& list = MotionRecordList::Shared();
    for (int32_t i = 0; i < list.Count(); ++i) {
        const MotionRecord& r = list.At(i);
        ++drained;
        // A record without input is counted but passes nothing on. Three records, one of them
        // without input, give drained 3 and two entries each in actions and answers.
        if (r.hasInput == 0) continue;
        // The move input goes in before the request, so the action starts with the input of its
        // own record.
        r.actions->SetMoveInput(r.moveInput);
        actions.push_back(r.request.action);
        // Pushed in step with the action id above, so the same index in both vectors belongs to
        // one request.
        answers.push_back(r.actions->RequestAction(r.request));
    }
    // Cleared after the pass, so the next Update does not send the same requests again.
    list.Clear();
}

}  // namespace charkit
