#pragma once
// Root of every object made by the factories, and the small interface bases that the
// many interface sub-objects derive from. The interface bases are not RootObjects, so a
// class may implement several of them beside its one RootObject base.

class RootObject {
public:
    virtual ~RootObject() = 0;
};
inline RootObject::~RootObject() = default;

class OneMethodInterface {
public:
    virtual ~OneMethodInterface() = default;
};
class TwoMethodInterface {
public:
    virtual ~TwoMethodInterface() = default;
};
class ThreeMethodInterface {
public:
    virtual ~ThreeMethodInterface() = default;
};
