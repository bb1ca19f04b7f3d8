#pragma once
// A provider that makes a fresh handler through the ObjectFactory for every CreateHandler and
// destroys it pool-aware in DestroyHandler. Handler names its id as kObjectId.
#include "core/ChunkHandler.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

template <class Handler>
class FactoryProvider : public RootObject, public ChunkHandlerProvider {
public:
    ChunkHandler* CreateHandler() override {
        RootObject* object = ObjectFactory::Create(Handler::kObjectId);
        return object ? static_cast<Handler*>(object) : nullptr;
    }
    void DestroyHandler(ChunkHandler* handler) override {
        if (handler != nullptr) DestroyPooled(static_cast<RootObject*>(static_cast<Handler*>(handler)));
    }
};
