#pragma once

#include "bench/PairedRounds.h"

#include <string>
#include <vector>

namespace zintrel::bench {

// The report `make bench` ends with, in Markdown: the machine, the paired
// tables, the floors to tighten and the targets, each marked met or MISSED. Absolute times are there
// for reading; only ratios and counts decide a target.
class BenchReport {
public:
    void addSection(const std::string& title, const std::string& text);
    void addTable(const std::string& title, const std::vector<std::string>& headings,
                  const std::vector<std::vector<std::string>>& rows);
    // A target is met when `value` is at most `limit`.
    void addTarget(std::string what, std::string valueText, double value, double limit);
    // A case in which the library beat a floor: the floor is to be tightened.
    void addFlag(std::string what);
    const std::vector<std::string>& flags() const noexcept { return flagged; }

    std::string markdown() const;
    // The report's first lines: how many targets were met and, when the
    // floors-to-tighten rule flagged any case, that it did and how many.
    std::string headline() const;
    std::size_t missedTargets() const;

    static std::string time(double nanoseconds);
    static std::string ratio(const RatioSpread& spread);
    static std::string number(double value, int decimals);

private:
    struct Target {
        std::string what;
        std::string valueText;
        bool met;
    };
    std::string body;
    std::vector<Target> targets;
    std::vector<std::string> flagged;
};

} // namespace zintrel::bench
