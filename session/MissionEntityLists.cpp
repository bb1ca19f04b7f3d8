/*
 * Looks up the script's lists and their face afresh on every call, so entities can come and go
 * whether or not either is installed, and holds the one sink pointer shared by the mission
 * objects.
 */
#include "session/MissionEntityLists.h"

#include "core/Factory.h"
#include "world/SectorRenderSink.h"

namespace {

void Call(void (*EntityUpdateListsFace::*operation)(RootObject*, MissionListedEntity*), MissionListedEntity* entity) {
    RootObject* lists = ServiceTable::Get(ServiceId::ScriptUpdateLists);
    const EntityUpdateListsFace* face = LevelFaces<EntityUpdateListsFace>::Get(ServiceId::ScriptUpdateLists);
    // The face may leave an operation null; that call is dropped like one without lists.
    if (lists != nullptr && face != nullptr && face->*operation) (face->*operation)(lists, entity);
}

RendererSectorSink g_rendererSink;
SectorRenderSink* g_sink = &g_rendererSink;

}  // namespace

namespace entity_lists {
void AddUpdate(MissionListedEntity* entity) { Call(&EntityUpdateListsFace::addUpdate, entity); }
void RemoveUpdate(MissionListedEntity* entity) { Call(&EntityUpdateListsFace::removeUpdate, entity); }
void AddDraw(MissionListedEntity* entity) { Call(&EntityUpdateListsFace::addDraw, entity); }
void RemoveDraw(MissionListedEntity* entity) { Call(&EntityUpdateListsFace::removeDraw, entity); }
}  // namespace entity_lists

// Not owned: an installed sink must outlive its use here.
void SetMissionObjectSink(SectorRenderSink* sink) { g_sink = sink ? sink : &g_rendererSink; }
SectorRenderSink* MissionObjectSink() { return g_sink; }
