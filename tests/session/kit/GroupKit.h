#pragma once
// Group stand-ins on one call log: members ("name Start", "name Stop", "name MakeOrder",
// "name ReleaseOrder"), leaders ("name Suspend", "name Resume") and positioned objects (data
// objects and focuses: position, heading, velocity, matrix set by the test). A member may found
// a group of its own on Start, as a mission vehicle does when it activates.
#include <string>
#include <vector>

#include "core/Matrix.h"
#include "session/GroupLink.h"
#include "vehicles/VehicleInterfaces.h"

struct GroupLog {
    void Add(const std::string& line) { lines.push_back(line); }
    // The lines so far, and the log emptied.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
};

class KitPositioned : public PositionedObject {
public:
    KitPositioned() = default;
    KitPositioned(const Vec4& position_, float heading_) : position(position_), heading(heading_) {}
    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    float GetHeading() override { return heading; }
    void GetDirection(Vec4* out) override { *out = direction; }
    float GetScalarState() override { return 0.0f; }
    void GetVelocity(Vec4* out) override { *out = velocity; }
    float GetLength() override { return 1.0f; }
    float GetHeight() override { return 1.0f; }
    float GetWidth() override { return 1.0f; }

    Vec4 position{0, 0, 0, 1};
    float heading = 0.0f;
    Vec4 direction{0, 0, 1, 0};
    Vec4 velocity{0, 0, 0, 0};
    Mat44 matrix = Mat44::Identity();
};

class KitMember : public GroupMember {
public:
    KitMember(const std::string& name_, GroupLog* log_) : name(name_), log(log_) {}
    // Leaves its group (quietly: no stop-all).
    ~KitMember() override { link.Leave(0); }
    void Start() override;
    void Stop() override { log->Add(name + " Stop"); }
    void MakeOrder() override { log->Add(name + " MakeOrder"); }
    void ReleaseOrder() override { log->Add(name + " ReleaseOrder"); }
    GroupLink* GetGroupLink() override { return &link; }

    std::string name;
    GroupLog* log;
    GroupLink link;
    // Start founds a group (with data, at place) when the link is empty.
    bool foundOnStart = false;
    KitPositioned* data = nullptr;
    Vec4 place{0, 0, 0, 1};
};

class KitLeader : public GroupLeader {
public:
    KitLeader(const std::string& name_, GroupLog* log_) : name(name_), log(log_) {}
    void Suspend() override { log->Add(name + " Suspend"); }
    void Resume() override { log->Add(name + " Resume"); }
    PositionedObject* GetFocus() override { return focus; }

    std::string name;
    GroupLog* log;
    PositionedObject* focus = nullptr;
};

// The names of the group's members in list order.
std::vector<std::string> MemberNames(EntityGroup* group);
