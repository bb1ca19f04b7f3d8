#pragma once
// Who drives which car, looked at after every tick of a run: the cars an AI driver of the
// driver manager holds and those a traffic driver holds, and whether a car is held by both. Near
// a point (a crossing), an AI-driven car's controls are followed for a handbrake its AI driver did
// not ask for coming on between two throttled stretches, as two drivers pulling one car about show
// it (a driver's own stop at its lead point and start again is one driver's).
#include <cmath>
#include <map>
#include <set>

#include "ai/AiDriver.h"
#include "ai/AiDriverManagerService.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/VehicleBody.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/AiDriverManager.h"
#include "traffic/TrafficDriver.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficManager.h"
#include "vehicles/VehicleEntityBase.h"

namespace testkit {

struct DriverWatch {
    // The watched point and how near a car comes to count.
    float x = 0.0f, z = 0.0f, reach = 30.0f;
    // A throttle at least this strong counts as driving on.
    static constexpr float kThrottle = 0.5f;
    // The handbrake between two throttled ticks at most this far apart counts.
    static constexpr int kWindow = 40;

    int ticks = 0;
    int aiDrivenCarTicks = 0;
    int bothCarTicks = 0;
    int aiDrivenNear = 0;
    // Throttle, handbrake, throttle again within the window, near the point.
    int alternations = 0;
    // AI-driven car-ticks whose driver's way ahead (its tactical route) runs over a streamed
    // navigation tile: the route search finds no way where no tile is loaded.
    int routedOnTiles = 0;

    void Tick() {
        ++ticks;
        std::set<VehicleEntityBase*> traffic;
        if (TrafficManager* manager = TrafficManager::Live(); manager && manager->DriverPool())
            for (uint32_t i = 0; i < manager->DriverPool()->Count(); ++i)
                traffic.insert(manager->DriverPool()->DriverAt(i)->GetHandle()->GetVehicle());
        AiDriverManagerService* drivers = AiDriverManagerService::Live();
        for (int32_t g = 0; drivers && g < AiDriverManagerService::kGroups; ++g) {
            const AiDriverGroup* group = drivers->GetGroup(g);
            for (int32_t i = 0; group && i < group->vehicles.count; ++i) {
                const AiDriver* driver = group->GetDriverAt(i);
                VehicleEntityBase* car = driver ? driver->Entry()->CurrentVehicle() : nullptr;
                if (!car) continue;
                ++aiDrivenCarTicks;
                if (traffic.count(car)) ++bothCarTicks;
                for (int32_t p = 0; p < driver->TacticalCount(); ++p)
                    if (driver->TacticalPoint(p).tileId >= 0) {
                        ++routedOnTiles;
                        break;
                    }
                Follow(car, *driver);
            }
        }
    }

private:
    struct Controls {
        int throttled = -1000000;   // the last tick of throttle without the handbrake
        int braked = -1000000;      // the last tick the handbrake came on after throttle
    };
    std::map<VehicleEntityBase*, Controls> seen_;

    void Follow(VehicleEntityBase* car, const AiDriver& driver) {
        Vec4 p;
        car->GetPosition(&p);
        if (std::hypot(p.x - x, p.z - z) > reach) return;
        constexpr int32_t kCarDynamics = 283;
        VehicleBody* body = nullptr;
        car->GetBody(&body);
        const CarDynamics* dynamics = body && body->DynamicsType() == kCarDynamics ? LevelMissionCarDynamics(car) : nullptr;
        if (!dynamics) return;
        ++aiDrivenNear;
        Controls& c = seen_[car];
        const bool hold = dynamics->chassis().hold != 0 && driver.LastControls().flags == 0;
        const bool throttle = dynamics->chassis().rawThrottle >= kThrottle;
        if (hold && ticks - c.throttled <= kWindow && c.braked < c.throttled) c.braked = ticks;
        if (throttle && !hold) {
            if (c.braked > c.throttled && ticks - c.braked <= kWindow) ++alternations;
            c.throttled = ticks;
        }
    }
};

}  // namespace testkit
