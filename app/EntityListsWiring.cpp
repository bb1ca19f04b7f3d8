// The mission entities on the script's update lists (ScriptUpdateLists, a layer above the
// session): each listed entity rides on a script node standing in for it. The stand-ins come
// from a fixed pool; one still named by the lists (a removal deferred to the end of a pass) is
// not handed out again until the lists let it go.
#include <cstdint>

#include "core/Factory.h"
#include "platform/Debug.h"
#include "script/ScriptNode.h"
#include "session/MissionEntityLists.h"

namespace {

class EntityNode : public ScriptNode {
public:
    int32_t Update() override { return entity ? entity->Update() : 1; }
    void Draw(RenderView* view) override {
        if (entity) entity->Draw(view);
    }
    MissionListedEntity* entity = nullptr;
    bool updated = false;
    bool drawn = false;
};

constexpr int kNodes = 64;

EntityNode* Nodes() {
    static EntityNode nodes[kNodes];
    return nodes;
}

EntityNode* NodeOf(MissionListedEntity* entity) {
    for (int i = 0; i < kNodes; ++i)
        if (Nodes()[i].entity == entity) return &Nodes()[i];
    return nullptr;
}

EntityNode* Take(ScriptUpdateLists* lists, MissionListedEntity* entity) {
    if (EntityNode* node = NodeOf(entity)) return node;
    for (int i = 0; i < kNodes; ++i) {
        EntityNode& node = Nodes()[i];
        if (node.entity == nullptr && !lists->Lists(&node)) {
            node.entity = entity;
            return &node;
        }
    }
    platform::DebugPrintf("EntityLists: no free stand-in for a mission entity\n");
    return nullptr;
}

void Release(EntityNode* node) {
    if (!node->updated && !node->drawn) node->entity = nullptr;
}

// Joins or leaves one list (the node's flag says whether it is on it).
void Join(RootObject* object, MissionListedEntity* entity, bool EntityNode::*on,
          void (ScriptUpdateLists::*add)(ScriptNode*)) {
    auto* lists = static_cast<ScriptUpdateLists*>(object);
    EntityNode* node = Take(lists, entity);
    if (node == nullptr || node->*on) return;
    node->*on = true;
    (lists->*add)(node);
}

void Leave(RootObject* object, MissionListedEntity* entity, bool EntityNode::*on,
           void (ScriptUpdateLists::*remove)(ScriptNode*)) {
    EntityNode* node = NodeOf(entity);
    if (node == nullptr || !(node->*on)) return;
    node->*on = false;
    (static_cast<ScriptUpdateLists*>(object)->*remove)(node);
    Release(node);
}

const EntityUpdateListsFace kEntityListsFace = {
    [](RootObject* lists, MissionListedEntity* e) { Join(lists, e, &EntityNode::updated, &ScriptUpdateLists::AddUpdated); },
    [](RootObject* lists, MissionListedEntity* e) {
        Leave(lists, e, &EntityNode::updated, &ScriptUpdateLists::RemoveUpdated);
    },
    [](RootObject* lists, MissionListedEntity* e) { Join(lists, e, &EntityNode::drawn, &ScriptUpdateLists::AddDrawn); },
    [](RootObject* lists, MissionListedEntity* e) { Leave(lists, e, &EntityNode::drawn, &ScriptUpdateLists::RemoveDrawn); },
};

const bool g_entityListsWiringInstalled [[maybe_unused]] =
    (LevelFaces<EntityUpdateListsFace>::Set(ServiceId::ScriptUpdateLists, &kEntityListsFace), true);

}  // namespace
