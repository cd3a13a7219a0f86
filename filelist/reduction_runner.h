#pragma once
// What "Start Reducing" starts. The main window knows only this; the run itself lives elsewhere and is
// handed to the window when the application is assembled.

namespace ordovane::filelist {

class ReductionRunner {
public:
    virtual ~ReductionRunner() = default;
    // Runs on the click of "Start Reducing", on the user-interface thread.
    virtual void startReducing() = 0;
};

}  // namespace ordovane::filelist
