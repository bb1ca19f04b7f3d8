#pragma once
// What traffic reads of the world beside the road network: the model bank's vehicle bodies,
// the streaming focus and the proximity registry's region motion. The live source answers from
// the services in their slots; tests install a scripted one.
#include <cstdint>

class VehicleBody;

class TrafficWorldSource {
public:
    virtual ~TrafficWorldSource() = default;
    // The ModelBank's body of the model (service 80), null without one.
    virtual VehicleBody* GetBody(int32_t model);
    // The stream scheduler's focus region: centre (x, z) and effective radius; false without one.
    virtual bool GetFocus(float* x, float* z, float* radius);
    // The proximity registry's current region speed and unit motion (x, z); zeros without it.
    virtual void RegionMotion(float* speed, float* dx, float* dz);

    static TrafficWorldSource& Installed();
    // Null restores the live source.
    static void Install(TrafficWorldSource* source);
};
