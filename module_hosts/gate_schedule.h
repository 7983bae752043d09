#pragma once

// The Gate as a schedule of volts over time: what vesk-audition's --gate and
// the web page's gate setting name, read and looked up the same way by both.

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::hosts {

struct GatePoint {
    double seconds;
    double volts;
};

// The Gate in volts at a time: the volts of the last point at or before it,
// 0 V before the first. `schedule` is in time order.
double gateAt(const std::vector<GatePoint>& schedule, double seconds);

// Reads "TIME:VOLTS[,TIME:VOLTS...]" into a schedule in time order (points
// of one time keep their order). On a fault, returns false with the reason
// in `error`, naming the setting as `name` (for instance "--gate").
bool readGateSchedule(const std::string& text, const std::string& name, std::vector<GatePoint>* schedule,
                      std::string* error);

} // namespace vesk::hosts
