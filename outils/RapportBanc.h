#pragma once

// The benchmarks' console table, which also keeps each benchmark's time for the ratios they print.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace banc
{
    /** The console table, plus the time per iteration of each benchmark (the median when the run
        is repeated), by full name ("moteur/48000/real_time") and by function ("moteur"). */
    class Rapport final : public benchmark::ConsoleReporter
    {
    public:
        std::map<std::string, double> temps, tempsParFonction;    // in the benchmark's own unit

        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& r : runs)
            {
                if (r.run_type == Run::RT_Iteration ? r.iterations > 0 && ! r.error_occurred : r.aggregate_name == "median")
                {
                    temps[r.run_name.str()] = r.GetAdjustedRealTime();
                    tempsParFonction[r.run_name.function_name] = r.GetAdjustedRealTime();
                }
            }

            ConsoleReporter::ReportRuns (runs);
        }

        /** NaN for a benchmark that did not run. */
        double lire (const std::string& nom) const
        {
            const auto t = temps.find (nom);
            return t == temps.end() ? std::nan ("") : t->second;
        }

        double lireFonction (const std::string& nom) const
        {
            const auto t = tempsParFonction.find (nom);
            return t == tempsParFonction.end() ? std::nan ("") : t->second;
        }
    };
}
