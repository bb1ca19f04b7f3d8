/*
 * Supplies the session tests with a ped population, pursuit system, traffic and actor table whose
 * behaviour is simple enough to predict. Each kit object puts itself in a service slot and
 * installs a table of functions for it; code under test calls those functions, which cast the
 * slot's object back to the kit and work on its lists and counters. In quiet mode the population
 * and pursuit skip their log lines, and the population reuses released characters instead of
 * allocating. Control machines can likewise come from a reserved block of storage. The kits must
 * outlive their users, since slots and faces hold plain pointers to them.
 */
#include "session/kit/CharacterKit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/Factory.h"
#include "session/MissionVehicle.h"
#include "session/SessionFaces.h"

namespace testkit {

// The first weapon given becomes the active one; a negative activeKind means none so far, and
// later weapons leave it alone.
void KitPedCharacter::AddWeapon(int32_t kind, int32_t clips, uint8_t unlimited) {
    Note("AddWeapon " + std::to_string(kind) + " " + std::to_string(clips) + " " + std::to_string(unlimited));
    if (activeKind < 0) activeKind = kind;
}

// Rounds are added only for a kind inside the ammo array, which keeps the index in range. A kind
// enters the selectable list once, however often it is topped up, so the selection does not stop
// at it twice.
void KitPedCharacter::AddAmmo(int32_t kind, int32_t rounds) {
    Note("AddAmmo " + std::to_string(kind) + " " + std::to_string(rounds));
    if (kind >= 0 && kind < kWeaponKinds) ammo[kind] += rounds;
    if (std::find(selectable.begin(), selectable.end(), kind) == selectable.end()) selectable.push_back(kind);
}

// Steps through the selectable kinds in the order they were added and wraps at the end. With 2, 5
// and 7 listed, 5 leads to 7, and 7 leads back to 2; a current kind that is not listed also leads
// to 2. With an empty list the step is counted but the kind stays as it is.
void KitPedCharacter::SelectNextUsable() {
    ++selectSteps;
    if (selectable.empty()) return;
    auto at = std::find(selectable.begin(), selectable.end(), currentKind);
    currentKind = (at == selectable.end() || at + 1 == selectable.end()) ? selectable.front() : *(at + 1);
}

void KitPedCharacter::PlaceCharacter(const Mat44& matrix, int32_t a, int32_t b) {
    placed = matrix;
    Note("PlaceCharacter " + std::to_string(a) + " " + std::to_string(b));
}

// Writes exactly 20 bytes, so the caller's buffer must hold that many. The uniform 0xAB lets a
// test recognise the record wherever it was copied.
void KitPedCharacter::WriteStateRecord(uint8_t* out) { std::memset(out, 0xAB, 20); }

namespace {

// The cast is unchecked: these functions must be called with the KitPopulation itself.
KitPopulation* Pop(RootObject* p) { return static_cast<KitPopulation*>(p); }

// The noted spawns: the line as printf formats it. Kept out of the faces, so the quiet path
// through them builds no frame for it.
[[gnu::noinline, gnu::format(printf, 3, 4)]] MissionCharacterFace* KitPopulationNoted(RootObject* p,
                                                                                    int32_t category,
                                                                                    const char* format, ...) {
    // A longer line is cut at 159 characters plus the terminator, not written past the end.
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return Pop(p)->Make(line, category);
}

[[gnu::noinline]] void KitPopulationNote(RootObject* p, const char* line) { Pop(p)->log.push_back(line); }

// Filled by position, so the functions must stay in the order of the face's members. The four
// spawns share one pattern: quiet goes straight to Take, otherwise the arguments are formatted and
// Make logs them before taking. Either way the answer is null when no place is free.
const MissionPopulationFace kPopulationFace = {
    [](RootObject* p, const void*, int32_t count) {
        if (!Pop(p)->quiet) Pop(p)->log.push_back("pickModel " + std::to_string(count));
        return Pop(p)->pickedModel;
    },
    [](RootObject* p, uint32_t model, const Vec4& at, float heading, int32_t a, int32_t b,
       int32_t category) -> MissionCharacterFace* {
        if (Pop(p)->quiet) return Pop(p)->Take(category);
        return KitPopulationNoted(p, category, "spawnAtPosition model=%u at=(%g %g %g) heading=%g %d %d", model,
                                  static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z),
                                  static_cast<double>(heading), a, b);
    },
    [](RootObject* p, uint32_t model, AiPositionedObject* source, const Vec4& at, int32_t a, int32_t modelClass,
       int32_t action, int32_t category) -> MissionCharacterFace* {
        if (Pop(p)->quiet) return Pop(p)->Take(category);
        return KitPopulationNoted(p, category,
                                  "spawnCharacter model=%#x source=%d at=(%g %g %g) %d class=%d action=%d", model,
                                  source != nullptr, static_cast<double>(at.x), static_cast<double>(at.y),
                                  static_cast<double>(at.z), a, modelClass, action);
    },
    [](RootObject* p, const void* description, uint32_t size, uint32_t model,
       int32_t category) -> MissionCharacterFace* {
        if (Pop(p)->quiet) return Pop(p)->Take(category);
        return KitPopulationNoted(p, category, "spawnFromData model=%u size=%u data=%d", model, size,
                                  description != nullptr);
    },
    [](RootObject* p, const void*, uint32_t size, uint32_t model, AiPositionedObject* seat,
       int32_t category) -> MissionCharacterFace* {
        if (Pop(p)->quiet) return Pop(p)->Take(category);
        return KitPopulationNoted(p, category, "spawnInSeat model=%u size=%u seat=%d", model, size, seat != nullptr);
    },
    [](RootObject* p, MissionCharacterFace* c) {
        // A released character is not destroyed; it goes on the spare chain and can still be read
        // through the owning list. The counters move by one each, so live and free keep their sum.
        // Take draws on the chain in quiet mode.
        KitPopulation* population = Pop(p);
        if (!population->quiet) KitPopulationNote(p, "release");
        auto* released = static_cast<KitPedCharacter*>(c);
        released->nextSpare = population->spare;
        population->spare = released;
        --population->live;
        ++population->free;
    },
};

KitPursuit* Pur(RootObject* p) { return static_cast<KitPursuit*>(p); }

// Entries are keyed by the character's address. An unknown character reads as -1 for its index, 0
// for a level and false for a side, and setting its level is ignored. Any non-zero "which" selects
// the second of the two values.
const PursuitLevelFace kPursuitFace = {
    [](RootObject* p, MissionCharacterFace* c) -> int32_t { return Pur(p)->entries.count(c) ? 0 : -1; },
    [](RootObject* p, MissionCharacterFace* c, int32_t which) {
        auto at = Pur(p)->entries.find(c);
        return at == Pur(p)->entries.end() ? 0.0f : at->second.level[which ? 1 : 0];
    },
    [](RootObject* p, MissionCharacterFace* c, float value, int32_t which) {
        auto at = Pur(p)->entries.find(c);
        if (at != Pur(p)->entries.end()) at->second.level[which ? 1 : 0] = value;
    },
    [](RootObject* p, MissionCharacterFace* c, int32_t which) {
        auto at = Pur(p)->entries.find(c);
        return at != Pur(p)->entries.end() && at->second.side[which ? 1 : 0];
    },
    [](RootObject* p, ControlStateMachine*, AiEntity* entity, float level, int32_t, int32_t, int32_t, int32_t) {
        // The entity is merely remembered. The level is filed under the character the population
        // handed out last, so a registration has to follow its own spawn directly; another spawn
        // in between would put the level on the wrong character.
        Pur(p)->registered = entity;
        if (!Pur(p)->quiet) Pur(p)->log.push_back("register " + std::to_string(level));
        if (Pur(p)->population && Pur(p)->population->last)
            Pur(p)->entries[Pur(p)->population->last].level[0] = level;
    },
    [](RootObject* p, MissionCharacterFace* c) {
        if (!Pur(p)->quiet) Pur(p)->log.push_back("unregister");
        Pur(p)->entries.erase(c);
    },
};

// Traffic and the actor table may share their slots with another kit's stand-ins: the faces
// answer from the live kit object, whatever the slot holds.
KitTraffic* g_traffic = nullptr;
KitActorTable* g_actors = nullptr;
// Ignores the object passed in, because the slot may hold something that is not a KitTraffic and a
// cast would then be wrong.
KitTraffic* Tra(RootObject*) { return g_traffic; }

const TrafficFollowerFace kTrafficFace = {
    [](RootObject* p, const Vec4*, int32_t count, float progress, float speed, uint8_t finishedTest,
       uint8_t flag17) -> TrafficPathFollower* {
        // Inactive traffic gives no follower, which lets a test exercise the caller's failure
        // path.
        if (!Tra(p)->active) return nullptr;
        auto follower = std::make_unique<KitFollower>();
        follower->count = count;
        follower->startProgress = progress;
        follower->progress = progress;
        follower->speed = speed;
        follower->finishedTest = finishedTest;
        follower->flag17 = flag17;
        // The list owns the followers until the kit goes. Each is allocated by itself, so the
        // pointer handed out stays valid when the list grows. Removal just lowers the live count,
        // which leaves a removed follower readable.
        Tra(p)->followers.push_back(std::move(follower));
        ++Tra(p)->live;
        return Tra(p)->followers.back().get();
    },
    [](RootObject* p, TrafficPathFollower*) { --Tra(p)->live; },
};

const ActorLookupFace kActorFace = {
    [](RootObject*, uint32_t low, uint32_t high) -> MissionEntityTemplate* {
        KitActorTable* kit = g_actors;
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. High 1 and low 2 give 4294967298.
        const auto id = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
        auto at = kit->actors.find(id);
        return at == kit->actors.end() ? nullptr : at->second;
    },
};

}  // namespace

KitPopulation::KitPopulation() {
    ServiceTable::Set(ServiceId::PedPopulation, this);
    LevelFaces<MissionPopulationFace>::Set(ServiceId::PedPopulation, &kPopulationFace);
}

// The slot is cleared only if it still holds this object, so a service registered there in the
// meantime keeps its place.
KitPopulation::~KitPopulation() {
    LevelFaces<MissionPopulationFace>::Set(ServiceId::PedPopulation, nullptr);
    if (ServiceTable::Get(ServiceId::PedPopulation) == this) ServiceTable::Clear(ServiceId::PedPopulation);
}

// The line is logged before a character is taken, so a spawn that fails for lack of room is still
// on record.
KitPedCharacter* KitPopulation::Make(const std::string& line, int32_t category) {
    log.push_back(line + " cat=" + std::to_string(category));
    return Take(category);
}

// Reuse needs a free place, quiet mode and a spare. Outside quiet mode a new object is made each
// time, so earlier characters keep the state a test may want to inspect. With no place free the
// call also goes to MakeNew, which answers null.
inline KitPedCharacter* KitPopulation::Take(int32_t category) {
    if (free <= 0 || !quiet || !spare) return MakeNew(category);
    --free;
    ++live;
    last = spare;
    // The link lies inside the character, so it must be read before the object is destroyed below.
    spare = last->nextSpare;
    // Made again in place: no temporary to build and copy.
    last->~KitPedCharacter();
    // Construction in the same storage gives back the initial state without an allocation, and the
    // pointer in the owning list stays right. The log is null because this path is taken in quiet
    // mode.
    new (last) KitPedCharacter(nullptr);
    last->category = category;
    return last;
}

// Checks for room before touching anything, so a refused request leaves the counters and the last
// character as they were. With 1 free and 0 live, the first call turns them into 0 and 1, and the
// second returns null.
KitPedCharacter* KitPopulation::MakeNew(int32_t category) {
    if (free <= 0) return nullptr;
    --free;
    ++live;
    // The list keeps ownership and callers get a plain pointer, which stays valid until the
    // population goes.
    made.push_back(std::make_unique<KitPedCharacter>(quiet ? nullptr : &log));
    last = made.back().get();
    last->category = category;
    return last;
}

KitPursuit::KitPursuit() {
    ServiceTable::Set(ServiceId::PursuitSystem, this);
    LevelFaces<PursuitLevelFace>::Set(ServiceId::PursuitSystem, &kPursuitFace);
}

KitPursuit::~KitPursuit() {
    LevelFaces<PursuitLevelFace>::Set(ServiceId::PursuitSystem, nullptr);
    if (ServiceTable::Get(ServiceId::PursuitSystem) == this) ServiceTable::Clear(ServiceId::PursuitSystem);
}

// An occupied slot is left to its holder, but the face is installed regardless; it works because
// it goes through g_traffic. That one pointer allows a single live KitTraffic at a time.
KitTraffic::KitTraffic() {
    g_traffic = this;
    if (!ServiceTable::Get(ServiceId::TrafficManager)) ServiceTable::Set(ServiceId::TrafficManager, this);
    LevelFaces<TrafficFollowerFace>::Set(ServiceId::TrafficManager, &kTrafficFace);
}

KitTraffic::~KitTraffic() {
    LevelFaces<TrafficFollowerFace>::Set(ServiceId::TrafficManager, nullptr);
    if (ServiceTable::Get(ServiceId::TrafficManager) == this) ServiceTable::Clear(ServiceId::TrafficManager);
    g_traffic = nullptr;
}

// The face the game installed before the kit took the slot; given back on leaving, so suites
// that run later in the same process still find actors through the game's own table.
static const ActorLookupFace* g_characterKitSavedActorFace = nullptr;

// Another kit's actor table keeps the slot and its face.
KitActorTable::KitActorTable() {
    // Set even when the slot turns out to be taken.
    g_actors = this;
    if (ServiceTable::Get(ServiceId::ActorTable)) return;
    ServiceTable::Set(ServiceId::ActorTable, this);
    // The earlier face has to be read before the next line overwrites it, or there would be
    // nothing to give back.
    g_characterKitSavedActorFace = LevelFaces<ActorLookupFace>::Get(ServiceId::ActorTable);
    LevelFaces<ActorLookupFace>::Set(ServiceId::ActorTable, &kActorFace);
}

KitActorTable::~KitActorTable() {
    // True only for the kit that took the slot. One that returned early in its constructor changed
    // neither slot nor face, so it must not restore anything.
    if (ServiceTable::Get(ServiceId::ActorTable) == this) {
        LevelFaces<ActorLookupFace>::Set(ServiceId::ActorTable, g_characterKitSavedActorFace);
        g_characterKitSavedActorFace = nullptr;
        ServiceTable::Clear(ServiceId::ActorTable);
    }
    g_actors = nullptr;
}

namespace {

// The quiet machines' blocks; the free ones chained through their first bytes.
union QuietBlock {
    QuietBlock* nextFree;
    // Raw storage of the machine's size and alignment. It shares its first bytes with the link, so
    // the link holds only while the block is free.
    alignas(KitQuietMachine) unsigned char bytes[sizeof(KitQuietMachine)];
};
// One array holds the blocks. When the free count equals the total, no machine is living in it.
std::unique_ptr<QuietBlock[]> g_quietBlocks;
size_t g_quietCount = 0;
size_t g_quietFreeCount = 0;
QuietBlock* g_quietFree = nullptr;

// With no storage reserved the answer is false, which sends a pointer to the ordinary heap.
bool InQuietBlocks(const void* block) {
    const auto* at = static_cast<const QuietBlock*>(block);
    return g_quietCount != 0 && at >= g_quietBlocks.get() && at < g_quietBlocks.get() + g_quietCount;
}

}  // namespace

// Replaces the storage when it is too small and wholly free. After Reserve(8), Reserve(4) changes
// nothing, while Reserve(16) allocates anew if the 8 blocks are all back.
void KitQuietMachine::Reserve(int count) {
    // Blocks still in use keep the storage they have.
    if (g_quietFreeCount != g_quietCount || g_quietCount >= static_cast<size_t>(count)) return;
    g_quietBlocks = std::make_unique<QuietBlock[]>(static_cast<size_t>(count));
    g_quietCount = static_cast<size_t>(count);
    g_quietFreeCount = g_quietCount;
    g_quietFree = nullptr;
    // Chains from the last block to the first, so the first machine gets block 0 and the next ones
    // follow in memory. Testing before the decrement lets the unsigned index end at 0 without
    // wrapping.
    for (size_t i = g_quietCount; i-- > 0;) {
        g_quietBlocks[i].nextFree = g_quietFree;
        g_quietFree = &g_quietBlocks[i];
    }
}

// Falls back to the heap when the blocks run out, or when a larger derived class asks for more
// than a block holds. Running past the reserve therefore costs speed and does not fail.
void* KitQuietMachine::operator new(size_t size) {
    QuietBlock* block = g_quietFree;
    if (size > sizeof(QuietBlock) || !block) return ::operator new(size);
    g_quietFree = block->nextFree;
    --g_quietFreeCount;
    return block;
}

// The address alone tells where a machine came from, so heap and block machines can be deleted in
// any mix. Null lies in no block and goes to the global delete, which ignores it.
void KitQuietMachine::operator delete(void* block) {
    if (!InQuietBlocks(block)) {
        ::operator delete(block);
        return;
    }
    auto* freed = static_cast<QuietBlock*>(block);
    freed->nextFree = g_quietFree;
    // The block freed last is handed out next.
    g_quietFree = freed;
    ++g_quietFreeCount;
}

// Without a character the machine reports the origin, with 1 as the fourth component of a point.
void KitQuietMachine::GetPosition(Vec4* out) {
    if (character)
        character->GetPosition(out);
    else
        *out = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
}

// The array has a fixed size, so nothing is allocated; a listener beyond kMaxListeners is not
// kept. The same listener added twice takes two places.
void KitQuietMachine::AddListener(ControlEventListener* listener) {
    if (listenerCount < kMaxListeners) listeners[listenerCount++] = listener;
}

// Fills the gap with the last listener, so the order is not kept: removing A from A, B, C leaves
// C, B. One matching entry goes per call, and an unknown listener changes nothing.
void KitQuietMachine::RemoveListener(ControlEventListener* listener) {
    for (int i = 0; i < listenerCount; ++i) {
        if (listeners[i] != listener) continue;
        listeners[i] = listeners[--listenerCount];
        listeners[listenerCount] = nullptr;
        return;
    }
}

// Clears the vehicle and follows the character, so nothing of an earlier ride remains.
void KitQuietMachine::AttachOnFoot(ControlledCharacter* c) {
    character = c;
    vehicle = nullptr;
    follow = c;
    state = kOnFoot;
}

// The character is kept while the vehicle becomes the object to follow, so GetPosition still
// answers with the character's place.
void KitQuietMachine::AttachInVehicle(VehicleEntityBase* v, ControlledCharacter* c) {
    character = c;
    vehicle = v;
    follow = v;
    state = kInVehicle;
}

// The storage is reserved before the creator is registered, so the first machine made can already
// use it. Machines beyond the count come from the heap.
void CharacterStandIns::UseQuietMachines(int count) {
    KitQuietMachine::Reserve(count);
    // Default-initialised: every member has its initialiser, no zeroing of the block first.
    ObjectFactory::Register([]() -> RootObject* { return new KitQuietMachine; }, ObjectId::ControlStateMachine);
}

// Pursuit registration looks up the last spawned character through this pointer; without it a
// registered level would be filed nowhere.
CharacterStandIns::CharacterStandIns() { pursuit.population = &population; }

CharacterStandIns::~CharacterStandIns() = default;

}  // namespace testkit
