#pragma once
// The mission objects that every player viewport draws and that the radar shows as blips
// (ServiceTable slot 113): markers and script objects add themselves with blip kind 5, the
// character-control actor its character with kind 4 or 3. Created empty by the game mode,
// never saved. Main thread only.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"

class AiPositionedObject;
struct ViewFrameContext;

// What a mission object shows: its position, its drawing and the positioned object (interface
// kind 10) of its owner, or null.
class MissionDisplayObject {
public:
    virtual ~MissionDisplayObject() = default;
    virtual void GetPosition(Vec4* out) = 0;
    virtual void Draw(ViewFrameContext* context) = 0;
    virtual AiPositionedObject* GetOwnerPositioned() = 0;
};

// One radar blip as the HUD's radar takes it.
struct RadarBlip {
    uint32_t kind;
    Vec4 position;
    float heading;
    uint32_t flag;
};

// The HUD radar of one player view; the front end implements it.
class RadarBlipTarget {
public:
    virtual ~RadarBlipTarget() = default;
    virtual void AddBlip(const RadarBlip& blip) = 0;
};

class MissionDisplayList : public RootObject {
public:
    static constexpr uint32_t kCapacity = 32;
    // Blip kinds whose heading comes from the owner's positioned object.
    static constexpr uint32_t kHeadingKindA = 3, kHeadingKindB = 4;

    static MissionDisplayList* Instance();

    virtual void Init() {}
    // Appends {object, flag, blip kind}; a 33rd entry is refused.
    virtual void Add(MissionDisplayObject* object, uint32_t blipKind, uint32_t flag);
    // Removes the first entry of the object; later entries move up. Unknown: nothing.
    virtual void Remove(MissionDisplayObject* object);
    // Every entry's Draw, in order.
    virtual void DrawAll(ViewFrameContext* context);
    // One blip per entry, in order.
    virtual void AddRadarBlips(RadarBlipTarget* radar);

    uint32_t Count() const { return count_; }
    MissionDisplayObject* ObjectAt(uint32_t i) const { return i < count_ ? entries_[i].object : nullptr; }

private:
    struct Entry {
        MissionDisplayObject* object;
        uint32_t flag;
        uint32_t blipKind;
    };
    Entry entries_[kCapacity] = {};
    uint32_t count_ = 0;
};
