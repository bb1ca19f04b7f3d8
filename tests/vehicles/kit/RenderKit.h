/*
 * Copies what the vehicle drawing code submits into vectors that a test can read after the draw.
 * Spot lights and part instances go to the view, while beams, flares and coronas go to the light
 * effects, which install themselves on construction and install null on destruction. Nothing is
 * cleared between draws, so a second draw adds to the first unless the test empties the lists.
 */
#pragma once
// Vehicle drawing stand-ins: a recording draw view (spot lights, single instances, part arrays
// with their form, scripted camera, field of view and frustum answer) and recording light
// effects (beams, flares, glows, coronas, smoke moves, a scripted ground).
#include <vector>

#include "vehicles/VehicleRenderer.h"

class KitRecordingView : public VehicleDrawView {
public:
    const Mat44& CameraMatrix() override { return camera; }
    float FieldOfView() override { return fov; }
    bool IsVisible(const Vec4 corners[8]) override {
        // The parameter is only a pointer, so the eight corners are copied out. The test is
        // recorded even when the scripted answer is false.
        boxTests.emplace_back(corners, corners + 8);
        return visible;
    }
    void AddSpotLight(const Vec4& position, const Vec4& direction, float cone) override {
        spots.push_back(Spot{position, direction, cone});
    }
    void SubmitPartInstance(const PartInstance& instance) override { singles.push_back(instance); }
    void SubmitPartArray(const PartInstance* records, uint32_t count, const ColourBlock& colours, bool noRange) override {
        // Copies the records, as the caller may reuse its array. A count of 0 still adds an entry,
        // which makes Empty() false.
        arrays.push_back(Array{std::vector<PartInstance>(records, records + count), colours, noRange});
    }
    // Every submitted instance in order.
    std::vector<PartInstance> All() const {
        // Singles come first, then the arrays in order of submission. An array of two followed by
        // a single is returned as the single, then the two.
        std::vector<PartInstance> out = singles;
        for (const Array& a : arrays) out.insert(out.end(), a.records.begin(), a.records.end());
        return out;
    }
    bool Empty() const { return spots.empty() && singles.empty() && arrays.empty(); }
    // Looking along +z from the point (the camera's z row points back at it).
    void LookFrom(const Vec4& at) {
        camera = Mat44::Identity();
        // x is flipped along with z, which makes a half turn about y and keeps the matrix a
        // rotation; flipping z alone would mirror it.
        camera.SetRow(0, Vec4(-1, 0, 0, 0));
        camera.SetRow(2, Vec4(0, 0, -1, 0));
        camera.SetRow(3, Vec4(at.x, at.y, at.z, 1));
    }

    struct Spot {
        Vec4 position, direction;
        float cone;
    };
    struct Array {
        std::vector<PartInstance> records;
        ColourBlock colours;
        bool noRange;
    };
    Mat44 camera = Mat44::Identity();
    float fov = 1.0f;
    bool visible = true;
    std::vector<std::vector<Vec4>> boxTests;
    std::vector<Spot> spots;
    std::vector<PartInstance> singles;
    std::vector<Array> arrays;
};

class KitLightEffects : public VehicleLightEffects {
public:
    KitLightEffects() { Install(this); }
    ~KitLightEffects() override { Install(nullptr); }
    void AddLightBeam(const Vec4& origin, const Vec4& direction, float length, float width, uint32_t lights,
                      float drop) override {
        beams.push_back(Beam{origin, direction, length, width, lights, drop});
    }
    void AddDirectionalFlare(const Vec4& at, float size, float intensity, const Vec4& direction) override {
        directionalFlares.push_back({at, size, intensity, direction});
    }
    void AddFlare(const Vec4& at, float size, float strength, const Vec4& colour) override {
        flares.push_back({at, size, strength, colour});
    }
    // The matrix is not recorded, so a test cannot check the corona's orientation here.
    void AddCorona(const Vec4& at, const Mat44&, float halfWidth, float halfLength, float intensity) override {
        coronas.push_back({at, halfWidth, halfLength, intensity});
    }
    // The height is written even when the answer is false.
    bool GroundHeight(const Vec4&, float* height) override {
        *height = ground;
        return hasGround;
    }
    struct Beam {
        Vec4 origin, direction;
        float length, width;
        uint32_t lights;
        float drop;
    };
    struct DirectionalFlare {
        Vec4 at;
        float size, intensity;
        Vec4 direction;
    };
    struct Flare {
        Vec4 at;
        float size, strength;
        Vec4 colour;
    };
    struct Corona {
        Vec4 at;
        float halfWidth, halfLength, intensity;
    };
    bool hasGround = false;
    float ground = 0.0f;
    std::vector<Beam> beams;
    std::vector<DirectionalFlare> directionalFlares;
    std::vector<Flare> flares;
    std::vector<Corona> coronas;
};
