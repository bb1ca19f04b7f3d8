/*
 * Registers the live trace, collects notes on its log and filters that log by prefix.
 */
#include "session/kit/ServiceTrace.h"

namespace testkit {

ServiceTrace::ServiceTrace() { s_live = this; }

ServiceTrace::~ServiceTrace() {
    borrowed_.Restore();
    // A trace made later may have taken over; its registration is left alone.
    if (s_live == this) s_live = nullptr;
}

void ServiceTrace::Note(const std::string& line) {
    if (s_live != nullptr) s_live->log.push_back(line);
}

std::vector<std::string> ServiceTrace::Matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    return out;
}

}  // namespace testkit
