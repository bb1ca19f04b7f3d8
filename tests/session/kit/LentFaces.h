#pragma once
// Lends faces by ServiceFactory id to a test and puts back whatever was registered before (the
// real services' faces, when their layer is linked in), newest first.
#include <functional>
#include <vector>

#include "world/LevelServiceFaces.h"

namespace testkit {

class LentFaces {
public:
    LentFaces() = default;
    ~LentFaces() { Restore(); }
    LentFaces(const LentFaces&) = delete;
    LentFaces& operator=(const LentFaces&) = delete;

    template <class Face>
    void Lend(ServiceId id, const Face* face) {
        const Face* previous = LevelFaces<Face>::Get(id);
        LevelFaces<Face>::Set(id, face);
        restore_.push_back([id, previous] { LevelFaces<Face>::Set(id, previous); });
    }
    void Restore() {
        for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) (*it)();
        restore_.clear();
    }

private:
    std::vector<std::function<void()>> restore_;
};

}  // namespace testkit
