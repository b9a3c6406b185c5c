// Accuracy of counting on synthetic scans of every shipped form design: a few hundred
// ballots per design, counted as the program counts them, compared slot by slot with what
// the voters meant. Prints slot-level and ballot-level accuracy, separately for marks made
// as the printed instructions ask (ticks and crosses) and for the others (circles, filled
// boxes), and the conditions of every error.
//
// Usage: accuracy_bench [ballots per design, default 200] [seed, default 1]
// With VOTAREL_KEEP_SCANS=1 in the environment the scans are kept.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

#include "core/counting/ballot_prefetcher.h"
#include "core/counting/counting_run.h"
#include "core/storage/file_listing.h"
#include "core/storage/form_template.h"
#include "forms/form_layout.h"
#include "forms/scan_simulation.h"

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

template <class T>
T orDie(Outcome<T> outcome, const char* what) {
    if (!outcome) {
        std::fprintf(stderr, "%s: %s\n", what, qPrintable(outcome.error().messageText()));
        std::exit(1);
    }
    return std::move(outcome).value();
}

struct Tally {
    long slotTotal = 0, slotsWrong = 0, ballots = 0, ballotsWrong = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    QTemporaryDir work;
    // VOTAREL_KEEP_SCANS=1 keeps the scans and projects for a closer look at the errors.
    if (qEnvironmentVariableIsSet("VOTAREL_KEEP_SCANS")) {
        work.setAutoRemove(false);
        std::printf("scans kept in %s\n", qPrintable(work.path()));
    }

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

        const QString folder = work.filePath(design);
        const std::vector<SynthBallot> ballots =
            orDie(synthesizeBallots(project, *layout.print, folder, count, seed), "synth");

        struct Observer final : RunObserver {} observer;
        const SystemClock clock;
        RunRequest request{project, QString::number(project.recogParams.sensitivity), folder, listBallotFiles(folder), {},
                           BallotPrefetcher::defaultJobs()};
        const RunOutcome outcome = runCounting(request, observer, clock);
        if (const RuntimeError* failure = outcome.failure()) {
            std::fprintf(stderr, "count: %s\n", qPrintable(failure->messageText()));
            return 1;
        }

        std::map<QString, int> ballotIndex;
        for (qsizetype i = 0; i < request.imageFiles.size(); ++i) ballotIndex[request.imageFiles[i]] = static_cast<int>(i) + 1;
        // Slots by the kind of mark in them: '-' none, 't' tick, 'x' cross, 'o' circle, 'F' filled.
        std::map<QChar, Tally> bySlotMark;
        Tally instructedBallots, allBallots;
        QStringList errors;
        for (const SynthBallot& ballot : ballots) {
            const std::vector<int> read = voteCodesOf(outcome.results.ballotRecords(ballotIndex[ballot.fileName]));
            bool wrong = false;
            for (std::size_t s = 0; s < ballot.expectedCodes.size(); ++s) {
                const int got = s < read.size() ? read[s] : -1;
                const QChar mark = ballot.markStyles[static_cast<qsizetype>(s)];
                Tally& tally = bySlotMark[mark == u'x' ? QChar(u't') : mark];
                ++tally.slotTotal;
                if (got == ballot.expectedCodes[s]) continue;
                ++tally.slotsWrong;
                wrong = true;
                errors.append(QStringLiteral("  %1 slot %2: meant %3, read %4, mark '%5'; %6")
                                  .arg(ballot.fileName)
                                  .arg(s + 1)
                                  .arg(ballot.expectedCodes[s])
                                  .arg(got)
                                  .arg(mark)
                                  .arg(ballot.scan.describe()));
            }
            const bool instructed = !ballot.markStyles.contains(u'o') && !ballot.markStyles.contains(u'F');
            for (Tally* tally : {&allBallots, instructed ? &instructedBallots : nullptr}) {
                if (!tally) continue;
                ++tally->ballots;
                tally->ballotsWrong += wrong ? 1 : 0;
            }
        }
        std::printf("%s (%s, %d ballots, seed %u)\n", qPrintable(design), qPrintable(layout.title), count, seed);
        const auto percent = [](long total, long wrong) {
            return total == 0 ? 100.0 : 100.0 * static_cast<double>(total - wrong) / static_cast<double>(total);
        };
        const auto slotLine = [&](const char* what, QChar mark) {
            const Tally& t = bySlotMark[mark];
            std::printf("  slots %-22s %7.2f%% right (%ld of %ld wrong)\n", what, percent(t.slotTotal, t.slotsWrong),
                        t.slotsWrong, t.slotTotal);
        };
        slotLine("without a mark:", u'-');
        slotLine("with ticks or crosses:", u't');
        slotLine("with circles:", u'o');
        slotLine("with filled boxes:", u'F');
        std::printf("  ballots, all:               %7.2f%% right (%ld of %ld wrong)\n",
                    percent(allBallots.ballots, allBallots.ballotsWrong), allBallots.ballotsWrong, allBallots.ballots);
        std::printf("  ballots marked as asked:    %7.2f%% right (%ld of %ld wrong)\n",
                    percent(instructedBallots.ballots, instructedBallots.ballotsWrong), instructedBallots.ballotsWrong,
                    instructedBallots.ballots);
        for (const QString& error : errors) std::printf("%s\n", qPrintable(error));
    }
    return 0;
}
