#pragma once
// Passes text lines on to a target when one is set; without a target they go nowhere. The
// gameplay state's stall notices ("Game stalled!", "Stall over") travel through it.
// ServiceFactory ForwardingProxy (slot 17), created by the Application.
#include "core/RootObject.h"

// What a ForwardingProxy passes its lines to.
class TextTarget : public OneMethodInterface {
public:
    virtual void Receive(const char* text) = 0;
};

class ForwardingProxy : public RootObject {
public:
    ~ForwardingProxy() override;
    // target = none.
    virtual void Init() { m_target = nullptr; }
    virtual void SetTarget(TextTarget* target) { m_target = target; }
    virtual void Forward(const char* text) {
        if (m_target) m_target->Receive(text);
    }

    TextTarget* Target() const { return m_target; }

private:
    TextTarget* m_target = nullptr;
};
