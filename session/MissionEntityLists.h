#pragma once
// Mission entities on the script's update lists (ScriptUpdateLists, slot 45, a layer above):
// list A calls Update once per tick (the lists ignore the answer, the ticks until the entity
// wants its next call), list B calls Draw once per frame. The script side's face is installed
// under the lists' id; without lists or face an entity is simply not called.
#include <cstdint>

#include "core/Vec4.h"
#include "world/LevelServiceFaces.h"

class AiPositionedObject;
class MissionCharacterFace;
class RenderView;
class SectorRenderSink;

class MissionListedEntity {
public:
    virtual ~MissionListedEntity() = default;
    virtual int32_t Update() = 0;
    virtual void Draw(RenderView* view) = 0;
};

struct EntityUpdateListsFace {
    void (*addUpdate)(RootObject* lists, MissionListedEntity* entity);
    void (*removeUpdate)(RootObject* lists, MissionListedEntity* entity);
    void (*addDraw)(RootObject* lists, MissionListedEntity* entity);
    void (*removeDraw)(RootObject* lists, MissionListedEntity* entity);
};

namespace entity_lists {
void AddUpdate(MissionListedEntity* entity);
void RemoveUpdate(MissionListedEntity* entity);
void AddDraw(MissionListedEntity* entity);
void RemoveDraw(MissionListedEntity* entity);
}  // namespace entity_lists

// Where the mission objects submit their model instances: the renderer, unless a test routes
// them elsewhere (null restores the renderer).
void SetMissionObjectSink(SectorRenderSink* sink);
SectorRenderSink* MissionObjectSink();

// PositionalSoundTable of the shots (slot LevelSoundManager146): the pickup sound.
struct PickupSoundFace {
    void (*playPickup)(RootObject* table);
};

// CharacterVoiceManager (slot LevelSoundManager143): the heal sound, at the healed player.
struct HealSoundFace {
    void (*playHeal)(RootObject* voices, const Vec4& position);
};

// PedPopulation (slot PedPopulation): the character behind the player's on-foot subject, or null.
struct PlayerCharacterFace {
    MissionCharacterFace* (*characterOf)(RootObject* population, AiPositionedObject* subject);
};
