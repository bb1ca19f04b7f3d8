#pragma once
// Writers of the streamed city files: the city container (".vkc") with its region chunks and
// "GEGL" lookups, the render package files (".pcs") and the vehicle model package (".vvs").
// Every lookup table and record is written word by word at its stored offset.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/city/CityWriters.h"

namespace citykit {

struct StreamInterior {
    int32_t number = -1;  // its "IRLU" number (-1: its place k); the companion is 128 + number
    float x = 0.0f, z = 0.0f, radius = 40.0f;
    float companion = 0.0f;  // > 0: the companion chunk is requested
    Bytes image;             // the interior's nested image
    Bytes companionImage;    // its companion (interior number 128 + k); empty: none
};

struct StreamCityDesc {
    int side = 2;                   // grid side, 1-15
    std::vector<uint8_t> cellMap;   // side x side super-region numbers (0 none); empty: all 1
    Bytes wholeCity;                // chunk 0 ("GESR", super-region 0)
    std::vector<Bytes> superRegions;  // super-regions 1..n ("GESR")
    std::vector<Bytes> cells;       // cell n = i + j x side ("GEIR"); empty image: no chunk
    std::vector<StreamInterior> interiors;  // "IRCT": each interior, then its companion
    int32_t interiorListKind = 2;
    int32_t secondCount = 7;        // "GILH" word 1
    bool packages = true;           // a "PCSL" chunk
    bool lookups = true;            // a "GEGL" chunk
    // "GEGL" sections left out ("GSIL", "GRIL", "IRLU", "GILH", "GESI").
    std::vector<std::string> omit;
    Bytes geglImage;  // stored as the "GEGL" chunk instead of GeglImage (when not empty)
};

// Container chunk indices the writer gives each piece.
struct StreamCityLayout {
    int wholeCity = 0;
    std::vector<int> superRegions;  // [s - 1]
    std::vector<int> cells;         // [n], -1 none
    std::vector<int> interiors, companions;  // -1 none
    int firstInterior = -1;
    int gegl = -1;
};

StreamCityLayout StreamCityLayoutOf(const StreamCityDesc& d);
// The "GEGL" image alone, and the whole streamed container.
Bytes GeglImage(const StreamCityDesc& d);
Bytes StreamCityContainer(const StreamCityDesc& d);

// A render package file: chunks in order, each "MDPC" (a package of `bytes` filler) or another
// tag (no package).
struct PackageChunk {
    const char* tag = "MDPC";
    uint32_t bytes = 64;
    uint8_t fill = 0xA5;
};
Bytes PackageFile(const std::vector<PackageChunk>& chunks);

// A vehicle model record ("UPVH"): version at 0x0C, model id at 0x14, size bytes in all.
Bytes UpvhRecord(int32_t model, uint32_t size = 64, int32_t version = 3);
// A model chunk: a nested image holding one "UPVH" record per id (the first is the model).
Bytes ModelImage(const std::vector<int32_t>& ids);
struct PackageModel {
    int32_t model;
    std::vector<int32_t> records;  // empty: one record of the model
    uint32_t padding = 0;          // extra filler chunk bytes, to vary the size
};
// Model chunks tagged with their ids, then one "MDPC" package per model.
Bytes ModelPackage(const std::vector<PackageModel>& models, bool withPackages = true);

}  // namespace citykit
