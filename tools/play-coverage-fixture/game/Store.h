/*
 * Three classes share one root, but Update is not virtual, so the pointer's static type picks the
 * body.
 */
#pragma once
class RootObject {
public:
    virtual ~RootObject();
};
class Banks : public RootObject {
public:
    void Update();
};
class Lights : public RootObject {
public:
    void Update();
};
class Doors : public RootObject {
public:
    void Update();
};
template <class T> T* Get();
Banks* MakeBanks();
Lights* Pick();
