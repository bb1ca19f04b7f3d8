#pragma once
// The renderer's effect descriptions: effect 0 holds the values every effect shares, effects
// 1-47 (no 15) draw. Each has its techniques ("t_2x" and "t_11", or "t_11" alone; one pass
// "p0" each) and its parameters by name, semantic, type and count. A library can be copied and
// edited (tests drop a parameter or a technique).
#include <string>
#include <vector>

#include "platform/Display.h"

class EffectLibrary {
public:
    static constexpr int kEffects = 48;

    // The descriptions the renderer carries.
    static const EffectLibrary& Standard();

    // Null for an id without an effect (15, or past 47).
    const platform::EffectDesc* Find(int id) const;
    bool Has(int id) const { return id >= 0 && id < kEffects && m_entries[id].present; }

    // Editing (false when the effect or name is absent).
    bool DropParameter(int id, const char* name);
    bool DropTechnique(int id, const char* name);
    void DropEffect(int id);

private:
    struct Entry {
        bool present = false;
        std::string name;
        std::vector<platform::EffectTechniqueDesc> techniques;
        std::vector<platform::EffectParamDesc> params;
        mutable platform::EffectDesc desc{};
    };
    void Build();
    static void Refresh(const Entry& entry);

    Entry m_entries[kEffects];
};
