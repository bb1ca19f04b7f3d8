#pragma once
// InteriorLighting (ServiceFactory 76): lights draw instances inside a streamed interior from
// the baked probe grids of its "ISHM" chunk and the room volumes of its "IRDT" section (given
// by the interior section service). For an instance it finds the room volume around it,
// samples the volume's probe grid (and the second nearest one's near a boundary), turns the
// samples into one directional light and an ambient colour, and caches the result by the
// position in 1/16-unit steps (the probe light only: the night blend is applied on each answer).
// It also answers which rooms a point is in.
#include <cstdint>
#include <vector>

#include "core/ChunkHandler.h"
#include "core/InstanceParams.h"
#include "core/Offset.h"
#include "core/RootObject.h"
#include "core/Vec4.h"

class InteriorLighting;

struct InteriorLightSettings {
    float ambientScale = 0.31f;
    float lightScale = 0.31f;
    float ambientReduction = 0.2f;
    float blendWidth = 0.6f;
    float defaultRoom[16] = {1, 0.5f, 0, 0, 0, 0, 0, 1, 0, 0.5f, 1, 0, 0, 0, 0, 0};
    uint8_t cacheOn = 1;
    int32_t refreshAge = 2;
    uint32_t probeFactor1 = 13;
    uint32_t probeFactor2 = 2;
};
extern InteriorLightSettings g_interiorLightSettings;

// The lighting fields of a draw instance that the interior fills.
struct InteriorLight {
    Vec4 ambient{0, 0, 0, 0};
    Vec4 direction{0, 0, 0, 0};
    Vec4 colour{0, 0, 0, 0};
    uint8_t day = 0;  // 1 by day, 0 at night
};

class IshmChunkHandler : public ChunkHandler {
public:
    explicit IshmChunkHandler(InteriorLighting* owner) : owner_(owner) {}
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

private:
    InteriorLighting* owner_;
};

class InteriorLighting : public RootObject, public ChunkHandlerProvider {
public:
    static constexpr int kCacheSize = 673;
    static constexpr uint32_t kMaxGrids = 30;
    static constexpr float kBlendDistance = 1.9f;
    static constexpr float kNoRoomDistance = 6.0f;

    // A room volume found for a point: room, volume within the room, the point in the volume's
    // unit cube, and the signed distance (<= 0 inside).
    struct RoomHit {
        int32_t room = 0;
        int32_t volume = -1;
        Vec4 position{0, 0, 0, 0};
        float distance = 0.0f;
    };
    struct CacheEntry {
        Vec4 ambient, direction, colour;
        uint32_t key = 0;
        int32_t asks = 1000;
        float weight = 0.0f;
    };

    InteriorLighting();
    ~InteriorLighting() override;

    ChunkHandler* CreateHandler() override { return &handler_; }
    void DestroyHandler(ChunkHandler*) override {}

    virtual void GetOrigin(Vec4* origin, float* radius) const;
    virtual void SetOrigin(const Vec4& origin, float radius);
    // Fills light when the instance stands in a room with probes; *weight (when given) is the
    // interior's share of its lighting, 0 when it is not lit by the interior. At night a share
    // below 1 is blended with the installed night lighting at the lit point (NightLightingSource).
    virtual bool LightInstance(const InstanceParams& instance, InteriorLight* light, float* weight);
    // Bit r for the room the point is in (bit 0 = outside, also when the point lies less than
    // tolerance deep inside), and the second room's bit when it is within the tolerance.
    virtual uint32_t RoomMask(const Vec4& point, float tolerance);
    // The room block's record r (16 floats) for 0 < r < R, else the settings' default.
    virtual const float* RoomTransform(int32_t room) const;
    // The interior section (volumes already settled), or an empty view when it is unloaded.
    virtual void SetInteriorData(BlockView section);

    // Takes a version-0 "ISHM" chunk (origin and heading from the interior being loaded).
    void LoadProbes(ChunkFile& file, int index);
    void Unload();

    // Nearest rooms; answers the best room (0 for none).
    int32_t FindRooms(const Vec4& point, RoomHit* best, RoomHit* second) const;
    // Heading (a, b) of an interior type; (1, 0) for types not in the table.
    static void TurnFor(int32_t type, float* a, float* b);
    // Ambient, light colour and direction from four coefficient vectors.
    static void ExtractProbeLight(const Vec4 coefficients[4], Vec4* ambient, Vec4* colour, Vec4* direction);

    const uint8_t* InteriorData() const { return interior_.Data(); }
    const CacheEntry& Entry(int i) const { return cache_[i]; }
    int32_t Hits() const { return hits_; }
    int32_t Misses() const { return misses_; }
    int32_t UsedEntries() const { return used_; }
    int32_t RoomCount() const { return int32_t(rooms_.size()); }
    int32_t GridCount(int32_t room) const;
    bool Night() const { return night_ != 0; }
    const Vec4& Heading(int row) const { return heading_[row]; }
    const Vec4& AmbientColour() const { return ambient_; }

private:
    struct Grid {
        uint32_t data = 0;  // chunk offset of the first sample
        uint32_t nx = 0, ny = 0, nz = 0;
    };
    bool RoomDistance(int32_t room, const Vec4& point, RoomHit* best, RoomHit* second) const;
    void SampleProbeGrid(Vec4 accumulator[4], const Grid& grid, const Vec4& position, float weight) const;
    const Grid* GridOf(const RoomHit& hit) const;
    bool Refuse(const ChunkFile& file, const char* why);
    void ResetCache();

    IshmChunkHandler handler_{this};
    CacheEntry cache_[kCacheSize];
    int32_t used_ = 0, hits_ = 0, misses_ = 0;
    float hitRatio_ = 0.0f;
    BlockView probes_;
    uint32_t vectorsPerSample_ = 0, floatsPerVector_ = 0;
    std::vector<std::vector<Grid>> rooms_;  // the probe block's room headers
    BlockView interior_;
    int32_t interiorRooms_ = 0;
    uint32_t roomAt_ = 0, volumeAt_ = 0;
    Vec4 origin_{0, 0, 0, 1};
    float radius_ = 0.0f;
    std::vector<float> roomRecords_;  // the room block, 16 floats a room
    Vec4 heading_[2] = {{-1, 0, 0, 0}, {0, 0, -1, 0}};
    uint8_t night_ = 0;
    Vec4 ambient_{0, 0, 0, 0};
    Vec4 ambientConstant_{0, 0, 0, 0};
};
