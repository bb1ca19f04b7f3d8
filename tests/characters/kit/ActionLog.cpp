/*
 * Stands in for a character's action player in tests: the calls that would drive a character leave
 * text entries, and accepted requests also join a list of running actions that answers the running
 * queries. RequestAction fills that list, while Tick, StopAction and FinishAll take from it. Time
 * passes only through Tick, so an accepted action goes on running until a test ticks it out or
 * ends it.
 */
#include "characters/kit/ActionLog.h"

#include <algorithm>

namespace testkit {

std::vector<std::string> ActionLog::Requests() const {
    std::vector<std::string> out;
    const std::string prefix = "request ";
    for (const std::string& entry : entries)
        if (entry.compare(0, prefix.size(), prefix) == 0) out.push_back(entry.substr(prefix.size()));
    return out;
}

void ActionLog::Tick() {
    for (Running& r : running_)
        if (r.ticksLeft > 0) --r.ticksLeft;
    // Removal comes right after the countdown: with runTicks 3 an action still runs after two
    // ticks and is gone after the third. With runTicks 0 it counts as running until the next Tick.
    running_.erase(std::remove_if(running_.begin(), running_.end(), [](const Running& r) { return r.ticksLeft <= 0; }),
                   running_.end());
}

void ActionLog::FinishAll() { running_.clear(); }

bool ActionLog::AnyRunning() const { return !running_.empty(); }

int32_t ActionLog::RequestAction(const ActionRequest& request) {
    // Kept before the refusal is decided, so a refused request can be inspected too.
    lastRequest = request;
    std::string entry = "request ";
    entry += std::to_string(request.action);
    if (note) {
        entry += ' ';
        entry += note();
    }
    const bool refuse = refuseAll || refused.count(request.action) != 0;
    if (refuse) entry += " refused";
    entries.push_back(entry);
    if (refuse) return kRefusedAction;
    // Only accepted requests use up a number: accept, refuse, accept hands out 1, the refusal
    // value, then 2.
    const int32_t handle = nextHandle_++;
    running_.push_back({handle, request.action, runTicks});
    return handle;
}

void ActionLog::SetTransformOverride(const Mat44&) { entries.push_back("override"); }

bool ActionLog::IsActionRunning(int32_t handle) {
    if (handle == kRefusedAction) return false;
    // Handle 0 asks whether anything runs at all; no action owns it, since numbering starts at 1.
    if (handle == 0) return !running_.empty();
    return std::any_of(running_.begin(), running_.end(), [handle](const Running& r) { return r.handle == handle; });
}

bool ActionLog::IsActionIdRunning(int32_t action) {
    return std::any_of(running_.begin(), running_.end(), [action](const Running& r) { return r.action == action; });
}

void ActionLog::AttachToObject(AiPositionedObject*, const Vec4&) { entries.push_back("attach"); }
void ActionLog::Detach() { entries.push_back("detach"); }

void ActionLog::SetAnimCondition(int32_t value) {
    condition = value;
    entries.push_back("condition " + std::to_string(value));
}

void ActionLog::SetDriveMode(int32_t drive) { entries.push_back("drive " + std::to_string(drive)); }
void ActionLog::SetExtraDisplacement(const Vec4&) { entries.push_back("displace"); }
void ActionLog::StartInputAnim(int32_t action, float) { entries.push_back("input " + std::to_string(action)); }
void ActionLog::StartVehicleAnim(int32_t action, float, float) {
    entries.push_back("vehicle " + std::to_string(action));
}

void ActionLog::StopAction(int32_t action) {
    entries.push_back("stop " + std::to_string(action));
    // Matches by action id, so an action requested twice loses both of its instances here.
    running_.erase(std::remove_if(running_.begin(), running_.end(), [action](const Running& r) { return r.action == action; }),
                   running_.end());
}

void ActionLog::SetMoveInput(const Vec4&) { entries.push_back("move"); }

}  // namespace testkit
