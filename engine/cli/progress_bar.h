#pragma once
// A progress bar on stderr for one file: "name [#######.......]  47%". It is drawn only when stderr is a
// terminal, and only once the file has taken longer than a moment, so quick files and pipes see nothing.
// The line is wiped when the bar goes away, leaving the terminal as it was.

#include <chrono>
#include <string>

namespace ordovane::cli {

// Files done sooner than this never show a bar: a flash of a bar is noise.
inline constexpr std::chrono::milliseconds kProgressQuietPeriod{700};

class ProgressBar {
public:
    // `enabled` false (e.g. --quiet) keeps the bar silent whatever stderr is. Nothing is drawn before
    // `quiet_period` has passed.
    ProgressBar(std::string label, bool enabled, std::chrono::milliseconds quiet_period = kProgressQuietPeriod);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // fraction in 0..1; redraws when the whole percentage changes.
    void update(double fraction);
    // Wipes the bar off its line (so that other output can be printed there); the next update draws it again.
    void clear();

private:
    std::string label_;
    bool enabled_;
    std::chrono::steady_clock::time_point show_from_;
    int shown_ = -1;  // percentage on screen; -1 = nothing drawn
};

}  // namespace ordovane::cli
