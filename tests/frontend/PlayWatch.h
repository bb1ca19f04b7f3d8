#pragma once
// What every long run of the game checks after each tick, shared by the scripted long play and
// the hour of random keys: every vehicle's and character's position, matrix and velocity and the
// camera stay finite; and, at the end, no table or pool of the game ran full (read from the run's
// debug output) and no service was left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "core/Factory.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"

namespace testkit {

inline bool Finite(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

inline bool Finite(const Mat44& m) {
    for (const auto& row : m.m)
        for (float f : row)
            if (!std::isfinite(f)) return false;
    return true;
}

// The world's bodies and the camera, looked at once a tick.
struct BodiesWatch {
    int mostCharacters = 0, mostCars = 0;
    Vec4 lastCamera{0, 0, 0, 1};
    bool cameraSeen = false;

    // Calls fault with a line for each body or camera found not finite.
    template <class Fault>
    void CheckBodies(Fault&& fault) {
        auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        if (vehicles) {
            mostCars = std::max(mostCars, int(vehicles->VehicleCount()));
            for (int32_t i = 0; i < vehicles->VehicleCount(); ++i) {
                VehicleEntityBase* v = vehicles->Vehicle(i);
                if (!v) continue;
                Vec4 p, vel;
                Mat44 m;
                v->GetPosition(&p);
                v->GetVelocity(&vel);
                v->GetMatrix(&m);
                if (!Finite(p) || !Finite(vel) || !Finite(m)) fault("vehicle " + std::to_string(i) + " not finite");
            }
        }
        if (PedPopulation* population = PedPopulation::Live()) {
            mostCharacters = std::max(mostCharacters, population->CharacterCount() - population->PoolCount());
            for (int32_t category = 0; category < PedPopulation::kLists; ++category) {
                Character* const* list = nullptr;
                const int32_t count = population->GetCategoryList(category, &list);
                for (int32_t i = 0; i < count; ++i) {
                    Vec4 p, vel;
                    Mat44 m;
                    list[i]->GetPosition(&p);
                    list[i]->GetVelocity(&vel);
                    list[i]->GetMatrix(&m);
                    if (!Finite(p) || !Finite(vel) || !Finite(m))
                        fault("character of category " + std::to_string(category) + " not finite");
                }
            }
        }
        if (WorldSession* session = WorldSession::Live())
            if (CameraView* camera = session->GetViewCamera(0)) {
                CameraViewRecord view;
                view.Reset();
                camera->GetView(&view);
                const Vec4 at(view.matrix.m[3][0], view.matrix.m[3][1], view.matrix.m[3][2], 1.0f);
                // Its velocity: the step since the last tick.
                const Vec4 step(at.x - lastCamera.x, at.y - lastCamera.y, at.z - lastCamera.z, 0.0f);
                if (!Finite(view.matrix) || !std::isfinite(view.fieldOfView) || (cameraSeen && !Finite(step)))
                    fault("camera not finite");
                lastCamera = at;
                cameraSeen = true;
            }
    }
};

// The debug output's lines holding the text.
inline std::vector<std::string> LinesWith(const std::string& log, const char* text) {
    std::vector<std::string> lines;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        const size_t begin = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
        lines.push_back(log.substr(begin, log.find('\n', at) - begin));
    }
    return lines;
}

// At the end of a run: no table or pool of the game ran full (what it prints when one does), and
// no service slot is left filled that was empty before.
inline void ExpectTheGameLeftClean(const std::string& log, const std::vector<int>& slotsLeft) {
    for (const char* full : {"exhausted", "refused", "in use"}) {
        const std::vector<std::string> lines = LinesWith(log, full);
        EXPECT_TRUE(lines.empty()) << lines.size() << " lines, the first: " << (lines.empty() ? "" : lines[0]);
    }
    for (int id : slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace testkit
