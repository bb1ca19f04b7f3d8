#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/GameClock.h"
#include "physics/PhysBody.h"
#include "platform/Debug.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "session/MissionStateStore.h"
#include "session/MissionTimer.h"
#include "session/MissionVehicleTemplate.h"
#include "session/kit/CharacterKit.h"
#include "session/kit/MissionVehicleKit.h"
#include "session/kit/PropertyKit.h"
#include "session/kit/StateBlockWriter.h"

namespace {

using testkit::KitProperty;
using testkit::KitPropertySource;
using testkit::MissionVehicleScene;
using testkit::StateBlockWriter;
using Bytes = std::vector<uint8_t>;

// Actor ids one bit apart, so that a bit flipped in one id can name the other actor; their high
// word keeps them two bits or more from the timer's (128), the recent models' (129) and a
// dropped object's (666), which a changed id cannot be told from.
constexpr uint32_t kCarLow = 0x3107, kCarHigh = 0x21;
constexpr uint32_t kManLow = 0x3107, kManHigh = 0x23;

void Put(Bytes& b, size_t at, const void* value, size_t size) { std::memcpy(b.data() + at, value, size); }
void PutF(Bytes& b, size_t at, float value) { Put(b, at, &value, 4); }

Bytes Matrix(float x, float y, float z) {
    Bytes b(64, 0);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    Put(b, 0, m, 64);
    return b;
}

// A whole vehicle record from its stored layout: lead words (dynamics at 12, blocks at 76), a
// car state record at rest (28-byte header with six wheel values, 36-byte pose) and the
// 32-byte main block.
Bytes VehicleRecord() {
    Bytes b(108, 0);
    b[0] = 4;
    b[1] = 12;
    const uint16_t dynamics = 12, blocks = 76;
    Put(b, 4, &dynamics, 2);
    Put(b, 6, &blocks, 2);
    b[12] = 1;
    b[13] = 28;
    for (int w = 0; w < 6; ++w) PutF(b, 16 + 4 * w, 0.1f);
    b[40] = 1;
    b[41] = 36;
    PutF(b, 44, 20.0f);
    PutF(b, 48, 1.0f);
    PutF(b, 52, -4.0f);
    PutF(b, 56, 1.0f);
    PutF(b, 72, 1.0f);  // orientation w
    b[76] = 5;
    b[77] = 32;
    for (int c = 0; c < 5; ++c) PutF(b, 80 + 4 * c, 1.0f);
    PutF(b, 100, 0.25f);
    return b;
}

Bytes Weapons() {
    Bytes b(MissionCharacterTemplate::kWeaponsSize, 0);
    const int32_t rounds = 30, active = 2;
    Put(b, 4 * 2, &rounds, 4);
    Put(b, 36, &active, 4);
    return b;
}

// The saved block of a mission with a restoring car and a restoring player, and the timer.
Bytes SavedBlock() {
    return StateBlockWriter()
        .Object(kCarLow, kCarHigh)
        .Record(MissionVehicleTemplate::kStateKind, VehicleRecord())
        .Record(MissionVehicleTemplate::kMatrixKind, Matrix(20.0f, 1.0f, -4.0f))
        .Object(kManLow, kManHigh)
        .FloatRecord(MissionCharacterTemplate::kDamageKind, 0.25f)
        .FloatRecord(MissionCharacterTemplate::kFelonyKind, 0.5f)
        .Record(MissionCharacterTemplate::kMatrixKind, Matrix(3.0f, 0.0f, 7.0f))
        .Record(MissionCharacterTemplate::kWeaponsKind, Weapons())
        .Record(MissionCharacterTemplate::kOnFootKind, {1, 0, 0, 0})
        .Object(MissionStateStore::kTimerIdLow, 0)
        .FloatRecord(MissionStateStore::kTimerKind, 12.5f)
        .Build();
}

// Where each record's kind word lies in a block.
std::vector<size_t> KindOffsets(const Bytes& block) {
    std::vector<size_t> offsets;
    uint32_t objects = 0;
    std::memcpy(&objects, block.data(), 4);
    size_t at = 16;
    for (uint32_t o = 0; o < objects; ++o) {
        uint32_t records = 0;
        std::memcpy(&records, block.data() + at + 8, 4);
        at += 16;
        for (uint32_t r = 0; r < records; ++r) {
            offsets.push_back(at);
            uint32_t size = 0;
            std::memcpy(&size, block.data() + at + 4, 4);
            at = (at + 16 + size + 15) / 16 * 16;
        }
    }
    return offsets;
}

std::string Text(const float* values, int count) {
    std::string out;
    char item[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(item, sizeof item, "%a ", double(values[i]));
        out += item;
    }
    return out;
}

// The mission as it starts with a loaded block: the actors load (registering as restorers),
// the block is checked, then the car and the player spawn and activate and the timer restores.
struct MissionStateRestoreTest : ::testing::Test {
    MissionStateRestoreTest() {
        scene.UsePhysics();
        ServiceTable::Set(ServiceId::GameClock, &clock);
        ServiceTable::Set(ServiceId::MissionTimer, &timer);
    }
    ~MissionStateRestoreTest() override {
        ServiceTable::Clear(ServiceId::MissionTimer);
        ServiceTable::Clear(ServiceId::GameClock);
    }

    struct Outcome {
        bool kept = false;
        std::vector<std::string> values;  // one entry per restorable value
    };

    Outcome Run(const Bytes& block) {
        Outcome out;
        scene.store->Clear();
        timer.Init();
        timer.SetValue(10.0f);
        kit.population.free = 64;
        kit.population.log.clear();
        MissionVehicleTemplate car;
        MissionCharacterTemplate man;
        KitPropertySource carProperties({KitProperty::Flags(
            "pFlags", MissionVehicleTemplate::kActivateAtSpawn | MissionVehicleTemplate::kRestore)});
        car.Load(&carProperties, 0, int64_t((uint64_t(kCarHigh) << 32) | kCarLow));
        KitPropertySource manProperties(
            {KitProperty::Int("pRole", 1), KitProperty::Flags("pFlags", MissionCharacterTemplate::kRestore)});
        man.Load(&manProperties, 0, int64_t((uint64_t(kManHigh) << 32) | kManLow));

        scene.store->LoadBlock(block.data(), uint32_t(block.size()));
        out.kept = scene.store->CheckRestore();

        MissionRecordReader record;
        MissionStreamCursor cursor = scene.Entry(10.0f, 0.0f, 5.0f, 6, Bytes(16, 0x11), &record);
        car.Spawn(ObjectId::MissionVehicle, &record, cursor);
        alignas(64) static uint8_t words[32];
        const float xyz[3] = {1.0f, 2.0f, 3.0f};
        const uint32_t rest[2] = {5, kNoMissionObject};
        std::memcpy(words, xyz, 12);
        std::memcpy(words + 12, rest, 8);
        MissionStreamCursor manCursor{words, words + 20};
        man.Spawn(ObjectId::MissionCharacter, nullptr, manCursor);
        man.Activate();
        scene.store->RestoreTimer();

        MissionVehicleBase* v = car.Vehicle();
        testkit::KitMissionCar* live = MissionVehicleScene::CarOf(v);
        if (live && live->setupConfiguration && live->setupSize > 0) {
            const auto* bytes = static_cast<const uint8_t*>(live->setupConfiguration);
            out.values.push_back("config " + std::string(bytes, bytes + live->setupSize));
        } else {
            out.values.push_back("config none");
        }
        if (v && v->GetBody()) {
            const Vec4 p = *PhysBody::GetPosition(v->GetBody());
            const Quat q = *PhysBody::GetOrientation(v->GetBody());
            const float placed[7] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w};
            out.values.push_back("car " + Text(placed, 7));
        } else {
            out.values.push_back("car none");
        }
        testkit::KitPedCharacter* real = kit.population.last;
        MissionCharacter* c = man.Character();
        if (real && c) {
            out.values.push_back("health " + Text(&real->health, 1));
            const float felony = c->Felony()->GetFelony(0);
            out.values.push_back("felony " + Text(&felony, 1));
            out.values.push_back("placed " + Text(&real->placed.m[0][0], 16));
            for (int k = 0; k < 9; ++k) out.values.push_back("ammo " + std::to_string(real->ammo[k]));
            out.values.push_back("kind " + std::to_string(real->currentKind));
            out.values.push_back("presence " + std::to_string(c->Presence()));
        }
        const float seconds = timer.GetValue();
        out.values.push_back("timer " + Text(&seconds, 1));

        man.Deactivate();
        if (man.Character()) man.Character()->Stop();
        delete man.Entity();
        car.Deactivate();
        if (v) {
            v->ReleaseOrder();
            delete static_cast<MissionVehicle*>(v);
        }
        return out;
    }

    MissionVehicleScene scene;
    testkit::CharacterStandIns kit;
    GameClock clock;
    MissionTimer timer;
};

// Every byte of a saved block changed, one at a time, every bit of its objects flipped, and
// every record's kind set to each kind: each load is refused whole (nothing restored),
// restored exactly, or restored with exactly that one value different; never an object dropped
// while others restore, nor a record applied to another object or applied twice.
TEST_F(MissionStateRestoreTest, OneByteChangedAnywhereIsRefusedWholeOrChangesOneValue) {
    const Bytes block = SavedBlock();
    const Outcome saved = Run(block);
    const Outcome none = Run(Bytes(4096, 0));
    ASSERT_TRUE(saved.kept);
    ASSERT_EQ(saved.values.size(), none.values.size());
    // Everything restorable is seen restored.
    for (size_t i = 0; i < saved.values.size(); ++i) {
        if (saved.values[i].rfind("ammo", 0) == 0) continue;  // ammo: only kind 2 differs
        EXPECT_NE(saved.values[i], none.values[i]) << saved.values[i];
    }
    // The objects end at the last byte written; past them every change is the same refusal.
    size_t used = block.size();
    while (used > 0 && block[used - 1] == 0) --used;
    used = (used + 31) / 16 * 16;
    int refused = 0, exact = 0, oneValue = 0;
    const auto judge = [&](const Bytes& damaged, const std::string& change) {
        const Outcome o = Run(damaged);
        if (!o.kept) {
            ++refused;
            EXPECT_EQ(o.values, none.values) << "refused but something restored: " << change;
            return;
        }
        ASSERT_EQ(o.values.size(), saved.values.size()) << change;
        std::string differing;
        int count = 0;
        for (size_t i = 0; i < o.values.size(); ++i) {
            if (o.values[i] == saved.values[i]) continue;
            ++count;
            differing += "\n  " + saved.values[i].substr(0, 8) + " -> " + o.values[i].substr(0, 40);
        }
        if (count > 1) ADD_FAILURE() << change << " half-applied:" << differing;
        ++(count == 0 ? exact : oneValue);
    };
    for (uint8_t change : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x02), uint8_t(0x04), uint8_t(0x08), uint8_t(0x10),
                           uint8_t(0x20), uint8_t(0x40), uint8_t(0x80)}) {
        const size_t end = change == 0xFF || change == 0x01 ? block.size() : used;
        for (size_t at = 0; at < end; ++at) {
            Bytes damaged = block;
            damaged[at] ^= change;
            judge(damaged, "byte " + std::to_string(at) + " ^ " + std::to_string(change));
        }
    }
    // Every record's kind set to each kind: a record turned into another of its object's kinds
    // (the felony stored as a second damage) is refused, not applied twice.
    for (size_t at : KindOffsets(block)) {
        for (uint8_t kind = 0; kind < StateRecord::kKindCount; ++kind) {
            if (block[at] == kind) continue;
            Bytes damaged = block;
            damaged[at] = kind;
            judge(damaged, "byte " + std::to_string(at) + " = " + std::to_string(kind));
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(exact, 0);
    EXPECT_GT(oneValue, 0);
    RecordProperty("refused", refused);
    RecordProperty("exact", exact);
    RecordProperty("one_value", oneValue);
}

// The block is checked against the running mission: an object no restoring actor names, an id
// stored twice, a record its actor does not take, or a count leaving an object behind refuse it.
TEST_F(MissionStateRestoreTest, BlocksThatDoNotFitTheMissionAreRefusedWhole) {
    const auto car = [](StateBlockWriter& w) -> StateBlockWriter& {
        return w.Object(kCarLow, kCarHigh).Record(MissionVehicleTemplate::kMatrixKind, Matrix(20, 1, -4));
    };
    const struct {
        const char* what;
        Bytes block;
        bool kept;
    } cases[] = {
        {"the car alone", [&] { StateBlockWriter w; return car(w).Build(); }(), true},
        {"an actor the mission lacks", [&] { StateBlockWriter w; return car(w).Object(0x99, 0x21).FloatRecord(2, 0.5f).Build(); }(), false},
        {"the car twice", [&] { StateBlockWriter w; car(w); return car(w).Build(); }(), false},
        {"a kind the car does not restore", [&] { StateBlockWriter w; return car(w).FloatRecord(2, 0.5f).Build(); }(), false},
        {"a matrix whose size field lies", [&] {
             return StateBlockWriter().Object(kCarLow, kCarHigh).Record(3, Matrix(20, 1, -4), 60).Build();
         }(), false},
        {"a vehicle record cut short", [&] {
             Bytes record = VehicleRecord();
             record.resize(90);
             return StateBlockWriter().Object(kCarLow, kCarHigh).Record(1, record).Build();
         }(), false},
        {"an object count one short", [&] {
             StateBlockWriter w;
             car(w).Object(MissionStateStore::kTimerIdLow, 0).FloatRecord(6, 1.0f).ObjectCountField(1);
             return w.Build();
         }(), false},
        {"a timer record of another kind", [&] {
             StateBlockWriter w;
             return car(w).Object(MissionStateStore::kTimerIdLow, 0).FloatRecord(2, 1.0f).Build();
         }(), false},
        {"the damage twice (the felony's kind changed)", [&] {
             return StateBlockWriter().Object(kManLow, kManHigh).FloatRecord(2, 0.25f).FloatRecord(2, 0.5f).Build();
         }(), false},
        {"the timer twice in its object", [&] {
             StateBlockWriter w;
             return car(w).Object(MissionStateStore::kTimerIdLow, 0).FloatRecord(6, 1.0f).FloatRecord(6, 2.0f).Build();
         }(), false},
        {"the car under the man's id", [&] {
             return StateBlockWriter().Object(kManLow, kManHigh).Record(MissionVehicleTemplate::kStateKind, VehicleRecord()).Build();
         }(), false},
        {"on foot 2", [&] { return StateBlockWriter().Object(kManLow, kManHigh).Record(8, {2, 0, 0, 0}).Build(); }(), false},
        {"a dropped object beside the car", [&] {
             StateBlockWriter w;
             return car(w).Object(MissionStateStore::kDroppedIdLow, 0).FloatRecord(6, 1.0f).Build();
         }(), true},
    };
    for (const auto& c : cases) {
        platform::headless::ClearDebugLog();
        const Outcome o = Run(c.block);
        EXPECT_EQ(o.kept, c.kept) << c.what;
        EXPECT_EQ(platform::headless::DebugLog().find("saved state refused") != std::string::npos, !c.kept) << c.what;
        if (!c.kept) {
            EXPECT_EQ(scene.store->FindObject(kCarLow, kCarHigh), nullptr) << c.what;
        }
    }
}

// A saved matrix placing the car or the man outside the city (farther than 1e6 from zero, where a
// mission file's record may not place them either) refuses the block whole with a line naming
// the record, the value and the bound: both stay where the mission puts them without a block.
// The block's bytes as stored: one object, one 64-byte transform record.
TEST_F(MissionStateRestoreTest, ATransformPlacingItsObjectOutsideTheCityRefusesTheBlock) {
    const Outcome none = Run(Bytes(4096, 0));
    const struct {
        uint32_t low, high;
        size_t word;  // of the matrix
        float value;
        const char* fault;  // empty: kept
    } cases[] = {
        {kCarLow, kCarHigh, 12, 1e30f, "x is 1e+30, outside -1e+06 to 1e+06"},
        {kCarLow, kCarHigh, 13, -2e6f, "y is -2000000, outside -1e+06 to 1e+06"},
        {kCarLow, kCarHigh, 14, 1000001.0f, "z is 1000001, outside -1e+06 to 1e+06"},
        {kManLow, kManHigh, 12, -1e30f, "x is -1e+30, outside -1e+06 to 1e+06"},
        {kCarLow, kCarHigh, 12, 1e6f, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.high) + " word " + std::to_string(c.word) + " " + std::to_string(c.value));
        Bytes block(4096, 0);
        const uint32_t words[] = {1, 0, 0, 0, c.low, c.high, 1, 0, MissionVehicleTemplate::kMatrixKind, 64, 0, 0};
        Put(block, 0, words, sizeof words);
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 1, -4, 1};
        Put(block, 48, m, sizeof m);
        PutF(block, 48 + 4 * c.word, c.value);
        platform::headless::ClearDebugLog();
        const Outcome o = Run(block);
        const std::string log = platform::headless::DebugLog();
        const bool refused = *c.fault != 0;
        EXPECT_EQ(o.kept, !refused);
        if (!refused) {
            EXPECT_EQ(log.find("refused"), std::string::npos) << log;
            EXPECT_NE(o.values[1], none.values[1]);  // the car placed by the block
            continue;
        }
        const std::string fault = "record kind 3: transform position " + std::string(c.fault);
        EXPECT_NE(log.find("MissionStateStore: state block refused (" + fault + "), no objects read\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find("MissionStateStore: saved state refused (" + fault + "), nothing restored\n"), std::string::npos)
            << log;
        EXPECT_EQ(o.values, none.values);
    }
}

}  // namespace
