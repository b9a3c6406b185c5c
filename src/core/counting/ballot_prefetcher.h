#pragma once

// Decoding is the expensive step of counting, so images are decoded, shrunk and turned
// into ink maps ahead on worker threads, while recognition takes them strictly in ballot
// order. Look-ahead is bounded, so memory stays flat however many images a folder holds.

#include <QStringList>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/recognition/ink_map.h"

namespace votarel {

class BallotPrefetcher {
public:
    // jobs <= 1 decodes on the calling thread inside take(); more starts that many workers.
    BallotPrefetcher(QStringList paths, int inkThreshold, int jobs);
    ~BallotPrefetcher();
    BallotPrefetcher(const BallotPrefetcher&) = delete;
    BallotPrefetcher& operator=(const BallotPrefetcher&) = delete;

    // The ink map of image index (0-based, taken in increasing order), or why it could not
    // be loaded. While the workers are still on it, whileWaiting runs every few
    // milliseconds, so that a window can go on painting during a slow decode.
    Outcome<InkMap> take(int index, const std::function<void()>& whileWaiting = {});

    // All cores of the machine.
    static int defaultJobs();

private:
    void work();
    Outcome<InkMap> load(int index, class BallotDecoder& decoder, BluePlane& plane) const;

    const QStringList paths_;
    const int inkThreshold_;
    const int lookAhead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int nextToClaim_ = 0;
    int taken_ = 0;
    bool stopping_ = false;
    std::map<int, Outcome<InkMap>> ready_;
    std::vector<std::thread> workers_;
    std::unique_ptr<class BallotDecoder> inlineDecoder_;
    BluePlane inlinePlane_;
};

}  // namespace votarel
