/*
 * Counts ballots away from the window's thread and passes the run's events back as closures. start
 * puts a Relay between runCounting and the caller's observer. When the run returns, one last
 * closure, queued behind the relayed events, finishes the job and delivers the outcome.
 */
#include "ui/project/background_count.h"

#include <memory>

#include "core/base/clock.h"

namespace votarel::ui {

namespace {

// Hands each event of the run to the window's observer on the window's thread.
class Relay final : public RunObserver {
public:
    Relay(BackgroundJob& job, RunObserver& target) : job_(job), target_(target) {}
    void runStarted() override {
        // Captures the target's address and not this: the Relay is a local of the job's function
        // and may be gone before a queued call runs.
        job_.post([target = &target_] { target->runStarted(); });
    }
    void imageStarted(int ballot, int imageCount, const QString& fileName) override {
        job_.post(
            [target = &target_, ballot, imageCount, fileName] { target->imageStarted(ballot, imageCount, fileName); });
    }
    void resultsStarted() override {
        job_.post([target = &target_] { target->resultsStarted(); });
    }
    void runFinished(int ballots, int flagged) override {
        job_.post([target = &target_, ballots, flagged] { target->runFinished(ballots, flagged); });
    }
    void recognitionFailed(int ballot, const QString& fileName, const RuntimeError& error) override {
        job_.callAndWait(
            [target = &target_, ballot, fileName, error] { target->recognitionFailed(ballot, fileName, error); });
    }

private:
    BackgroundJob& job_;
    RunObserver& target_;
};

}  // namespace

void BackgroundCount::start(RunRequest request, RunObserver& observer, std::function<void(RunOutcome)> ended) {
    job_.start([this, request = std::move(request), &observer,
                ended = std::move(ended)](const std::atomic<bool>& stop) mutable {
        request.stop = &stop;
        Relay relay(job_, observer);
        const SystemClock clock;
        // Shared so that the outcome outlives this function and can be moved out of a closure that
        // is not mutable.
        auto outcome = std::make_shared<RunOutcome>(runCounting(request, relay, clock));
        job_.post([this, outcome, ended = std::move(ended)] {
            job_.finish();
            ended(std::move(*outcome));
        });
    });
}

void BackgroundCount::stop() {
    // The request comes first: finish waits for the run, which would otherwise go on through the
    // remaining ballots.
    job_.requestStop();
    job_.finish();
}

}  // namespace votarel::ui
