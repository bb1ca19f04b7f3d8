#pragma once
// The chunk-handler-provider face of each world-data service, by ServiceFactory id. The
// ServiceTable holds services as RootObjects; the world-data container and the level load
// sequencer need their ChunkHandlerProvider side. Each provider service registers its face
// from a static initialiser; services of lower layers (the display device's render packages,
// the occluders) get theirs installed by the application.
#include "core/ChunkHandler.h"
#include "core/Factory.h"

using ProviderFace = ChunkHandlerProvider* (*)(RootObject* service);

class ProviderFaces {
public:
    static void Set(ServiceId id, ProviderFace face);
    static ProviderFace Get(ServiceId id);
    // The provider side of the live service in slot id; null when the slot is empty or the
    // service has no registered face.
    static ChunkHandlerProvider* Of(ServiceId id);
};

template <class T>
ChunkHandlerProvider* ProviderFaceOf(RootObject* service) {
    return static_cast<T*>(service);
}

#define VELKOR_REGISTER_PROVIDER_FACE(idName, Type)                                         \
    static const bool VELKOR_CONCAT(g_registeredFace_, __COUNTER__) [[maybe_unused]] = \
        (ProviderFaces::Set(ServiceId::idName, &ProviderFaceOf<Type>), true)
