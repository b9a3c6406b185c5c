/*
 * Loads ballot images and reads them, either on worker threads ahead of need or on the caller's
 * thread when one job is asked for. Workers claim indices in order within a window, load without
 * holding the lock and leave the results in a map; take removes a result and moves the window on.
 * One mutex guards the counters, the stop flag and the map, and one condition variable serves both
 * sides. Indices must be taken in increasing order.
 */
#include "core/counting/ballot_prefetcher.h"

#include <algorithm>
#include <chrono>

#include "core/recognition/ballot_image.h"

namespace votarel {

BallotPrefetcher::BallotPrefetcher(QStringList paths, int inkThreshold, int jobs, std::optional<ProjectRecord> project,
                                   QSet<QString> turned)
    : paths_(std::move(paths)),
      inkThreshold_(inkThreshold),
      lookAhead_(std::max(jobs, 1) * 8),
      project_(std::move(project)),
      turned_(std::move(turned)) {
    // Threads start in the constructor's body, when every member they use is already built. With 4
    // jobs the window is 32 images.
    if (jobs <= 1) {
        inlineDecoder_ = std::make_unique<BallotDecoder>();
        return;
    }
    for (int i = 0; i < jobs; ++i) workers_.emplace_back([this] { work(); });
}

// A worker finishes the image in hand before it sees the flag, so this can wait for a load.
// Joining must come before the members go, as the workers still use them.
BallotPrefetcher::~BallotPrefetcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

// hardware_concurrency may return 0 when the number is unknown.
int BallotPrefetcher::defaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

Outcome<PreparedBallot> BallotPrefetcher::load(int index, BallotDecoder& decoder, BluePlane& plane) const {
    try {
        return guard([&] {
            std::optional<DecodedImage> decoded;
            try {
                decoded = decoder.decode(paths_[index], &plane);
            } catch (const NotABallotPicture& refused) {
                // It loaded, so it is listed and counted as a ballot whose reading failed.
                return PreparedBallot{InkMap(), decoder.lastFileSha256(), refused.error(), {}};
            }
            DecodedImage scan = *decoded;
            // Only a page decided to be upside down costs the copy: the working image is
            // made again from the turned scan, exactly as from an upright one.
            std::vector<std::uint8_t> turnedPixels;
            // The hash is known only after decoding, so the turn has to come second and plane is
            // then filled again.
            if (!turned_.isEmpty() && turned_.contains(decoder.lastFileSha256())) {
                scan = turnedHalfRound(scan, turnedPixels);
                shrinkToWorkingWidth(scan, plane);
            }
            // Without a project this error stays in place as the first reading's result.
            PreparedBallot ballot{InkMap(plane, inkThreshold_), decoder.lastFileSha256(),
                                  RuntimeError::of(ErrorNumber::InvalidCall), {}};
            if (!project_) return ballot;
            std::optional<BallotMeasurer> measurer;
            // The inner guard keeps a failed first reading inside the ballot, so the second
            // reading still runs. It reuses the measurer, or gets null if building that failed.
            ballot.specified = guard([&] {
                measurer.emplace(ballot.inkMap, *project_);
                return decideBallot(*measurer, *project_);
            });
            ballot.second = readSecondly(scan, ballot.inkMap, measurer ? &*measurer : nullptr, *project_, ballot.specified);
            return ballot;
        });
    } catch (const std::exception&) {
        // Nothing a damaged file does may take the program down.
        return RuntimeError::of(ErrorNumber::InvalidPicture);
    }
}

void BallotPrefetcher::work() {
    BallotDecoder decoder;
    BluePlane plane;
    for (;;) {
        int index = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                // With a window of 32 and nothing taken, indices 0 to 31 may be claimed; taking 0
                // frees 32.
                return stopping_ || (nextToClaim_ < paths_.size() && nextToClaim_ < taken_ + lookAhead_);
            });
            if (stopping_) return;
            index = nextToClaim_++;
        }
        Outcome<PreparedBallot> result = load(index, decoder, plane);
        {
            std::lock_guard lock(mutex_);
            ready_.emplace(index, std::move(result));
        }
        // Wakes all, since a single wake-up could go to a waiting worker instead of take.
        changed_.notify_all();
    }
}

Outcome<PreparedBallot> BallotPrefetcher::take(int index) {
    if (inlineDecoder_) return load(index, *inlineDecoder_, inlinePlane_);
    std::unique_lock lock(mutex_);
    // With workers, an index already taken or beyond the window would not become ready.
    changed_.wait(lock, [&] { return ready_.contains(index); });
    auto found = ready_.find(index);
    Outcome<PreparedBallot> result = std::move(found->second);
    ready_.erase(found);
    taken_ = index + 1;
    lock.unlock();
    changed_.notify_all();
    return result;
}

}  // namespace votarel
