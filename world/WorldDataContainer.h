#pragma once
// WorldDataContainer (ServiceFactory 67): creates the eighteen world-data services of a city,
// keeps their provider faces in the four load-class lists and makes chunk load jobs bound to
// one list. Created and destroyed by the streaming regions service when a city container is
// opened and closed. The display device is listed from its slot but never created or
// destroyed here. Services that could not be created are left out of the lists.
#include <cstdint>

#include "core/ChunkHandler.h"
#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "core/RootObject.h"

class WorldDataContainer : public RootObject, public virtual ThreeMethodInterface {
public:
    static constexpr int kClasses = 4;
    static constexpr int kListCapacity = 9;
    static constexpr int kServiceCount = 18;

    ~WorldDataContainer() override;

    // Destroys the job (the job gives its handlers back) and clears the reference.
    virtual void DestroyLoader(ChunkLoadJob** job);
    // Creates the services in order, each into its slot at once, then fills the lists; writes
    // the container's interface (null for a null container).
    virtual void CreateServices(ThreeMethodInterface** out);
    // A new job bound to the list of loadClass 0-3, or unbound for any other class.
    virtual void CreateLoader(ChunkLoadJob** out, int loadClass);

    // The providers of a class in list order and their number; null for another class.
    ChunkHandlerProvider* const* List(int loadClass, int* count) const;

    // Creation and destruction orders of the services.
    static const ServiceId kCreateOrder[kServiceCount];
    static const ServiceId kDestroyOrder[kServiceCount];

private:
    void DestroyServices();

    ChunkHandlerProvider* lists_[kClasses][kListCapacity] = {};
    int counts_[kClasses] = {};
    bool created_ = false;
};
