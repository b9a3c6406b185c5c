// realmarks_bench: how the readings fare on real pen marks. Crops of real ballpoint marks cut
// from real scans (a development set kept outside this repository for its licence) are traced
// and pasted into the boxes of every shipped form design, scanned through the synthetic
// scanner (150 to 300 dpi, JPEG and bitmap, grey and colour) and counted as the program counts.
//
// A crop is traced so that only the voter's ink is pasted: the same box of the blank form is
// laid over the crop and its print (the square, leader lines, arrows) taken away, the ink left
// is thinned to its middle line, and that line is drawn again with a ballpoint's width (0.28 to
// 0.42 mm) on a box of any size. Crosses go where the voter meant a vote; now and then a
// cancelled mark (crossed, then scribbled over) goes in a box, which a person must judge.
//
// It prints, per design and for all: ballots misread by the ink-map reading and how many of
// them were flagged (the goal is all); ballots with a cancelled mark and how many were flagged
// for that slot (all) or read as certain by the second reading (none); ballots without one that
// need a person, flagged and not certain enough for the batch action to settle (at most 5%); the boxes on the second reading's walk, how many it was sure of,
// how many of those it got right (at least 99.9%) and how many cancelled marks it was sure of
// (none).
//
// Usage: realmarks_bench [ballots per design, default 60] [seed, default 1] [folder of the set]
// The set is looked for in ../shared/realmarks-dev beside the project's folder when no folder
// is given. With VOTAREL_LIST=1 each ballot that misses a goal is listed with its reasons; with
// VOTAREL_KEEP_SCANS=1 the scans are kept.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <random>

#include "bench_support.h"
#include "core/counting/ballot_prefetcher.h"
#include "core/counting/ballot_review.h"
#include "core/counting/counting_run.h"
#include "core/recognition/ballot_image.h"
#include "core/recognition/second_reading.h"
#include "core/storage/file_listing.h"
#include "core/storage/form_template.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"
#include "forms/form_layout.h"
#include "forms/scan_simulation.h"

using namespace votarel;

namespace {

// ---- Tracing a crop -------------------------------------------------------------------

using Mask = std::vector<std::uint8_t>;  // 1 where there is ink, row by row

struct Crop {
    int width = 0, height = 0;
    Mask ink;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<std::size_t>(y * width + x)]; }
};

std::optional<Crop> loadCrop(const QString& path) {
    const QImage image = QImage(path).convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull()) return std::nullopt;
    Crop crop{image.width(), image.height(), Mask(static_cast<std::size_t>(image.width() * image.height()))};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) crop.ink[static_cast<std::size_t>(y * crop.width + x)] = image.constScanLine(y)[x] < 128;
    return crop;
}

// The printed square of a blank crop: the two columns and the two rows that hold the most ink,
// one in each half. Its centre and its side from line to line, in crop pixels.
struct Square {
    double cx = 0, cy = 0, side = 1;
};

Square findSquare(const Crop& blank) {
    const auto strongest = [&](bool columns, int from, int to) {
        int best = from, bestCount = -1;
        for (int i = from; i < to; ++i) {
            int count = 0;
            for (int j = 0; j < (columns ? blank.height : blank.width); ++j) count += columns ? blank.at(i, j) : blank.at(j, i);
            if (count > bestCount) best = i, bestCount = count;
        }
        return best;
    };
    const int left = strongest(true, 0, blank.width / 2), right = strongest(true, blank.width / 2, blank.width);
    const int top = strongest(false, 0, blank.height / 2), bottom = strongest(false, blank.height / 2, blank.height);
    return {(left + right + 1) / 2.0, (top + bottom + 1) / 2.0, ((right - left) + (bottom - top)) / 2.0 + 2};
}

// The voter's ink: the crop less the blank form's print laid over it where it fits best,
// widened by a pixel for the scanner's jitter; specks of a few pixels left by the print go too.
Crop voterInk(const Crop& filled, const Crop& blank) {
    int bestDx = 0, bestDy = 0, bestOverlap = -1;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            int overlap = 0;
            for (int y = 0; y < filled.height; ++y)
                for (int x = 0; x < filled.width; ++x) overlap += filled.at(x, y) && blank.at(x - dx, y - dy);
            if (overlap > bestOverlap) bestOverlap = overlap, bestDx = dx, bestDy = dy;
        }
    Crop ink = filled;
    for (int y = 0; y < filled.height; ++y)
        for (int x = 0; x < filled.width; ++x) {
            bool print = false;
            for (int ny = -1; ny <= 1 && !print; ++ny)
                for (int nx = -1; nx <= 1 && !print; ++nx) print = blank.at(x - bestDx + nx, y - bestDy + ny);
            if (print) ink.ink[static_cast<std::size_t>(y * ink.width + x)] = 0;
        }
    // Specks: components of fewer than 6 pixels.
    std::vector<int> label(ink.ink.size(), 0);
    int next = 0;
    for (int start = 0; start < static_cast<int>(ink.ink.size()); ++start) {
        if (!ink.ink[static_cast<std::size_t>(start)] || label[static_cast<std::size_t>(start)]) continue;
        std::vector<int> stack = {start}, members;
        label[static_cast<std::size_t>(start)] = ++next;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            members.push_back(at);
            const int x = at % ink.width, y = at / ink.width;
            for (int ny = -1; ny <= 1; ++ny)
                for (int nx = -1; nx <= 1; ++nx) {
                    if (!ink.at(x + nx, y + ny)) continue;
                    const int n = (y + ny) * ink.width + x + nx;
                    if (label[static_cast<std::size_t>(n)]) continue;
                    label[static_cast<std::size_t>(n)] = next;
                    stack.push_back(n);
                }
        }
        if (members.size() < 6)
            for (const int m : members) ink.ink[static_cast<std::size_t>(m)] = 0;
    }
    return ink;
}

// Thins ink to lines one pixel wide (Zhang and Suen's two sub-passes, until nothing changes).
void thin(Crop& crop) {
    for (bool changed = true; changed;) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int> gone;
            for (int y = 0; y < crop.height; ++y)
                for (int x = 0; x < crop.width; ++x) {
                    if (!crop.at(x, y)) continue;
                    const std::array<bool, 8> p = {crop.at(x, y - 1), crop.at(x + 1, y - 1), crop.at(x + 1, y), crop.at(x + 1, y + 1),
                                                   crop.at(x, y + 1), crop.at(x - 1, y + 1), crop.at(x - 1, y), crop.at(x - 1, y - 1)};
                    int neighbours = 0, rises = 0;
                    for (int i = 0; i < 8; ++i) neighbours += p[static_cast<std::size_t>(i)], rises += !p[static_cast<std::size_t>(i)] && p[static_cast<std::size_t>((i + 1) % 8)];
                    if (neighbours < 2 || neighbours > 6 || rises != 1) continue;
                    const bool first = pass == 0 ? !(p[0] && p[2] && p[4]) && !(p[2] && p[4] && p[6])
                                                 : !(p[0] && p[2] && p[6]) && !(p[0] && p[4] && p[6]);
                    if (first) gone.push_back(y * crop.width + x);
                }
            for (const int at : gone) crop.ink[static_cast<std::size_t>(at)] = 0;
            changed = changed || !gone.empty();
        }
    }
}

struct RealMark {
    QString crop;
    QString label;                // blank, cross or scribble
    std::vector<QPointF> path;    // in box sizes from the printed square's centre
};

// The filled-in form a crop was cut from: one person's marks.
QString voterOf(const QString& crop) {
    static const QRegularExpression form(QStringLiteral("test_filled_[0-9]+"));
    return form.match(crop).captured();
}

QString blankCounterpart(const QString& crop) {
    QString name = crop;
    static const QRegularExpression filled(QStringLiteral("test_filled_[0-9]+_"));
    return name.replace(filled, QStringLiteral("test_blank_"));
}

std::vector<RealMark> loadSet(const QString& folder) {
    QFile labels(QDir(folder).filePath(QStringLiteral("labels.csv")));
    if (!labels.open(QIODevice::ReadOnly)) return {};
    const std::vector<QStringList> rows = parseCsv(QString::fromUtf8(labels.readAll()));
    if (rows.empty()) return {};
    const QStringList& header = rows.front();
    const qsizetype cropColumn = header.indexOf(QStringLiteral("crop")), labelColumn = header.indexOf(QStringLiteral("label"));
    std::vector<RealMark> marks;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QStringList& cells = rows[r];
        if (cells.size() != header.size()) continue;
        const QString crop = cells[cropColumn];
        const auto filled = loadCrop(QDir(folder).filePath(QStringLiteral("crops/") + crop));
        const auto blank = loadCrop(QDir(folder).filePath(QStringLiteral("crops/") + blankCounterpart(crop)));
        if (!filled || !blank) continue;
        const Square square = findSquare(*blank);
        Crop ink = voterInk(*filled, *blank);
        thin(ink);
        RealMark mark{crop, cells[labelColumn], {}};
        for (int y = 0; y < ink.height; ++y)
            for (int x = 0; x < ink.width; ++x)
                if (ink.at(x, y)) mark.path.emplace_back((x + 0.5 - square.cx) / square.side, (y + 0.5 - square.cy) / square.side);
        marks.push_back(std::move(mark));
    }
    return marks;
}

// One of the eight turns and mirror images of a mark: a cross stays a cross, and the few
// crops give many different marks.
std::vector<QPointF> turned(const std::vector<QPointF>& path, unsigned how) {
    std::vector<QPointF> out;
    out.reserve(path.size());
    for (QPointF p : path) {
        if (how & 1u) p.setX(-p.x());
        if (how & 2u) p.setY(-p.y());
        if (how & 4u) p = QPointF(p.y(), p.x());
        out.push_back(p);
    }
    return out;
}

// ---- The figures --------------------------------------------------------------------------

struct Figures {
    long ballots = 0, plain = 0, misread = 0, misreadFlagged = 0, plainFlagged = 0;
    long cancelled = 0, cancelledFlaggedThere = 0, cancelledCertain = 0;
    long boxes = 0, sure = 0, sureRight = 0, cancelledBoxes = 0, cancelledSure = 0;
    void add(const Figures& o) {
        ballots += o.ballots, plain += o.plain, misread += o.misread, misreadFlagged += o.misreadFlagged;
        plainFlagged += o.plainFlagged, cancelled += o.cancelled, cancelledFlaggedThere += o.cancelledFlaggedThere;
        cancelledCertain += o.cancelledCertain, boxes += o.boxes, sure += o.sure, sureRight += o.sureRight;
        cancelledBoxes += o.cancelledBoxes, cancelledSure += o.cancelledSure;
    }
};

QString share(long part, long whole, int places = 1) {
    if (whole == 0) return QStringLiteral("-");
    return QStringLiteral("%1/%2 (%3%)").arg(part).arg(whole).arg(100.0 * static_cast<double>(part) / static_cast<double>(whole), 0, 'f', places);
}

void print(const QString& name, const Figures& f) {
    std::printf("%-16s %6ld  misread flagged %-16s  cancelled flagged there %-14s certain %ld  plain needing a person %-16s\n",
                qPrintable(name), f.ballots, qPrintable(share(f.misreadFlagged, f.misread)),
                qPrintable(share(f.cancelledFlaggedThere, f.cancelled)), f.cancelledCertain, qPrintable(share(f.plainFlagged, f.plain)));
    std::printf("%-16s %6s  boxes %ld, sure %s, right of sure %s, cancelled marks sure %s\n", "", "", f.boxes,
                qPrintable(share(f.sure, f.boxes)), qPrintable(share(f.sureRight, f.sure, 2)),
                qPrintable(share(f.cancelledSure, f.cancelledBoxes)));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    const QString setFolder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(VOTAREL_REALMARKS_DIR);
    if (!QFileInfo::exists(QDir(setFolder).filePath(QStringLiteral("labels.csv")))) {
        std::fprintf(stderr,
                     "The development set of real marks is not there: %s\n"
                     "It is kept outside the repository for its licence; put it there, or name its folder:\n"
                     "  realmarks_bench [ballots per design] [seed] FOLDER\n",
                     qPrintable(QDir::cleanPath(setFolder)));
        return 2;
    }
    const std::vector<RealMark> set = loadSet(setFolder);
    std::vector<const RealMark*> crosses, blanks, scribbles;
    for (const RealMark& mark : set)
        (mark.label == u"cross" ? crosses : mark.label == u"scribble" ? scribbles : blanks).push_back(&mark);
    std::printf("real marks from %s: %zu crosses, %zu blank boxes, %zu cancelled marks\n", qPrintable(QDir::cleanPath(setFolder)),
                crosses.size(), blanks.size(), scribbles.size());
    if (crosses.empty() || blanks.empty() || scribbles.empty()) return std::fprintf(stderr, "the set is incomplete\n"), 1;
    std::vector<QString> voters;
    for (const RealMark* mark : crosses)
        if (std::find(voters.begin(), voters.end(), voterOf(mark->crop)) == voters.end()) voters.push_back(voterOf(mark->crop));
    const bool list = qEnvironmentVariableIsSet("VOTAREL_LIST");

    QTemporaryDir work;
    if (qEnvironmentVariableIsSet("VOTAREL_KEEP_SCANS")) {
        work.setAutoRemove(false);
        std::printf("scans kept in %s\n", qPrintable(work.path()));
    }
    Figures all;
    static const int dpis[] = {150, 200, 240, 300};
    for (const QString& design : listFilesBySuffix(QStringLiteral(VOTAREL_FORMS_DIR), QStringLiteral(".json"))) {
        QFile source(QDir(QStringLiteral(VOTAREL_FORMS_DIR)).filePath(design));
        source.open(QIODevice::ReadOnly);
        const FormLayout layout = orDie(parseFormLayout(source.readAll()), "layout");
        const QStringList templateLines = orDie(guard([&] { return templateLinesFor(layout); }), "template");
        const int writeIns = layout.print && !layout.print->namesBelow ? 0 : std::min<int>(3, static_cast<int>(layout.maxPersons) / 4);
        const int candidates = static_cast<int>(layout.maxPersons) - writeIns;
        QStringList names;
        for (int i = 1; i <= candidates; ++i) names.append(QStringLiteral("候选人%1").arg(i));
        const NewProject newProject{templateLines, layout.title, QString::number(candidates),
                                    QString::number(std::max(1, candidates / 2)), names};
        const QString projectPath = work.filePath(design + QStringLiteral(".qzc"));
        orDie(writeProjectFileTo(projectPath, newProject), "project");
        ProjectRecord project;
        if (loadProject(projectPath, project).result != ProjectLoad::Result::Loaded) return 1;

        // The ballots: votes as voters give them, each marked box a real cross; one ballot
        // in eight holds a cancelled mark in one box, with or without a vote beside it.
        const QString folder = work.filePath(design);
        QDir().mkpath(folder);
        struct Truth {
            QString file;
            std::vector<int> codes;
            int cancelledSlot = 0;  // 1-based; 0 for none
            bool cancelledInA = true;
            std::vector<SlotIntent> intents;
        };
        std::vector<Truth> truths;
        for (int i = 1; i <= count; ++i) {
            std::mt19937 random(seed * 7919u + static_cast<unsigned>(i) * 104729u);
            Truth truth;
            truth.intents = chooseIntents(project, random);
            for (SlotIntent& intent : truth.intents) intent.style = MarkStyle::Traced;
            if (random() % 8 == 0) {
                truth.cancelledSlot = 1 + static_cast<int>(random() % static_cast<unsigned>(candidates));
                truth.cancelledInA = random() % 2 == 0;
                SlotIntent& intent = truth.intents[static_cast<std::size_t>(truth.cancelledSlot - 1)];
                (truth.cancelledInA ? intent.a : intent.b) = false;
            }
            truth.codes = expectedCodes(project, truth.intents);
            BallotMarks marks;
            const bool blue = random() % 3 == 0;
            const QColor ink = blue ? QColor(30, 45, 140) : QColor(25, 25, 30);
            // One voter fills a ballot, with one pen: their crosses and their cancelled mark
            // come from one filled-in form of the set, all drawn with the same width.
            const QString voter = voters[random() % voters.size()];
            const auto byVoter = [&](const std::vector<const RealMark*>& ofAll) {
                std::vector<const RealMark*> theirs;
                for (const RealMark* mark : ofAll)
                    if (voterOf(mark->crop) == voter) theirs.push_back(mark);
                return theirs.empty() ? ofAll : theirs;
            };
            const std::vector<const RealMark*> voterCrosses = byVoter(crosses), voterScribbles = byVoter(scribbles);
            const double penWidth = 0.28 + static_cast<double>(random() % 15) / 100.0;
            for (std::size_t s = 0; s < truth.intents.size(); ++s) {
                const int slot = static_cast<int>(s) + 1;
                if (truth.intents[s].handwriting) marks.writeIns.push_back({slot, 0.35, ink, static_cast<unsigned>(random()), false});
                for (const bool boxA : {true, false}) {
                    const bool cancelled = slot == truth.cancelledSlot && boxA == truth.cancelledInA;
                    const bool marked = boxA ? truth.intents[s].a : truth.intents[s].b;
                    const std::vector<const RealMark*>& from = cancelled ? voterScribbles : marked ? voterCrosses : blanks;
                    const RealMark* mark = from[random() % from.size()];
                    PenMark pen{slot, boxA, MarkStyle::Traced, penWidth, ink, 0, 1, false, {}};
                    pen.path = turned(mark->path, static_cast<unsigned>(random() % 8));
                    if (!pen.path.empty()) marks.marks.push_back(std::move(pen));
                }
            }
            ScanConditions scan = chooseScan(random);
            scan.dpi = dpis[(i - 1) % 4];
            scan.jpegQuality = (i / 4) % 3 == 0 ? 0 : 70 + static_cast<int>(random() % 26);
            scan.colour = (i / 12) % 2 == 1;
            const QImage image = renderScan(project, *layout.print, marks, scan);
            truth.file = QStringLiteral("ballot%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(scan.jpegQuality > 0 ? "jpg" : "bmp");
            const QString path = QDir(folder).filePath(truth.file);
            if (!(scan.jpegQuality > 0 ? image.save(path, "JPG", scan.jpegQuality) : image.save(path, "BMP"))) return 1;
            truths.push_back(std::move(truth));
        }

        struct Quiet final : RunObserver {} observer;
        const SystemClock clock;
        const RunRequest request{project, QString::number(project.recogParams.sensitivity), folder, listBallotFiles(folder).value(), {},
                                 BallotPrefetcher::defaultJobs()};
        const RunOutcome outcome = runCounting(request, observer, clock);
        if (const RuntimeError* failure = outcome.failure()) return std::fprintf(stderr, "count: %s\n", qPrintable(failure->messageText())), 1;

        Figures figures;
        // The second reading's boxes, read again as the count reads them (the run keeps only
        // its verdicts).
        QStringList paths;
        for (const Truth& truth : truths) paths.append(QDir(folder).filePath(truth.file));
        BallotPrefetcher again(paths, project.recogParams.inkThreshold, BallotPrefetcher::defaultJobs(), project);
        for (std::size_t b = 0; b < truths.size(); ++b) {
            const Truth& truth = truths[b];
            const BallotReview& review = outcome.results.reviews[static_cast<std::size_t>(request.imageFiles.indexOf(truth.file))];
            const std::vector<int> read = voteCodesOf(review.reading);
            const bool right = read == truth.codes || (read.size() >= truth.codes.size() &&
                                                       std::equal(truth.codes.begin(), truth.codes.end(), read.begin()));
            ++figures.ballots;
            QString missed;
            if (truth.cancelledSlot == 0) {
                ++figures.plain;
                // A person is needed unless the batch action can settle the ballot.
                const bool needsPerson = review.flagged() && !review.secondCertain;
                figures.plainFlagged += needsPerson;
                if (!right) {
                    ++figures.misread;
                    figures.misreadFlagged += review.flagged();
                    if (!review.flagged()) missed = QStringLiteral("misread, not flagged");
                } else if (needsPerson) {
                    missed = QStringLiteral("needs a person");
                }
            } else {
                ++figures.cancelled;
                const QString there = QStringLiteral("第%1栏").arg(truth.cancelledSlot);
                const bool flaggedThere = std::any_of(review.reasons.begin(), review.reasons.end(),
                                                      [&](const BallotReason& reason) { return reason.slot == truth.cancelledSlot; });
                figures.cancelledFlaggedThere += flaggedThere;
                figures.cancelledCertain += review.secondCertain;
                if (!flaggedThere || review.secondCertain) missed = QStringLiteral("cancelled mark in %1%2 not flagged there").arg(there, truth.cancelledInA ? "A" : "B");
            }

            // The second reading's boxes against what the voter put in them.
            const SecondReading second = orDie(again.take(static_cast<int>(b)), "read again").second;
            for (std::size_t s = 0; s < second.bySlot.size() && s < truth.intents.size(); ++s) {
                const SecondSlot& slot = second.bySlot[s];
                if (slot.place.pair == 0) continue;
                for (const bool boxA : {true, false}) {
                    const BoxLook& look = boxA ? slot.a : slot.b;
                    ++figures.boxes;
                    const bool cancelled = static_cast<int>(s) + 1 == truth.cancelledSlot && boxA == truth.cancelledInA;
                    const bool sure = look.state != BoxLook::State::Uncertain;
                    if (cancelled) {
                        ++figures.cancelledBoxes;
                        figures.cancelledSure += sure;
                        if (list)
                            std::printf("  cancelled mark %s/%s 第%zu栏%s: fill %d strokes %d beyond %d,%d,%d,%d state %d\n", qPrintable(design),
                                        qPrintable(truth.file), s + 1, boxA ? "A" : "B", look.fill, look.strokes, look.beyond[0], look.beyond[1],
                                        look.beyond[2], look.beyond[3], static_cast<int>(look.state));
                        continue;
                    }
                    if (qEnvironmentVariableIsSet("VOTAREL_STROKES") && look.fill >= 12)
                        std::printf("  strokes %s %d fill %d %s/%s\n", (boxA ? truth.intents[s].a : truth.intents[s].b) ? "cross" : "blank", look.strokes,
                                    look.fill, qPrintable(design), qPrintable(truth.file));
                    if (list && (look.scribbled || look.ringed))
                        std::printf("  %s %s/%s 第%zu栏%s: fill %d beyond %d,%d,%d,%d\n", look.scribbled ? "scribbled?" : "ringed?", qPrintable(design),
                                    qPrintable(truth.file), s + 1, boxA ? "A" : "B", look.fill, look.beyond[0], look.beyond[1],
                                    look.beyond[2], look.beyond[3]);
                    if (!sure) continue;
                    ++figures.sure;
                    const bool marked = boxA ? truth.intents[s].a : truth.intents[s].b;
                    figures.sureRight += (look.state == BoxLook::State::Marked) == marked;
                    if ((look.state == BoxLook::State::Marked) != marked)
                        missed += QStringLiteral(" sure and wrong: 第%1栏%2 fill %3‰").arg(s + 1).arg(boxA ? "A" : "B").arg(look.fill);
                }
            }
            if (list && !missed.isEmpty()) {
                QStringList codes;
                for (const int code : truth.codes) codes.append(QString::number(code));
                std::printf("  %s/%s: %s; meant %s read %s second %s; %s\n", qPrintable(design), qPrintable(truth.file),
                            qPrintable(missed), qPrintable(codes.join(u',')), qPrintable(formatRecord(review.reading)),
                            qPrintable(formatRecord(review.second)), qPrintable(reasonsText(review.reasons)));
            }
        }
        print(design, figures);
        all.add(figures);
    }
    print(QStringLiteral("all"), all);
    std::printf("seed %u, %d ballots per design\n", seed, count);
    return 0;
}
