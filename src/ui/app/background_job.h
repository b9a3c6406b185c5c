#pragma once

// Work that would hold up a window (a count, a scan, asking for scanners) runs on a thread of
// its own, always this way: the window starts it here, the work tells the window what
// happened by calls queued to the window's thread, may wait for a call that needs the user
// (a message box), and checks the flag that asks it to stop. The work's last act is a
// posted call in which the window calls finish() and takes the result. Nothing on the work's
// thread touches a widget, and the window never runs its event loop from inside the work.

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace votarel::ui {

class BackgroundJob {
public:
    // Calls are run on window's thread. The window owns the job, so a call queued to a window
    // that has gone is dropped with it.
    explicit BackgroundJob(QObject* window) : window_(window) {}
    // Asks the work to stop and waits for it.
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Starts work on its own thread; it is given the stop flag. One job at a time.
    void start(std::function<void(const std::atomic<bool>& stop)> work);
    bool running() const { return thread_.joinable(); }
    void requestStop();
    bool stopRequested() const { return stop_; }
    // Waits for the work's thread to end: from the work's last posted call, or to wait it out.
    void finish();

    // On the work's thread: runs call on the window's thread later.
    void post(std::function<void()> call) const;
    // On the work's thread: runs call on the window's thread and waits until it has returned.
    // A stop request ends the wait early (the call may then still run); false when it did.
    bool callAndWait(std::function<void()> call);

private:
    QObject* window_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace votarel::ui
