/*
 * Runs the plan's maps in order and keeps one outcome for each, from which the summary and the
 * exit status are drawn at the end. GenerateSet calls the caller's `run` and sorts its end into
 * made, stopped or failed. An exception marks only its own map, while a cancelled result or a stop
 * signal keeps the later maps from starting.
 */
#include "cli/batch.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "cli/console.h"
#include "platform/error.h"
#include "platform/plural.h"

namespace {

// State tells which fields count: Result for Made and Stopped, Failure for Failed. Source is set
// in every state, Descriptor stays empty for NotStarted.
struct TOutcome {
    std::string Source;
    std::string Descriptor;
    enum { NotStarted, Made, Failed, Stopped } State = NotStarted;
    TRunResult Result;
    std::string Failure;
    double Seconds = 0;
};

void PrintSummary(const std::vector<TOutcome>& outcomes)
{
    int made = 0, failed = 0;
    std::fprintf(stderr, "\nMaps:\n");
    for (const TOutcome& m : outcomes) {
        switch (m.State) {
        case TOutcome::Made:
            ++made;
            std::fprintf(stderr, "  made     %s: %s, %s, %.2f s; %s\n", m.Source.c_str(),
                         CountText(m.Result.TilesStored, "tile").c_str(), CountText(m.Result.BytesStored, "byte").c_str(),
                         m.Seconds, m.Descriptor.c_str());
            break;
        case TOutcome::Failed:
            ++failed;
            std::fprintf(stderr, "  FAILED   %s: %s\n", m.Source.c_str(), m.Failure.c_str());
            break;
        case TOutcome::Stopped:
            std::fprintf(stderr, "  stopped  %s: %d of %s, %s, %.2f s; the store is complete for them\n",
                         m.Source.c_str(), m.Result.TilesStored, CountText(m.Result.TilesTotal, "tile").c_str(),
                         CountText(m.Result.BytesStored, "byte").c_str(), m.Seconds);
            break;
        case TOutcome::NotStarted:
            std::fprintf(stderr, "  not made %s: stopped before it\n", m.Source.c_str());
            break;
        }
    }
    // Stopped and unstarted maps are in neither count: of five maps with one made, one failed and
    // the third stopped, it says "1 of 5 maps made, 1 failed."
    std::fprintf(stderr, "%d of %zu maps made, %d failed.\n", made, outcomes.size(), failed);
}

}  // namespace

int GenerateSet(const TMapPlan& plan, bool quiet, const TRunMap& run)
{
    std::vector<TOutcome> outcomes(plan.Maps.size());
    bool stopped = false;
    for (std::size_t i = 0; i < plan.Maps.size(); ++i) {
        TOutcome& m = outcomes[i];
        m.Source = plan.Maps[i].Settings.SourcePath;
        // A signal between two maps ends the set before the next one starts.
        if (stopped || StopSignal() != 0) {
            stopped = true;
            // Goes on instead of leaving the loop, so that each later outcome still gets its
            // Source for the summary.
            continue;
        }
        m.Descriptor = plan.Maps[i].Descriptor;
        if (!quiet)
            std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, plan.Maps.size(), m.Source.c_str());
        const auto start = std::chrono::steady_clock::now();
        try {
            m.Result = run(plan.Maps[i]);
            m.State = m.Result.Cancelled ? TOutcome::Stopped : TOutcome::Made;
            stopped = m.Result.Cancelled;
        } catch (const std::exception& e) {
            m.State = TOutcome::Failed;
            m.Failure = e.what();
            // Printed at once even with `quiet`, which has a summary only after a stop.
            std::fprintf(stderr, "tessellor-cli: %s: %s\n", m.Source.c_str(), m.Failure.c_str());
        }
        m.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!quiet || stopped)
        PrintSummary(outcomes);
    // A stop outranks failures: with one map failed and a signal numbered 2 the status is 130, not
    // 1.
    if (stopped)
        return 128 + StopSignal();  // the shell's code for a run ended by that signal
    for (const TOutcome& m : outcomes)
        if (m.State == TOutcome::Failed)
            return 1;
    return 0;
}
