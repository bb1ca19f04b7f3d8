#pragma once
// Stand-ins for the mission entity classes (ObjectFactory 199-210, whose classes do not exist
// yet) and the impact resolver, for the actor template tests. Each entity reads a length word,
// takes its position from the first three floats of that many bytes ((0, 0, 0) when the data
// is shorter), notes every call on the kit's one log and answers every interface kind but 7,
// 11 and 16. Installed for the kit's lifetime; the earlier registrations come back after.
#include <cstdint>
#include <string>
#include <vector>

#include "session/ImpactResolver.h"
#include "session/MissionEntity.h"

namespace testkit {

class KitEntity : public MissionEntity {
public:
    explicit KitEntity(int classId);
    ~KitEntity() override;
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void* GetInterface(int32_t kind) override;
    void Activate() override;
    void Deactivate() override;
    bool InitAttached(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate* attachTo,
                      float value) override;
    bool InitRoute(MissionRecordReader* record, MissionEntityTemplate* character, MissionStreamCursor& cursor,
                   float speed, uint32_t flags, float burnoutTime) override;
    bool InitCamera(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate* lookAt,
                    MissionEntityTemplate* attachTo, float zoom, float blur, float speed) override;
    void SetAttachTo(MissionEntityTemplate* attachTo) override;
    void SetAdaptiveFlag(int32_t which, bool value) override;
    void SetMaxAdaptiveHeight(float height) override;
    void SetType(int32_t type) override;
    void SetEndPoint(int32_t index, const Vec4& point) override;

    int classId;
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    bool active = false;
    MissionEntityTemplate* linked[2] = {nullptr, nullptr};  // attach / character / look-at, attach
    Vec4 ends[2];

private:
    struct Position : AiObjectInterface {
        KitEntity* owner;
        void GetPosition(Vec4* out) override { *out = owner->position; }
    };
    struct Positioned : PositionedObject {
        KitEntity* owner;
        void GetPosition(Vec4* out) override { *out = owner->position; }
        void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
        float GetScalarState() override { return 0.0f; }
        void GetVelocity(Vec4* out) override { *out = Vec4(0.0f, 0.0f, 0.0f, 0.0f); }
        float GetRadius() override { return 1.0f; }
        float GetLength() override { return 1.0f; }
        float GetHeight() override { return 1.0f; }
        float GetWidth() override { return 1.0f; }
    };
    struct Zone : ZoneInterface {
        bool Contains(const Vec4&) override { return false; }
        float GetRadius() override { return 1.0f; }
        float SignedDistance(const Vec4&) override { return 1.0f; }
    };
    struct Clip : ClipInterface {
        KitEntity* owner;
        bool IsCollected() override { return false; }
        bool IsActive() override { return owner->active; }
        void SetCollected(uint8_t) override {}
        void SetClips(uint32_t count) override;
    };
    Position position_;
    Positioned positioned_;
    Zone zone_;
    Clip clip_;
    char others_[InterfaceKind::kCount] = {};  // the kinds the kit only hands out
};

// Notes "explode (x y z) strength radius kind variant".
class KitImpactResolver : public ImpactResolver {
public:
    int32_t Explode(BlastRecord blast) override;
};

class TemplateKit {
public:
    TemplateKit();
    ~TemplateKit();
    TemplateKit(const TemplateKit&) = delete;
    TemplateKit& operator=(const TemplateKit&) = delete;

    static TemplateKit* Live();
    // The entity a template spawned, as the kit's class.
    static KitEntity* EntityOf(MissionEntity* entity) { return static_cast<KitEntity*>(entity); }
    // Names actors in the log: "#index" of this table, "none" for null, "?" for others.
    std::vector<const void*> actors;
    std::string Name(const void* actor) const;

    std::vector<std::string> log;

private:
    CreateFunction saved_[12] = {};
};

// Own data of a kit entity at position (x, y, z) (EmobObject::own: the stream writer adds the
// length word).
std::vector<uint8_t> KitEntityData(float x, float y, float z);

}  // namespace testkit
