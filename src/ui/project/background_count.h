#pragma once

// 开始统计 away from the window's thread: the core's counting run works on a BackgroundJob,
// and what it tells its observer reaches the window's observer as queued calls, in order.
// A ballot that could not be read holds the run until its message has been answered, as it
// would if the run waited for the user itself.

#include <functional>

#include "core/counting/counting_run.h"
#include "ui/app/background_job.h"

namespace votarel::ui {

class BackgroundCount {
public:
    // window is the count's owner: its thread hears the calls.
    explicit BackgroundCount(QObject* window) : job_(window) {}

    // Starts the run. Every call to observer, and then ended with how the run ended, comes on
    // the window's thread; observer must live until ended is called.
    void start(RunRequest request, RunObserver& observer, std::function<void(RunOutcome)> ended);
    // From start until ended is called.
    bool running() const { return job_.running(); }
    // Ends the run before its next ballot and waits for it, as the window goes away.
    void stop();

private:
    BackgroundJob job_;
};

}  // namespace votarel::ui
