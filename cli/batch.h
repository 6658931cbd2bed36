#pragma once
// Many sources in one call: one map each, named after its file, with the same
// options, made one after the other (each on every core). A failed map does
// not stop the others; the end lists every map with its result.
#include <functional>

#include "generation/plan.h"
#include "generation/run.h"

// Runs one map and reports its progress; throws when the map fails.
using TRunMap = std::function<TRunResult(const TPlannedMap& map)>;

// Makes every map of the plan with `run`, then prints the summary (with
// `quiet` only the failures, as they happen). Returns the exit status: 0 when
// every map was made, 1 when any failed, 128 + the signal when a stop signal
// ended the set (the map in hand is completed as far as it got, the later
// sources are not started).
int GenerateSet(const TMapPlan& plan, bool quiet, const TRunMap& run);
