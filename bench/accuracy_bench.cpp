// Accuracy of counting on synthetic scans of every shipped form design, per family of
// marks (ticks and crosses as the instructions ask, circles, fills, dots, erasures, blue
// ballpoint, pencil, and pages that are blank, turned or of another form): the ballots are
// counted as the program counts them and compared slot by slot with what the voters meant.
// Per family it prints the ink-map reading's ballot accuracy, the share of its misread
// ballots that the review list flags (the goal is all), the share of rightly read ballots
// flagged needlessly, the second reading's own slot accuracy, and the margins of its bounds:
// the most ink it saw in a box left blank and the least in a box marked (erasures aside); for
// ballots holding a mark a person must judge, the share flagged for that slot, with "!N" when N
// of them were read as certain (the batch action would settle them unseen).
//
// Usage: accuracy_bench [ballots per design and family, default 40] [seed, default 1] [family]
// With VOTAREL_KEEP_SCANS=1 in the environment the scans are kept; with VOTAREL_LIST=1 the
// misread ballots left unflagged and the needless flags are listed with their reasons.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <algorithm>
#include <map>
#include <optional>

#include "bench_support.h"
#include "core/counting/ballot_prefetcher.h"
#include "core/recognition/ballot_image.h"
#include "core/recognition/second_reading.h"
#include "core/counting/counting_run.h"
#include "core/storage/file_listing.h"
#include "core/storage/form_template.h"
#include "forms/form_layout.h"
#include "forms/scan_simulation.h"
#include "core/counting/ballot_review.h"

using namespace votarel;

namespace {

QStringList candidateNames(int count) {
    static const QString family = QStringLiteral("王李张刘陈杨赵黄周吴徐孙胡朱高林何郭马罗");
    static const QString given = QStringLiteral("伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚");
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString(family[i % family.size()]) + given[(i * 7) % given.size()] +
                     (i % 3 == 0 ? QString(given[(i * 11 + 3) % given.size()]) : QString()));
    return names;
}

struct Tally {
    long ballots = 0, misread = 0, misreadFlagged = 0, right = 0, rightFlagged = 0, erased = 0, erasedFlagged = 0;
    long doubtful = 0, doubtfulFlagged = 0, doubtfulCertain = 0;  // ballots holding a mark a person must judge
    long slotCount = 0, secondSlotsRight = 0;
    int darkestBlank = 0, faintestMark = 1000;  // fill of the second reading's boxes, per mille
    void add(const Tally& o) {
        ballots += o.ballots, misread += o.misread, misreadFlagged += o.misreadFlagged, right += o.right;
        rightFlagged += o.rightFlagged, erased += o.erased, erasedFlagged += o.erasedFlagged, slotCount += o.slotCount, secondSlotsRight += o.secondSlotsRight;
        doubtful += o.doubtful, doubtfulFlagged += o.doubtfulFlagged, doubtfulCertain += o.doubtfulCertain;
        darkestBlank = std::max(darkestBlank, o.darkestBlank), faintestMark = std::min(faintestMark, o.faintestMark);
    }
};

double percent(long part, long whole) { return whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole); }

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    std::vector<MarkFamily> families = allMarkFamilies();
    if (argc > 3) {
        const auto only = markFamilyNamed(QString::fromLocal8Bit(argv[3]));
        if (!only) return std::fprintf(stderr, "no family %s\n", argv[3]), 2;
        families = {*only};
    }
    const bool list = qEnvironmentVariableIsSet("VOTAREL_LIST");
    // With VOTAREL_DUMP=FILE every box the second reading looked at goes into FILE, one line
    // each: family, design, file, slot, box, what the voter put there, the reading's state,
    // fill, ink past each side (left, top, right, bottom), strokes met, dpi and the outline found
    // (working pixels).
    FILE* dump = qEnvironmentVariableIsSet("VOTAREL_DUMP") ? std::fopen(qgetenv("VOTAREL_DUMP").constData(), "w") : nullptr;
    QTemporaryDir work;
    if (qEnvironmentVariableIsSet("VOTAREL_KEEP_SCANS")) {
        work.setAutoRemove(false);
        std::printf("scans kept in %s\n", qPrintable(work.path()));
    }

    std::map<MarkFamily, Tally> byFamily;
    for (const QString& design : listFilesBySuffix(QStringLiteral(VOTAREL_FORMS_DIR), QStringLiteral(".json"))) {
        QFile source(QDir(QStringLiteral(VOTAREL_FORMS_DIR)).filePath(design));
        source.open(QIODevice::ReadOnly);
        const FormLayout layout = orDie(parseFormLayout(source.readAll()), "layout");
        const QStringList templateLines = orDie(guard([&] { return templateLinesFor(layout); }), "template");

        // Named candidates fill all slots but a few, which are left for write-ins, except on
        // the appraisal sheet, whose names stand beside the boxes and which has none.
        const int writeInSlots = layout.print && !layout.print->namesBelow ? 0 : std::min<int>(3, static_cast<int>(layout.maxPersons) / 4);
        const int candidates = static_cast<int>(layout.maxPersons) - writeInSlots;
        NewProject newProject{templateLines, layout.title, QString::number(candidates),
                              QString::number(std::max(1, candidates / 2)), candidateNames(candidates)};
        const QString projectPath = work.filePath(design + QStringLiteral(".qzc"));
        orDie(writeProjectFileTo(projectPath, newProject), "project");
        ProjectRecord project;
        if (loadProject(projectPath, project).result != ProjectLoad::Result::Loaded) return 1;

        for (const MarkFamily family : families) {
            const QString folder = work.filePath(design + u'-' + markFamilyName(family));
            SynthOverrides overrides;
            overrides.family = family;
            const std::vector<SynthBallot> ballots =
                orDie(synthesizeBallots(project, *layout.print, folder, count, seed, {}, overrides), "synth");

            struct Observer final : RunObserver {} observer;
            const SystemClock clock;
            RunRequest request{project, QString::number(project.recogParams.sensitivity), folder, listBallotFiles(folder).value(), {},
                               BallotPrefetcher::defaultJobs()};
            const RunOutcome outcome = runCounting(request, observer, clock);
            if (const RuntimeError* failure = outcome.failure()) {
                std::fprintf(stderr, "count: %s\n", qPrintable(failure->messageText()));
                return 1;
            }
            std::map<QString, int> ballotIndex;
            for (qsizetype i = 0; i < request.imageFiles.size(); ++i) ballotIndex[request.imageFiles[i]] = static_cast<int>(i);

            Tally& tally = byFamily[family];
            // The margins of the bounds: the most ink the second reading saw in a box left
            // blank, and the least in a box marked (erased boxes aside).
            QStringList paths;
            for (const SynthBallot& ballot : ballots) paths.append(QDir(folder).filePath(ballot.fileName));
            BallotPrefetcher again(paths, project.recogParams.inkThreshold, BallotPrefetcher::defaultJobs(), project);
            for (std::size_t b = 0; b < ballots.size(); ++b) {
                const SynthBallot& ballot = ballots[b];
                if (isPageFault(family)) break;
                const SecondReading second = orDie(again.take(static_cast<int>(b)), "read again").second;
                for (std::size_t i = 0; i < second.bySlot.size() && i < ballot.intents.size(); ++i) {
                    const SecondSlot& slot = second.bySlot[i];
                    if (slot.place.pair == 0) continue;
                    const SlotIntent& intent = ballot.intents[i];
                    if (dump) {
                        for (const bool boxA : {true, false}) {
                            const BoxLook& look = boxA ? slot.a : slot.b;
                            static const char* const doubtfulNames[] = {"", "", "", "cancelled", "ring", "through"};
                            const bool doubtful = boxA ? intent.doubtfulA : intent.doubtfulB;
                            const bool marked = boxA ? intent.a : intent.b;
                            const bool erased = boxA ? intent.erasedA : intent.erasedB;
                            const char* truth = doubtful ? doubtfulNames[static_cast<int>(intent.doubtfulKind)]
                                                : marked ? "marked" : erased ? "erased" : "blank";
                            std::fprintf(dump, "%s\t%s\t%s\t%zu\t%c\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%.1f,%.1f,%.1f,%.1f\n", qPrintable(markFamilyName(family)),
                                         qPrintable(design), qPrintable(ballot.fileName), i + 1, boxA ? 'A' : 'B', truth,
                                         static_cast<int>(look.state), look.fill, look.around[0], look.around[1], look.around[2],
                                         look.around[3], look.strokes, ballot.scan.dpi, look.outline.left(), look.outline.top(),
                                         look.outline.right(), look.outline.bottom());
                        }
                    }
                    for (const bool boxA : {true, false}) {
                        const BoxLook& look = boxA ? slot.a : slot.b;
                        if (boxA ? intent.erasedA || intent.doubtfulA : intent.erasedB || intent.doubtfulB) continue;
                        if (boxA ? intent.a : intent.b) tally.faintestMark = std::min(tally.faintestMark, look.fill);
                        else tally.darkestBlank = std::max(tally.darkestBlank, look.fill);
                    }
                }
            }
            for (const SynthBallot& ballot : ballots) {
                const BallotReview& review = outcome.results.reviews[static_cast<std::size_t>(ballotIndex[ballot.fileName])];
                const std::vector<int> first = voteCodesOf(review.reading), second = voteCodesOf(review.second);
                bool right = true;
                for (std::size_t s = 0; s < ballot.expectedCodes.size(); ++s) {
                    right = right && s < first.size() && first[s] == ballot.expectedCodes[s];
                    ++tally.slotCount;
                    tally.secondSlotsRight += s < second.size() && second[s] == ballot.expectedCodes[s] ? 1 : 0;
                }
                // A page that is not this form the right way up is misread whatever it says.
                if (isPageFault(family)) right = false;
                ++tally.ballots;
                // A rightly read ballot with an erasure on it should be flagged all the same; a
                // ballot with a mark a person must judge, flagged for that slot and never
                // certain enough for the batch action, whatever the readings say.
                const bool erasure = std::any_of(ballot.intents.begin(), ballot.intents.end(),
                                                 [](const SlotIntent& i) { return i.erasedA || i.erasedB; });
                QStringList doubtfulSlots;
                for (std::size_t s = 0; s < ballot.intents.size(); ++s)
                    if (ballot.intents[s].doubtfulA || ballot.intents[s].doubtfulB) doubtfulSlots.append(QString::number(s + 1));
                if (!doubtfulSlots.isEmpty()) {
                    ++tally.doubtful;
                    const bool there = std::any_of(review.reasons.begin(), review.reasons.end(), [&](const BallotReason& reason) {
                        return doubtfulSlots.contains(QString::number(reason.slot));
                    });
                    tally.doubtfulFlagged += there;
                    tally.doubtfulCertain += review.secondCertain;
                    if (list && (!there || review.secondCertain))
                        std::printf("  doubtful mark %s %s/%s in %s: %s; %s; marks %s\n", there ? "certain" : "not flagged there",
                                    qPrintable(design), qPrintable(ballot.fileName), qPrintable(doubtfulSlots.join(u',')),
                                    qPrintable(reasonsText(review.reasons)), qPrintable(ballot.scan.describe()), qPrintable(ballot.markStyles));
                    continue;
                }
                if (right && erasure) {
                    ++tally.erased;
                    tally.erasedFlagged += review.flagged() ? 1 : 0;
                } else {
                    (right ? tally.right : tally.misread) += 1;
                    (right ? tally.rightFlagged : tally.misreadFlagged) += review.flagged() ? 1 : 0;
                }
                if (list && (erasure ? !review.flagged() : right == review.flagged())) {
                    QStringList codes;
                    for (const int code : ballot.expectedCodes) codes.append(QString::number(code));
                    std::printf("  %s %s %s/%s: %s; meant %s read %s second %s; %s; marks %s\n",
                                erasure ? "unflagged erasure"
                                : right ? "needless flag"
                                        : "unflagged misread",
                                qPrintable(markFamilyName(family)), qPrintable(design), qPrintable(ballot.fileName),
                                qPrintable(reasonsText(review.reasons)), qPrintable(codes.join(u',')),
                                qPrintable(formatRecord(review.reading)), qPrintable(formatRecord(review.second)),
                                qPrintable(ballot.scan.describe()), qPrintable(ballot.markStyles));
                }
            }
        }
    }

    std::printf("%-15s %8s %10s %10s %10s %10s %10s %10s %8s %8s\n", "family", "ballots", "read right", "misread", "needless", "2nd slots",
                "erasures", "doubtful", "darkest", "faintest");
    std::printf("%-15s %8s %10s %10s %10s %10s %10s %10s %8s %8s\n", "", "", "", "flagged", "flags", "right", "flagged", "flagged", "blank", "mark");
    Tally all;
    for (const MarkFamily family : families) {
        const Tally& t = byFamily[family];
        all.add(t);
        const auto share = [](long part, long whole) {
            return whole == 0 ? QStringLiteral("-") : QStringLiteral("%1%").arg(percent(part, whole), 0, 'f', 1);
        };
        const QString doubtful = t.doubtful == 0 ? QString() : share(t.doubtfulFlagged, t.doubtful) + (t.doubtfulCertain > 0 ? QStringLiteral("!%1").arg(t.doubtfulCertain) : QString());
        std::printf("%-15s %8ld %10s %10s %10s %10s %10s %10s %7.1f%% %7.1f%%\n", qPrintable(markFamilyName(family)), t.ballots,
                    qPrintable(share(t.right + t.erased, t.ballots - t.doubtful)), qPrintable(share(t.misreadFlagged, t.misread)),
                    qPrintable(share(t.rightFlagged, t.right)),
                    isPageFault(family) ? "-" : qPrintable(QStringLiteral("%1%").arg(percent(t.secondSlotsRight, t.slotCount), 0, 'f', 2)),
                    t.erased == 0 ? "" : qPrintable(share(t.erasedFlagged, t.erased)), qPrintable(doubtful), t.darkestBlank / 10.0,
                    t.faintestMark == 1000 ? 0.0 : t.faintestMark / 10.0);
    }
    std::printf("%-15s %8ld %9.1f%% %9.1f%% %9.1f%%\n", "all", all.ballots, percent(all.right + all.erased, all.ballots - all.doubtful),
                percent(all.misreadFlagged, all.misread), percent(all.rightFlagged, all.right));
    std::printf("seed %u, %d ballots per design and family\n", seed, count);
    return 0;
}
