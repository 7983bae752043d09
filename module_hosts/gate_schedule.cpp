/*
 * Parses a gate schedule and looks volts up in it. Each value holds until the next point, and
 * gateAt stops at the first later point, so it needs the time order that readGateSchedule's sort
 * provides.
 */
#include "gate_schedule.h"

#include <algorithm>

#include "comma_list.h"
#include "numbers.h"

namespace vesk::hosts {

double gateAt(const std::vector<GatePoint>& schedule, double seconds)
{
    double volts = 0.0;
    for (const GatePoint& point : schedule) {
        if (point.seconds > seconds)
            break;
        volts = point.volts;
    }
    return volts;
}

bool readGateSchedule(const std::string& text, const std::string& name, std::vector<GatePoint>* schedule,
                      std::string* error)
{
    std::vector<GatePoint> points;
    // Empty text is refused too: it yields one empty item, which has no colon.
    for (const std::string& item : commaItems(text)) {
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos) {
            *error = name + ": the point '" + item + "' is not TIME:VOLTS";
            return false;
        }
        GatePoint point{};
        const std::string time = item.substr(0, colon), volts = item.substr(colon + 1);
        if (!readNumber(time, &point.seconds) || point.seconds < 0.0) {
            *error = name + ": the time '" + time + "' is not a number of seconds from 0 on";
            return false;
        }
        if (!readNumber(volts, &point.volts)) {
            *error = name + ": the volts '" + volts + "' are not a number";
            return false;
        }
        points.push_back(point);
    }
    // Stable, because the last of several points at one time wins in gateAt: "1:5,1:0" gives 0 V
    // from second 1.
    std::stable_sort(points.begin(), points.end(),
                     [](const GatePoint& a, const GatePoint& b) { return a.seconds < b.seconds; });
    *schedule = points;
    return true;
}

} // namespace vesk::hosts
