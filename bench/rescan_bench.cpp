// The search for one sheet scanned twice: its margins on made-up ballots, and its cost at the
// scale of a large election.
//
// Margins: voters' sheets of the 12-slot A5 ballot at 150 dpi with hand-drawn crosses, half
// of them marking the same three boxes A, half every box A (the ways many voters mark
// alike), and every fifth sheet fed again (another place on the glass, another angle, more
// noise, a harder JPEG, now and then in colour). Prints the likeness of the farthest rescan
// and of the closest two different sheets of each kind, and whether the count's search
// found exactly the rescans. Sheets with one mark are never compared (see ink_signature.h).
//
// Scale: 30,000 ballots that all marked the same three boxes (the worst case: one bucket),
// crosses drawn straight into the signatures as the hand-mark model draws them, put
// through the search.
// Goal: the search adds at most 5% to the count's time per ballot (measured here as the
// reading of the same sheets, the fastest scans a count meets) and keeps a flat amount of
// memory per ballot.
//
// Usage: rescan_bench [voters, default 1000] [ballots for the scale, default 30000]

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "bench_support.h"
#include "core/counting/ballot_prefetcher.h"
#include "core/counting/rescan_search.h"
#include "core/recognition/ink_signature.h"
#include "core/storage/form_template.h"
#include "core/storage/project_file.h"
#include "forms/form_layout.h"
#include "forms/hand_marks.h"
#include "forms/scan_simulation.h"

using namespace votarel;

namespace {

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int voters = argc > 1 ? std::max(atoi(argv[1]), 10) : 1000;
    const int scale = argc > 2 ? std::max(atoi(argv[2]), 1) : 30000;

    QTemporaryDir work;
    QFile source(QDir(QStringLiteral(VOTAREL_FORMS_DIR)).filePath(QStringLiteral("ballot-12-a5.json")));
    if (!source.open(QIODevice::ReadOnly)) return 1;
    const FormLayout layout = orDie(parseFormLayout(source.readAll()), "layout");
    const int candidates = static_cast<int>(layout.maxPersons) - (layout.print->namesBelow ? 2 : 0);
    QStringList names;
    for (int i = 0; i < candidates; ++i) names.append(QStringLiteral("候选人%1").arg(i + 1));
    const QString projectPath = work.filePath(QStringLiteral("p.qzc"));
    const NewProject newProject{templateLinesFor(layout), QStringLiteral("测试选举"), QString::number(candidates),
                                QString::number(candidates / 2), names};
    if (!writeProjectFileTo(projectPath, newProject)) return 1;
    ProjectRecord project;
    if (loadProject(projectPath, project).result != ProjectLoad::Result::Loaded) return 1;

    std::vector<int> every;
    for (int s = 1; s <= project.maxPersons; ++s) every.push_back(s);
    const std::vector<std::vector<int>> ways = {{2, 5, 7}, every};
    std::vector<std::pair<BallotMarks, ScanConditions>> sheets;
    std::vector<std::size_t> again;
    for (int v = 0; v < voters; ++v)
        sheets.push_back({voterCrosses(static_cast<unsigned>(v), ways[static_cast<std::size_t>(v % 2)]), firstPass()});
    for (std::size_t v = 0; v < static_cast<std::size_t>(voters); v += 5) {
        again.push_back(v);
        sheets.push_back({sheets[v].first, fedAgain(static_cast<int>(again.size()))});
    }
    std::printf("rendering %zu scans (%d voters, %zu fed again) ...\n", sheets.size(), voters, again.size());
    QStringList paths;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const auto& [marks, conditions] = sheets[i];
        const QString path = work.filePath(QStringLiteral("s%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
        if (!renderScan(project, *layout.print, marks, conditions).save(path, "JPG", conditions.jpegQuality)) return 1;
        paths.append(path);
    }
    // Read as a count reads, on one core: the time a ballot costs the count.
    std::vector<InkSignature> signatures;
    QElapsedTimer timer;
    timer.start();
    {
        BallotPrefetcher prefetcher(paths, project.recogParams.inkThreshold, 1, project);
        for (int i = 0; i < paths.size(); ++i)
            signatures.push_back(orDie(prefetcher.take(i), "reading").second.signature);
    }
    const double readingMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / static_cast<double>(paths.size());

    // Margins.
    const auto voterCount = static_cast<std::size_t>(voters);
    std::array<int, 2> farthestRescan{1000, 1000}, closestOther{0, 0}, comparable{0, 0};
    for (std::size_t k = 0; k < again.size(); ++k) {
        const std::size_t kind = again[k] % 2;
        farthestRescan[kind] =
            std::min(farthestRescan[kind], inkLikeness(signatures[again[k]], signatures[voterCount + k]));
    }
    for (std::size_t i = 0; i < voterCount; ++i) {
        comparable[i % 2] += signatures[i].comparable() ? 1 : 0;
        for (std::size_t j = i + 2; j < voterCount; j += 2)
            closestOther[i % 2] = std::max(closestOther[i % 2], inkLikeness(signatures[i], signatures[j]));
    }
    RescanSearch search;
    std::size_t pairs = 0, rescansFound = 0;
    for (std::size_t i = 0; i < signatures.size(); ++i)
        for (const std::size_t earlier : search.add(i, signatures[i])) {
            ++pairs;
            if (i >= voterCount && again[i - voterCount] == earlier) ++rescansFound;
        }
    std::printf("\nlikeness (per mille; taken for one sheet from %d)\n", kSameSheetPerMille);
    std::printf("%-22s %10s %16s %16s %8s\n", "voters marking", "sheets", "farthest rescan", "closest other", "margin");
    const char* kinds[] = {"the same 3 boxes", "every box"};
    for (std::size_t kind = 0; kind < 2; ++kind)
        std::printf("%-22s %10d %16d %16d %8d\n", kinds[kind], comparable[kind], farthestRescan[kind],
                    closestOther[kind], farthestRescan[kind] - closestOther[kind]);
    std::printf("search: %zu pairs named, %zu of the %zu rescans among them\n", pairs, rescansFound, again.size());
    // The search looks only among ballots that marked the very same boxes.
    std::size_t boxesDiffer = 0;
    for (std::size_t k = 0; k < again.size(); ++k) {
        const auto boxesOf = [](const InkSignature& signature) {
            std::vector<int> boxes;
            for (const InkPatch& patch : signature.patches) boxes.push_back(patch.box);
            return boxes;
        };
        boxesDiffer += boxesOf(signatures[again[k]]) != boxesOf(signatures[voterCount + k]) ? 1 : 0;
    }
    std::printf("rescans read with other boxes marked than their first scan: %zu\n", boxesDiffer);

    // Scale: one bucket of many ballots, all crosses in the same three boxes, drawn straight
    // into the patches as voters draw them: two strokes slanted 20 to 60 degrees either way,
    // off the box's centre by up to a fifth of the box, 2 to 4 pixels wide.
    std::vector<InkSignature> many;
    many.reserve(static_cast<std::size_t>(scale));
    std::mt19937 random(7);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    for (int n = 0; n < scale; ++n) {
        InkSignature made;
        for (const int box : {2, 8, 12}) {
            InkPatch patch;
            patch.box = box;
            const double cx = 32 + uniform(-7, 7), cy = 32 + uniform(-7, 7), width = uniform(2, 4) / 2;
            std::array<double, 2> angles{uniform(20, 60), 180 - uniform(20, 60)};
            for (const double degrees : angles) {
                const double t = degrees * 3.14159265358979 / 180, length = uniform(10, 18);
                const double ux = std::cos(t), uy = std::sin(t);
                for (int y = 0; y < kInkPatchSize; ++y)
                    for (int x = 0; x < kInkPatchSize; ++x) {
                        const double px = x + 0.5 - cx, py = y + 0.5 - cy;
                        const double along = std::clamp(px * ux + py * uy, -length, length);
                        if (std::hypot(px - along * ux, py - along * uy) <= width)
                            patch.rows[static_cast<std::size_t>(y)] |= std::uint64_t{1} << x;
                    }
            }
            made.patches.push_back(patch);
        }
        many.push_back(std::move(made));
    }
    const long before = residentKb();
    RescanSearch big;
    std::size_t bigPairs = 0;
    timer.restart();
    for (std::size_t i = 0; i < many.size(); ++i) bigPairs += big.add(i, many[i]).size();
    const double searchMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const long after = residentKb();
    const double perBallot = searchMs / static_cast<double>(scale);
    std::printf("\nscale: %d ballots, all marking the same 3 boxes\n", scale);
    std::printf("search %.0f ms in all, %.3f ms a ballot; reading a ballot %.2f ms: ratio %.3f (goal 0.05)\n", searchMs,
                perBallot, readingMs, perBallot / readingMs);
    std::printf("compared in full: %zu pairs; named: %zu\n", big.compared(), bigPairs);
    std::printf("memory kept: %.1f KB a ballot (resident grew %ld KB over %d ballots)\n",
                static_cast<double>(after - before) / scale, after - before, scale);
    return 0;
}
