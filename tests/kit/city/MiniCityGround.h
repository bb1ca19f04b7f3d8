#pragma once
// MiniCity's terrain under a physics world that was not made by a level load (a kit world): the
// city's THD block attached and listed in the terrain block list, the terrain height service
// answering ground queries, and the world's ground and surface callbacks set as the game's
// physics set-up sets them, so bodies meet the city's ground. Services it found in their slots
// are kept; those it made go with it, and the world's callbacks are cleared again.
#include <vector>

#include "core/Vec4.h"

struct PhysWorld;
class ThdBlock;

class MiniCityGround {
public:
    explicit MiniCityGround(PhysWorld* world);
    ~MiniCityGround();
    MiniCityGround(const MiniCityGround&) = delete;
    MiniCityGround& operator=(const MiniCityGround&) = delete;

    // Whether the block attached and was listed.
    bool Ready() const { return ready_; }
    // The terrain's height at (x, z), -500 where no block covers it.
    static float HeightAt(float x, float z);

private:
    PhysWorld* world_;
    std::vector<Vec4> storage_;
    ThdBlock* block_ = nullptr;
    bool ownsList_ = false;
    bool ownsHeight_ = false;
    bool ready_ = false;
};
