#pragma once
// What the session calls of the mission script services (a layer above it). Each script
// service registers its faces by ServiceFactory id (LevelFaces); the application links them
// in. A service without a face is skipped, never called.
#include <cstdint>

#include "world/LevelServiceFaces.h"

// A logic section receiver keeping its bytes of the mission file in place: the string,
// wire and counter tables, the actor and node data sections, the two property readers
// (Init) and the sound banks (Load). file names the mission file for the receiver's lines (it
// keeps a copy if it needs one).
struct MissionSectionFace {
    void (*setData)(RootObject* service, const uint8_t* data, uint32_t size, const char* file);
};

class RenderView;

// What the mission runtime and its end controller call of the script services; each face is
// registered under the id of the service that implements it.

// The node (43) and actor (49) property readers: back to their first property block.
struct PropertyReaderFace {
    void (*beginBlocks)(RootObject* reader);
};

// The actor (48) and node (47) data sections: create makes every actor (appended to the
// ActorTable) or node (pool 14 sized first, appended to the NodeTable); loadProperties lets
// each read its property block.
struct DataSectionFace {
    void (*create)(RootObject* section);
    void (*loadProperties)(RootObject* section);
};

// The ScriptSignalQueue (46): delivers the queued start and stop notices to the scheduling list.
struct SignalQueueFace {
    void (*flush)(RootObject* queue);
};

// The node scheduling list (41, made by the signal queue): tick runs the node updates that are
// due; eraseAll removes every entry so that no node is updated again until started anew.
struct ScheduledListFace {
    void (*tick)(RootObject* list);
    void (*eraseAll)(RootObject* list);
};

// The NodeTable (39): starts the node of that index (nothing past the last node).
struct NodeTableFace {
    void (*startNode)(RootObject* table, uint32_t index);
};

// ScriptUpdateLists (45): the mission entities' per-tick list and the per-frame draw list.
struct ScriptUpdateListsFace {
    // Empties both lists.
    void (*reset)(RootObject* lists);
    void (*updateAll)(RootObject* lists);
    void (*drawAll)(RootObject* lists, RenderView* view);
};
