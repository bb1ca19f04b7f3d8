#pragma once
// InteriorLighting (ServiceFactory 76): lights draw instances inside a streamed interior from
// the baked probe grids of its "ISHM" chunk and the room volumes of its "IRDT" section.
#include "core/ChunkHandler.h"
#include "core/Offset.h"
#include "core/RootObject.h"

class InteriorLighting : public RootObject, public ChunkHandlerProvider {
public:
    // The interior section (volumes already settled), or an empty view when it is unloaded.
    virtual void SetInteriorData(BlockView section) { interior_ = section; }
    const uint8_t* InteriorData() const { return interior_.Data(); }

protected:
    BlockView interior_;
};
