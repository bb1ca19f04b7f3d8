/*
 * Builds a level mission section as raw bytes, and finds the mission's actors, nodes and cars
 * again through the service tables once a level has filled them. Vehicle, Rider and Walker each
 * append one object entry and one logic actor, and the index they return stands for both, so a
 * vehicle has to be added before its riders. ObjectStream writes the entries in that order, and
 * Section packs them with the logic, props and world sections. WriteLevelMissionModel works apart
 * from this, writing vehicle package and sound files into a folder.
 */
#include "script/kit/LevelPlayerMission.h"

#include <cmath>
#include <cstring>

#include "audio/kit/VsbWriter.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/DynamicsModelBase.h"
#include "kit/ChunkWriter.h"
#include "kit/TempFolder.h"
#include "kit/city/CityWriters.h"
#include "kit/city/MiniCity.h"
#include "kit/city/StreamWriters.h"
#include "render/RenderPackageFormat.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "session/MissionEntity.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"

namespace testkit {

namespace {

void LevelPlayerPut32(std::vector<uint8_t>& out, uint32_t value) {
    // Low byte first whatever the host's byte order: 0x4C50 goes out as 50 4C 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void LevelPlayerPutFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    // Copies the bit pattern, where a cast would convert the value: 1.0f must go out as
    // 0x3F800000, not as 1.
    std::memcpy(&bits, &value, 4);
    LevelPlayerPut32(out, bits);
}

// Counts from the start of the buffer, so 5 bytes padded to 4 become 8 and 8 stay 8. The multiple
// must not be zero.
void LevelPlayerPadTo(std::vector<uint8_t>& out, size_t multiple) {
    while (out.size() % multiple) out.push_back(0);
}

uint32_t LevelPlayerFloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

constexpr uint32_t kLevelPlayerVehicleObject = 1;
constexpr uint32_t kLevelPlayerCharacterObject = 2;
constexpr uint8_t kLevelPlayerCharacterActor = 2;
constexpr uint8_t kLevelPlayerVehicleActor = 3;
constexpr uint32_t kLevelPlayerRecordAlignment = 4;
constexpr uint32_t kLevelPlayerIdHigh = 0x4C50;

}  // namespace

// The bytes add up to 12 + 28 + 36 = 76, which is also the appearance offset written in the
// header, so that offset points just past the end. A field added to either record must move the
// lengths and offsets with it.
std::vector<uint8_t> ParkedCarRecord(const Vec4& at, float heading) {
    std::vector<uint8_t> out;
    // Container: format 4, header length 12, the state record's header length + 12, the state
    // record's offset, the appearance section's offset (12 + 64), a zero word.
    out.push_back(4);
    out.push_back(12);
    out.push_back(28 + 12);
    out.push_back(0);
    out.push_back(12);
    out.push_back(0);
    out.push_back(12 + 64);
    out.push_back(0);
    LevelPlayerPut32(out, 0);
    // Car state header: format 1, length 28, no velocity, six wheel values.
    out.push_back(1);
    out.push_back(28);
    out.push_back(0);
    out.push_back(0);
    for (int i = 0; i < 6; ++i) LevelPlayerPutFloat(out, 0.0f);
    // Pose: format 1, length 36, position, 1.0, orientation (x, y, z, w).
    out.push_back(1);
    out.push_back(36);
    out.push_back(0);
    out.push_back(0);
    LevelPlayerPutFloat(out, at.x);
    LevelPlayerPutFloat(out, at.y);
    LevelPlayerPutFloat(out, at.z);
    LevelPlayerPutFloat(out, 1.0f);
    LevelPlayerPutFloat(out, 0.0f);
    // A quaternion takes half the turn: heading pi/2 gives y and w of about 0.707, and heading 0
    // gives y 0 and w 1.
    LevelPlayerPutFloat(out, std::sin(heading * 0.5f));
    LevelPlayerPutFloat(out, 0.0f);
    LevelPlayerPutFloat(out, std::cos(heading * 0.5f));
    return out;
}

std::vector<uint8_t> SeatedCharacterRecord(const Vec4& seat, int32_t driveMode, uint8_t category) {
    std::vector<uint8_t> out;
    // Flags (bit 0: attached), condition 7 (sitting), category, offset, drive mode.
    out.push_back(1);
    out.push_back(0);
    out.push_back(7);
    out.push_back(category);
    LevelPlayerPutFloat(out, seat.x);
    LevelPlayerPutFloat(out, seat.y);
    LevelPlayerPutFloat(out, seat.z);
    // The cast keeps the bits of a negative drive mode, so -1 is written as FF FF FF FF.
    LevelPlayerPut32(out, uint32_t(driveMode));
    return out;
}

std::vector<uint8_t> StandingCharacterRecord(const Vec4& at, const Vec4& forward, uint8_t category) {
    std::vector<uint8_t> out;
    // Flags (bit 0 clear: free), condition 1 (standing), category, position, forward.
    out.push_back(0);
    out.push_back(0);
    out.push_back(1);
    out.push_back(category);
    // Only x, y and z are written, the w of both vectors is dropped: 4 + 6 * 4 = 28 bytes.
    for (float v : {at.x, at.y, at.z, forward.x, forward.y, forward.z}) LevelPlayerPutFloat(out, v);
    return out;
}

int32_t LevelPlayerMission::Vehicle(const Vec4& at, float heading, int32_t model, uint32_t flags) {
    // Taken before the entry is appended, so it is the new entry's own index. ActorProperties
    // looks the logic's actor up by the same number, which holds only while actors are added
    // through these methods and not straight to `logic`.
    const auto index = int32_t(entries_.size());
    entries_.push_back({kLevelPlayerVehicleObject, ParkedCarRecord(at, heading),
                        {LevelPlayerFloatBits(at.x), LevelPlayerFloatBits(at.y), LevelPlayerFloatBits(at.z),
                         uint32_t(model)}});
    // The low id word is the index plus one, so the first actor gets 1 and ids stay distinct
    // within the mission.
    logic.Actor(kLevelPlayerVehicleActor, uint32_t(index), kLevelPlayerIdHigh, uint32_t(index + 1))
        .Word("pFlags", flags);
    return index;
}

int32_t LevelPlayerMission::Rider(int32_t vehicle, uint32_t model, int32_t role, const Vec4& seat, int32_t driveMode,
                                  uint32_t flags) {
    const auto index = int32_t(entries_.size());
    // `vehicle` must be the index of an entry already added; it is not range checked. The
    // reference is good only until entries_ grows: the new entry copies the car's words before
    // push_back can reallocate, so `car` must not be used after that.
    const Entry& car = entries_[size_t(vehicle)];
    // The category the role gives (1-4: 0-3, 6-13: 4-11, else 12), as the record names it.
    const int32_t category = role >= 1 && role <= 4 ? role - 1 : (role >= 6 && role <= 13 ? role - 2 : 12);
    entries_.push_back({kLevelPlayerCharacterObject, SeatedCharacterRecord(seat, driveMode, uint8_t(category)),
                        {car.words[0], car.words[1], car.words[2], model, uint32_t(vehicle)}});
    logic.Actor(kLevelPlayerCharacterActor, uint32_t(index), kLevelPlayerIdHigh, uint32_t(index + 1))
        .Word("pRole", uint32_t(role))
        .Word("pFlags", flags);
    return index;
}

int32_t LevelPlayerMission::Walker(const Vec4& at, float heading, uint32_t model, int32_t role, uint32_t flags) {
    const auto index = int32_t(entries_.size());
    // The same mapping as in Rider, and the two must stay in step: role 1 gives 0, role 6 gives 4,
    // role 13 gives 11, while 5 and 14 both give 12.
    const int32_t category = role >= 1 && role <= 4 ? role - 1 : (role >= 6 && role <= 13 ? role - 2 : 12);
    // Uses the full angle, unlike the car's quaternion: heading 0 faces +z and pi/2 faces +x.
    const Vec4 forward(std::sin(heading), 0.0f, std::cos(heading), 0.0f);
    // No start vehicle: the fifth word names no mission object.
    entries_.push_back({kLevelPlayerCharacterObject, StandingCharacterRecord(at, forward, uint8_t(category)),
                        {LevelPlayerFloatBits(at.x), LevelPlayerFloatBits(at.y), LevelPlayerFloatBits(at.z), model,
                         kNoMissionObject}});
    logic.Actor(kLevelPlayerCharacterActor, uint32_t(index), kLevelPlayerIdHigh, uint32_t(index + 1))
        .Word("pRole", uint32_t(role))
        .Word("pFlags", flags);
    return index;
}

// Padding is measured from the stream's own start, so it gives true alignment only when the stream
// itself is placed on an aligned address. The records built above are 76, 20 or 28 bytes, all
// multiples of 4, so the pads add nothing for them and matter only if a record of another length
// is introduced.
std::vector<uint8_t> LevelPlayerMission::ObjectStream() const {
    std::vector<uint8_t> out;
    LevelPlayerPut32(out, uint32_t(entries_.size()));
    for (const Entry& entry : entries_) {
        LevelPlayerPadTo(out, 4);
        LevelPlayerPut32(out, entry.type);
        LevelPlayerPadTo(out, 2);
        // The shift binds before the or: a 76-byte car record gives 0x0400004C. The size has to
        // stay below 1 << 24 or it would run into the alignment.
        LevelPlayerPut32(out, uint32_t(entry.record.size()) | kLevelPlayerRecordAlignment << 24);
        LevelPlayerPadTo(out, kLevelPlayerRecordAlignment);
        out.insert(out.end(), entry.record.begin(), entry.record.end());
        LevelPlayerPadTo(out, 4);
        // No word count is written; a reader has to know it from the type, four for a vehicle and
        // five for a character.
        for (uint32_t word : entry.words) LevelPlayerPut32(out, word);
    }
    return out;
}

std::vector<uint8_t> LevelPlayerMission::Section() const {
    ChunkWriter em;
    em.AddContainer("LELD", logic.Build());
    // The 6 is the alignment as a power of two, 64 bytes, which keeps the pads inside the stream
    // true.
    em.Add("EMOB", ObjectStream(), 0, {}, 6);
    // Without props the chunk is left out altogether, not written empty.
    if (!props.empty()) {
        std::vector<uint8_t> empr;
        LevelPlayerPut32(empr, 0);
        for (const auto& record : props)
            for (uint32_t word : record) LevelPlayerPut32(empr, word);
        em.Add("EMPR", empr, 0, {}, 2);
    }
    for (const citykit::StepChunk& section : worldSections) em.Add(section.tag, section.bytes, section.version, {}, 4);
    return em.BuildImageV3();
}

// `model` should differ from 2 and from the city's car code, since equal codes are not merged and
// would be written twice.
void WriteLevelMissionModel(const TempFolder& folder, int32_t model) {
    // Model 2 (a drivable traffic car), the car's and the extra one.
    const std::vector<std::pair<int32_t, citykit::Bytes>> models = {{2, MiniCity::TrafficCarRecord(2)},
                                                                    {MiniCity::kCarModel, MiniCity::CarRecord()},
                                                                    {model, MiniCity::TrafficCarRecord(model)}};
    ChunkWriter w;
    for (const auto& [code, record] : models) {
        ChunkWriter inner;
        inner.Add("UPVH", record);
        if (code == 10) inner.Add("PADD", citykit::Bytes(3000, 0x33));
        if (code == 27) inner.Add("UPVH", citykit::UpvhRecord(28)).Add("UPVH", citykit::UpvhRecord(29));
        ChunkLayout chunk;
        chunk.tag = uint32_t(code);
        chunk.alignLog2 = 4;
        chunk.data = inner.BuildImageV3();
        w.Add(std::move(chunk));
    }
    // A second pass in the same order, so the render packages follow all the vehicle chunks and
    // package i belongs to models[i]. Only the city's car gets a real one, the others 48 filler
    // bytes.
    for (size_t i = 0; i < models.size(); ++i) {
        if (models[i].first == MiniCity::kCarModel)
            w.Add("MDPC", MiniCity::CarRenderPackage(), kMdpcVersion);
        else
            w.Add("MDPC", citykit::Bytes(48, uint8_t(0x40 + i)));
    }
    folder.Write("Vehicles/Miami.vvs", citykit::AsString(w.BuildStreamed()));
    // One sound record for each code in `models`; a model added there needs its record here too.
    soundkit::VehicleSoundsRecord car, traffic, extra;
    car.key = MiniCity::kCarModel;
    traffic.key = 2;
    extra.key = model;
    folder.Write("SOUNDS/MIAMI.VSB", soundkit::WriteVsbFile({car, traffic, extra}, {}));
}

MissionEntityTemplate* LevelMissionActor(uint32_t index) {
    // The table is looked up on every call, so an empty slot gives null, as does an index equal to
    // the count.
    auto* actors = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
    return actors && index < actors->Count() ? actors->GetAt(index) : nullptr;
}

ScriptNode* LevelMissionNode(uint32_t index) {
    auto* table = ServiceTable::Get<NodeTable>(ServiceId::NodeTable);
    return table && index < table->Count() ? table->GetAt(index) : nullptr;
}

void HashLevelMissionNodes(KitHasher& hash, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        ScriptNode* node = LevelMissionNode(i);
        // A missing node hashes as -1, apart from a stopped one (0) and a running one (1), and
        // every index adds a value.
        hash.Int(node ? int(node->IsRunning()) : -1);
    }
}

MissionVehicleBase* LevelMissionActorVehicle(uint32_t index) {
    MissionEntityTemplate* actor = LevelMissionActor(index);
    return actor ? AsMissionVehicle(actor->Entity()) : nullptr;
}

VehicleEntityBase* LevelMissionActorCar(uint32_t index) {
    MissionVehicleBase* vehicle = LevelMissionActorVehicle(index);
    return vehicle ? vehicle->GetVehicle() : nullptr;
}

CarDynamics* LevelMissionCarDynamics(VehicleEntityBase* car) {
    // Stays null when there is no car, which the return below relies on.
    DynamicsModel* dynamics = nullptr;
    if (car) car->GetDynamics(&dynamics);
    // The level's car models make car dynamics models.
    return dynamics ? static_cast<CarDynamics*>(static_cast<DynamicsModelBase*>(dynamics)) : nullptr;
}


}  // namespace testkit
