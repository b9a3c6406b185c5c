/*
 * Runs one piece of work on a thread and carries its calls to the window's thread through Qt's
 * event queue. A mutex and condition variable let the work wait for such a call or for a stop.
 */
#include "ui/app/background_job.h"

#include <memory>

namespace votarel::ui {

BackgroundJob::~BackgroundJob() {
    // The stop must come before the join: work waiting in callAndWait would otherwise never wake,
    // since this thread is blocked here.
    requestStop();
    finish();
}

void BackgroundJob::start(std::function<void(const std::atomic<bool>& stop)> work) {
    finish();
    stop_ = false;
    thread_ = std::thread([this, work = std::move(work)] { work(stop_); });
}

void BackgroundJob::requestStop() {
    {
        // Under the lock, the flag cannot change between a waiter's check and its sleep, which
        // would lose the wake-up.
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
}

void BackgroundJob::finish() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundJob::post(std::function<void()> call) const {
    QMetaObject::invokeMethod(window_, std::move(call), Qt::QueuedConnection);
}

bool BackgroundJob::callAndWait(std::function<void()> call) {
    // The flag outlives this wait: after a stop the call may still run, later.
    auto done = std::make_shared<bool>(false);
    post([this, call = std::move(call), done] {
        call();
        {
            const std::lock_guard lock(mutex_);
            *done = true;
        }
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return *done || stop_; });
    return *done;
}

}  // namespace votarel::ui
