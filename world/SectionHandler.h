#pragma once
// Chunk handlers whose loaded sections other services read: one section, or two. The sections
// stay in the load job's buffer and are valid from Load to Unload; SectionView is the checked
// range of the sub-chunk they lie in, through which readers resolve the stored offsets.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/ChunkHandler.h"
#include "core/Offset.h"
#include "core/RootObject.h"

class OneSectionHandler : public RootObject, public ChunkHandler {
public:
    virtual const uint8_t* Section() const { return section_; }
    BlockView SectionView() const { return view_; }
    // Name of the file the section came from (it lives as long as the section).
    const char* Source() const { return source_.text; }

protected:
    const uint8_t* section_ = nullptr;
    BlockView view_;
    ChunkSourceName source_;
};

class TwoSectionHandler : public OneSectionHandler {
public:
    virtual const uint8_t* SecondSection() const { return second_; }

protected:
    const uint8_t* second_ = nullptr;
};
