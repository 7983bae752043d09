#pragma once

#include <string>
#include <vector>

#include "output_file.h"
#include "render_loop.h"

namespace vesk::audition {

// The files writeImpulseReport writes into `dir`, in order.
std::vector<std::string> impulseReportFiles(const std::string& dir);

// The room size the module makes of a Size in volts, for the theoretical decay.
double roomSizeForVolts(double sizeVolts);

// Low-frequency decay time of the mean comb at this Size.
double theoreticalDecaySeconds(double sizeVolts, double sampleRate);

// Writes ir.wav, ir.json and, when a Python with numpy and matplotlib is
// found, ir.png into `dir`, all given their names together at the end; an
// ir.png of an earlier run that this one cannot draw again is removed.
// `output`, the run's other file when it has one, takes its name with them,
// so that a report that fails leaves no part of the run behind. Returns a
// line saying what it wrote.
std::string writeImpulseReport(const std::string& dir, const Render& impulse, double sampleRate,
                               const hosts::RenderSettings& settings, const std::string& plotScript, bool force,
                               const std::vector<FileIdentity>& inputs, OutputTarget* output);

// The closing summary of a render written in `format` (libsndfile's).
std::string summarize(const hosts::RenderSummary& summary, const hosts::RenderSettings& settings,
                      double wallSeconds, int format);

} // namespace vesk::audition
