#pragma once

// Decoding is the expensive step of counting, so images are decoded, shrunk and read ahead
// on worker threads, while the tallies take them strictly in ballot order. Both readings
// of a ballot depend on nothing but that ballot, and the second one needs the full-size
// scan, which only lives while its worker holds it. Look-ahead is bounded, so memory stays
// flat however many images a folder holds: a ballot read ahead keeps only its ink map and
// readings, so eight per worker cost little and keep the workers busy past a slow scan
// (a 300-dpi colour page takes eight times a 150-dpi grey one).

#include <QSet>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/recognition/ink_map.h"
#include "core/recognition/second_reading.h"
#include "core/storage/project_file.h"

namespace votarel {

// One ballot, read and ready to be tallied.
struct PreparedBallot {
    InkMap inkMap;
    QString sha256;                    // of the file's bytes
    Outcome<BallotVerdict> specified;  // the ink-map reading, or why it failed
    SecondReading second;
};

class BallotPrefetcher {
public:
    // jobs <= 1 decodes on the calling thread inside take(); more starts that many workers.
    // Without a project only the ink maps and hashes are made. A file whose SHA-256 is in
    // turned is read turned 180°.
    BallotPrefetcher(QStringList paths, int inkThreshold, int jobs, std::optional<ProjectRecord> project = std::nullopt,
                     QSet<QString> turned = {});
    ~BallotPrefetcher();
    BallotPrefetcher(const BallotPrefetcher&) = delete;
    BallotPrefetcher& operator=(const BallotPrefetcher&) = delete;

    // Image index (0-based, taken in increasing order) read, or why it could not be loaded;
    // waits while the workers are still on it.
    Outcome<PreparedBallot> take(int index);

    // All cores of the machine.
    static int defaultJobs();

private:
    void work();
    Outcome<PreparedBallot> load(int index, class BallotDecoder& decoder, BluePlane& plane) const;

    const QStringList paths_;
    const int inkThreshold_;
    const int lookAhead_;
    const std::optional<ProjectRecord> project_;
    const QSet<QString> turned_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int nextToClaim_ = 0;
    int taken_ = 0;
    bool stopping_ = false;
    std::map<int, Outcome<PreparedBallot>> ready_;
    std::vector<std::thread> workers_;
    std::unique_ptr<class BallotDecoder> inlineDecoder_;
    BluePlane inlinePlane_;
};

}  // namespace votarel
