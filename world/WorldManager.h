#pragma once
// The city's loaded world sectors (ServiceFactory 135): sections register by kind as they load,
// a sector with instances and a scene or interior is ready, the scheduler switches sectors on and
// off in key order, and each frame draws them nearest first with the shared cull planes and
// level-of-detail scale. Also answers object queries and the physics pair filter for instances.
#include <cstdint>
#include <string>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "world/SectorDrawing.h"
#include "world/WorldSector.h"
#include "world/WorldSectorDrawing.h"
#include "world/WorldSectorRegistry.h"

struct PhysBody;
struct PhysBodyHead;
struct PhysContactFrame;
class ImpactSoundSink;

class WorldManager : public WorldSectorRegistry {
public:
    static constexpr int kSectorCount = 11;
    static constexpr int kBatchEntries = 64;
    static constexpr int kSceneSection = 0;
    static constexpr int kInteriorSection = 1;
    static constexpr int32_t kIgnore = 9;
    static constexpr int32_t kCollide = 10;
    static constexpr int kRampFrames = 30;

    WorldManager();
    ~WorldManager() override;

    // Installs the pair filter in the live physics world (when there is one).
    void Init();
    void Tick();
    void Update(const Mat44& camera, RenderView* view);

    bool IsInInterior(const Vec4& point);
    bool IsInInteriorRooms(const Vec4& point);
    uint32_t VisibleRoomMask();
    void QueryObjects(const Vec4& centre, float radius, SectorQueryHit* out, int32_t* count, int32_t capacity,
                      int32_t mode);
    void QueryCollisionObjects(const Vec4& centre, float radius, const uint8_t** out, int32_t* count,
                               int32_t capacity);
    bool SectorOfInstance(const uint8_t* record, WorldSector** sector, int32_t* index);
    WorldSector* FindSector(int32_t key0, int32_t key1);

    void ActivateSector(ChunkHandler* handler, int argument) override;
    void DeactivateSector(ChunkHandler* handler) override;
    void RegisterChunk(ChunkHandler* handler, int kind) override;
    void UnregisterChunk(ChunkHandler* handler, int kind) override;

    // The body's filter word is the address of an instance record. 9 ignore or 10 collide.
    int32_t ObjectContact(PhysBodyHead* body, PhysBodyHead* other);
    // Installed in the physics world: 9 ignore or 10 collide. Contacts ignored for a world
    // instance are reported to the impact sink as impacts. An owner (OwnerLink) in state 0 that
    // meets a turn-back wall (27) is stopped, set back 5 units along the normal and turned about
    // the world's up axis under a white flash (GameplayPorts::flash); footing parts (11) of an
    // owner become 24 above its height + 0.025 in its frame, or 28 on steep ground.
    static int32_t PairFilter(PhysBody* a, PhysBodyHead* b, PhysContactFrame* frame);
    // The audio layer's impact sound manager; null: none.
    static void SetImpactSink(ImpactSoundSink* sink);
    static ImpactSoundSink* ImpactSink();

    // The sector content the manager drives (its own WorldSectorDrawing by default); not owned,
    // null restores the default.
    void SetDrawing(SectorDrawing* drawing) { drawing_ = drawing ? drawing : &sectorDrawing_; }
    WorldSectorDrawing& SectorContent() { return sectorDrawing_; }
    // Active interior type source (the stream scheduler's by default); -1 reads the scheduler.
    void SetInteriorTypeOverride(int32_t type) { interiorTypeOverride_ = type; }

    WorldSector& Sector(int i) { return sectors_[i]; }
    int RegisteredCount() const { return registeredCount_; }
    WorldSector* Registered(int i) const { return registered_[i]; }
    WorldSector* Active(int i) const { return active_[i]; }
    int32_t ActiveKey(int i) const { return activeKeys_[i]; }
    WorldSector* InteriorSector() const { return interior_; }
    const WorldDrawPass& Pass() const { return pass_; }
    float LodScale() const { return lodScale_; }
    int RampCounter() const { return rampCounter_; }
    // The render setting text of the last frame.
    const std::string& LastRenderSetting() const { return lastSetting_; }
    // Sectors in the order the last frame drew them (including those skipped in interior mode).
    int SortedCount() const { return sortedCount_; }
    WorldSector* Sorted(int i) const { return sorted_[i]; }

    // The section key of a handler's section of a kind; (0, 0) for unknown kinds or short sections.
    static void SectionKey(ChunkHandler* handler, int kind, int32_t key[2]);
    // The three cull planes from the camera matrix, horizontal field of view and aspect ratio.
    static void BuildCullPlanes(const Mat44& camera, float fieldOfView, float aspect, Vec4 planes[3], Vec4* back);

private:
    WorldSector* FindRegistered(const int32_t key[2]);
    // The registered sector of an instance handler's key; logged when there is none.
    WorldSector* RegisteredOf(ChunkHandler* handler, const char* what);
    int32_t ActiveInteriorType() const;
    // Hides active sector `at` and closes the gap in the active list.
    void SwitchOff(int at);
    bool InInteriorOnlyRoot(WorldSector& sector, const Vec4& camera);

    WorldSector sectors_[kSectorCount];
    WorldSector* registered_[kSectorCount] = {};
    int registeredCount_ = 0;
    WorldSector* active_[kSectorCount] = {};
    int32_t activeKeys_[kSectorCount] = {};
    WorldSector* interior_ = nullptr;
    WorldSector* fill_ = nullptr;
    WorldSector* sorted_[kSectorCount] = {};
    int sortedCount_ = 0;
    WorldSectorDrawing sectorDrawing_;
    SectorDrawing* drawing_ = &sectorDrawing_;
    WorldDrawPass pass_;
    float lodScale_ = 1.0f;
    int rampCounter_ = kRampFrames;
    int32_t interiorTypeOverride_ = -1;
    std::string lastSetting_;
};
