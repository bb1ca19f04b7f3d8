// Character state records. The input is the record, its size the input's size; its last byte
// also picks the category given to the spawns. The reader must stay inside the bytes and accept
// only what the game could have written; a character spawned from the record (the free-form
// spawn and the attached spawn on a source object) must write it back as it was read, and the
// written record must read back the same. The weapons the player's spawn takes go back at the
// despawn.
#include <cmath>
#include <cstring>
#include <vector>

#include "characters/Character.h"
#include "characters/CharacterStateRecord.h"
#include "characters/Weapon.h"
#include "characters/WeaponManager.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "kit/FuzzKit.h"

namespace {

Character* g_character = nullptr;

// A source turned a quarter about the vertical, away from the origin.
struct TurnedSource : AiPositionedObject {
    void GetPosition(Vec4* out) override { *out = Vec4(10, 0, 20, 1); }
    void GetMatrix(Mat44* out) override {
        *out = Mat44::Identity();
        out->SetRow(0, Vec4(0, 0, -1, 0));
        out->SetRow(2, Vec4(1, 0, 0, 0));
        out->SetRow(3, Vec4(10, 0, 20, 1));
    }
} g_source;

bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Same(const Vec4& a, const Vec4& b) {
    return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0 &&
           std::memcmp(&a.z, &b.z, sizeof(float)) == 0;
}

// The character's record as written, read back.
CharacterStateRecord WrittenBack(int32_t expectedSize, int32_t category) {
    int32_t size = 0, alignment = 0;
    g_character->GetStateRecordSize(&size, &alignment);
    FUZZ_CHECK(size == expectedSize && alignment == 4);
    std::vector<uint8_t> out(size_t(size), 0xEE);
    g_character->WriteStateRecord(out.data());
    FUZZ_CHECK(out[3] == uint8_t(category));
    CharacterStateRecord back;
    FUZZ_CHECK(ReadCharacterStateRecord(out.data(), out.size(), &back));
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    BeginInput();
    auto* weapons = CreateService<WeaponManager>(ServiceId::WeaponManager);
    FUZZ_CHECK(weapons != nullptr);
    weapons->Init();
    g_character = static_cast<Character*>(ObjectFactory::Create(ObjectId::Character));
    FUZZ_CHECK(g_character != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    // An exact-size copy so that a read past the input is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* record = bytes.empty() ? nullptr : bytes.data();
    const int32_t category = size > 0 ? int32_t(data[size - 1] % 13) : 0;
    const uint32_t weaponsBefore = MemoryPools::Table().BlocksInUse(Weapon::kPool);

    CharacterStateRecord r;
    const bool accepted = ReadCharacterStateRecord(record, size, &r);
    if (accepted) {
        CountAccepted();
        FUZZ_CHECK(size >= CharacterStateRecord::SizeOf(data[0]));
        FUZZ_CHECK(r.attached == ((data[0] & 1) != 0));
        FUZZ_CHECK(r.condition >= 1 && r.condition <= 9);
        FUZZ_CHECK(r.driveMode >= 0 && r.driveMode <= 17);
        FUZZ_CHECK(Finite(r.position) && Finite(r.forward) && Finite(r.offset));
        FUZZ_CHECK(r.position.w == 1.0f && r.forward.w == 0.0f && r.offset.w == 0.0f);
    }

    // The free-form spawn takes only an accepted free record.
    const bool free = g_character->InitFromRecord(record, size, nullptr, 0, category);
    FUZZ_CHECK(free == (accepted && !r.attached));
    if (free) {
        FUZZ_CHECK(g_character->GetCategory() == category);
        const CharacterStateRecord back = WrittenBack(28, category);
        FUZZ_CHECK(!back.attached);
        FUZZ_CHECK(back.condition == (r.condition == 6 ? 1u : r.condition));
        FUZZ_CHECK(Same(back.position, r.position) && Same(back.forward, r.forward));
        g_character->Despawn();
    }

    // The attached spawn takes only an accepted attached record.
    const bool attached = g_character->InitFromAttachedRecord(record, size, &g_source, nullptr, 0, category);
    FUZZ_CHECK(attached == (accepted && r.attached));
    if (attached) {
        FUZZ_CHECK(g_character->IsAttached() && g_character->GetDriveMode() == r.driveMode);
        const CharacterStateRecord back = WrittenBack(20, category);
        FUZZ_CHECK(back.attached && back.condition == r.condition && back.driveMode == r.driveMode);
        FUZZ_CHECK(Same(back.offset, r.offset));
        g_character->Despawn();
    }
    FUZZ_CHECK(MemoryPools::Table().BlocksInUse(Weapon::kPool) == weaponsBefore);
    return 0;
}
