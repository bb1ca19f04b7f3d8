// The population's faces for the layers below it: the world root's init, update and draw, the
// world session's first update, the impact code's character lists, the mission characters'
// spawns and the player's character.
#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "characters/PedPopulationFaces.h"
#include "characters/PopulationPorts.h"
#include "session/ImpactFaces.h"
#include "session/MissionCharacterFaces.h"
#include "session/MissionEntity.h"
#include "session/MissionEntityLists.h"
#include "session/SessionFaces.h"
#include "session/WorldRoot.h"
#include "world/LevelServiceFaces.h"

namespace {

// Only the live population answers (a stand-in in the slot does not).
PedPopulation* Of(RootObject* service) {
    PedPopulation* live = PedPopulation::Live();
    // The match is on the address of the RootObject base, because PedPopulation has several bases
    // and the callers hold only that one. A null service gives null, and so does any call while no
    // population is live.
    return live != nullptr && service == static_cast<RootObject*>(live) ? live : nullptr;
}

// The implicit upcast needs the full definition of Character, since a base pointer can differ from
// the object's own address; a reinterpret cast would not adjust it.
MissionCharacterFace* Face(Character* c) { return c; }

// Passed as the wanted flags when a mission asks for a model.
constexpr uint32_t kMissionModelFlags = CharacterModelTable::kPedestrianFlag;

// The entries are positional: init, update, draw. A service that is not the live population makes
// each of them do nothing.
const RootServiceFace kPedPopulationFacesRootFace = {
    [](RootObject* service) {
        if (PedPopulation* p = Of(service)) p->Init();
    },
    [](RootObject* service) {
        if (PedPopulation* p = Of(service)) p->Update();
    },
    [](RootObject* service, RenderView* view) {
        if (PedPopulation* p = Of(service)) p->Render(view);
    },
};

// The world session's start runs one update, so the first spawn comes before play.
const SessionServiceFace kSessionFace = {
    [](RootObject* service) {
        if (PedPopulation* p = Of(service)) p->Update();
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

const CharacterListFace kListFace = {
    [](RootObject* service, int32_t index, HittableCharacter* const** out) {
        PedPopulation* p = Of(service);
        // The out pointer is cleared along with the zero count, so a caller never keeps an unset
        // list.
        if (p == nullptr) {
            *out = nullptr;
            return int32_t(0);
        }
        // The pointer leads into the population's own storage, so it must not be kept across a
        // spawn or release.
        return p->GetHittableList(index, out);
    },
    [](RootObject* service, const Vec4& point) {
        // The alert goes to the ports, not to the population; the service only decides whether it
        // is passed on.
        if (Of(service) != nullptr) GetPopulationPorts().AlertAround(point);
    },
    [](RootObject* service, HittableCharacter* victim) {
        if (Of(service) != nullptr) GetPopulationPorts().OnPlayerShot(victim);
    },
};

// The spawn entries return null both without a live population and when the spawn is refused, for
// example for category 13, a full list of 32 or an empty pool.
const MissionPopulationFace kMissionFace = {
    [](RootObject* service, const void*, int32_t) -> uint32_t {
        PedPopulation* p = Of(service);
        // The first argument is a constant 0, so no random number is drawn here, and the face's
        // last two arguments are ignored. A result of 0 also stands for no live population.
        return p != nullptr ? p->ChooseModel(0, kMissionModelFlags, 0, false, false) : 0u;
    },
    [](RootObject* service, uint32_t model, const Vec4& position, float heading, int32_t a, int32_t b,
       int32_t category) -> MissionCharacterFace* {
        PedPopulation* p = Of(service);
        // Here a is the condition and b the first action.
        Character* c = p != nullptr ? p->SpawnAtPosition(model, position, heading, a, b, category) : nullptr;
        return c != nullptr ? Face(c) : nullptr;
    },
    [](RootObject* service, uint32_t model, AiPositionedObject* source, const Vec4& position, int32_t a,
       int32_t modelClass, int32_t action, int32_t category) -> MissionCharacterFace* {
        PedPopulation* p = Of(service);
        // The position is taken as an offset from the source, and modelClass arrives as the drive
        // mode.
        Character* c =
            p != nullptr ? p->SpawnAttached(model, source, position, a, modelClass, action, category) : nullptr;
        return c != nullptr ? Face(c) : nullptr;
    },
    [](RootObject* service, const void* description, uint32_t size, uint32_t model,
       int32_t category) -> MissionCharacterFace* {
        PedPopulation* p = Of(service);
        Character* c = p != nullptr ? p->SpawnFromRecord(static_cast<const uint8_t*>(description), size, model,
                                                         category)
                                    : nullptr;
        return c != nullptr ? Face(c) : nullptr;
    },
    [](RootObject* service, const void* description, uint32_t size, uint32_t model, AiPositionedObject* seat,
       int32_t category) -> MissionCharacterFace* {
        PedPopulation* p = Of(service);
        if (p == nullptr) return nullptr;
        const auto* record = static_cast<const uint8_t*>(description);
        // Without a seat the record is spawned by the unattached path; with one, the seat is the
        // source it is attached to.
        Character* c = seat != nullptr ? p->SpawnFromAttachedRecord(record, size, model, seat, category)
                                       : p->SpawnFromRecord(record, size, model, category);
        return c != nullptr ? Face(c) : nullptr;
    },
    [](RootObject* service, MissionCharacterFace* character) {
        PedPopulation* p = Of(service);
        // The face pointer is first looked up among the listed characters. Release gets a copy of
        // the pointer, so the caller's own stays set and must be dropped after this call.
        if (p != nullptr) p->Release(p->FindCharacter(character));
    },
};

// Whole as the spawn reads it, and placing the character in the city.
const CharacterRecordCheckFace kRecordCheckFace = {
    [](RootObject* service, const void* record, uint32_t size) -> const char* {
        // Null means no fault, so without a live population the record is passed unchecked.
        if (Of(service) == nullptr) return nullptr;
        const auto* bytes = static_cast<const uint8_t*>(record);
        // This must precede the read below, which relies on the bytes and size having been
        // accepted.
        if (const char* fault = CharacterStateRecordFault(bytes, size)) return fault;
        CharacterStateRecord r;
        ReadCharacterStateRecord(bytes, size, &r);
        // An attached record is placed by its offset, any other by its position. An attached one
        // with offset (1, 0, 2) has those three numbers tested and its position field ignored; w
        // is not tested in either case.
        const Vec4 place = r.attached ? r.offset : r.position;
        const float xyz[3] = {place.x, place.y, place.z};
        return StoredVectorFault(r.attached ? "the seat offset" : "the position", xyz, kWithinCity);
    },
};

const PlayerCharacterFace kPlayerFace = {
    [](RootObject* service, AiPositionedObject* subject) -> MissionCharacterFace* {
        PedPopulation* p = Of(service);
        // Null when no listed character stands behind the subject.
        Character* c = p != nullptr ? p->FindCharacter(subject) : nullptr;
        return c != nullptr ? Face(c) : nullptr;
    },
};

// Registers the faces during static initialisation; the comma operator turns the void call into a
// value for the constant.
[[maybe_unused]] const bool kFacesRegistered = (RegisterPedPopulationFaces(), true);

}  // namespace

// The six tables share one service id and are told apart by face type. Only their addresses are
// handed over, which works because they have static storage; a repeated call passes the same
// addresses.
void RegisterPedPopulationFaces() {
    constexpr ServiceId id = ServiceId::PedPopulation;
    LevelFaces<RootServiceFace>::Set(id, &kPedPopulationFacesRootFace);
    LevelFaces<SessionServiceFace>::Set(id, &kSessionFace);
    LevelFaces<CharacterListFace>::Set(id, &kListFace);
    LevelFaces<MissionPopulationFace>::Set(id, &kMissionFace);
    LevelFaces<CharacterRecordCheckFace>::Set(id, &kRecordCheckFace);
    LevelFaces<PlayerCharacterFace>::Set(id, &kPlayerFace);
}
