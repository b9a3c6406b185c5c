/*
 * Makes synthetic ballot scans together with the result a correct reading should give. For each
 * ballot synthesizeBallots seeds a generator, lets chooseIntents decide the votes and applyFamily
 * the way of marking, derives the expected codes and class, turns the intents into pen marks, and
 * has renderScan paint and degrade the page before it is saved. The one generator is passed
 * through these steps in turn, so adding, removing or moving a random draw changes all that is
 * drawn after it. writeTruthFile then lists the expected results beside the file names.
 */
#include "forms/scan_simulation.h"

#include <QDir>
#include <QTransform>
#include <algorithm>
#include <map>
#include <random>

#include "core/counting/ballot_summary.h"
#include "core/recognition/ballot_reading.h"
#include "core/storage/project_file.h"
#include "core/storage/output_file.h"
#include "core/storage/text_file.h"

namespace votarel {

// The last two markers touch, so the blur text brings its own leading space. The result holds no
// tab, which would break the columns of the truth file.
QString ScanConditions::describe() const {
    return QStringLiteral("dpi=%1 rot=%2 shift=%3,%4 %5 %6 noise=%7 speckles=%8%9")
        .arg(dpi)
        .arg(rotationDegrees, 0, 'f', 2)
        .arg(shiftXMm, 0, 'f', 1)
        .arg(shiftYMm, 0, 'f', 1)
        .arg(colour ? QStringLiteral("colour") : QStringLiteral("grey"))
        .arg(jpegQuality > 0 ? QStringLiteral("jpeg=%1").arg(jpegQuality) : QStringLiteral("bmp"))
        .arg(noise)
        .arg(speckles)
        .arg(blur ? QStringLiteral(" blur") : QString());
}

// Name lookup goes through this list, so a family left out of it cannot be found by name.
const std::vector<MarkFamily>& allMarkFamilies() {
    static const std::vector<MarkFamily> families = {
        MarkFamily::Mixed,    MarkFamily::Instructed, MarkFamily::Circles,       MarkFamily::Slashes, MarkFamily::ZigZag,
        MarkFamily::Filled,   MarkFamily::Dots,       MarkFamily::SmallTicks,    MarkFamily::Erasures,
        MarkFamily::BlueBallpoint, MarkFamily::Pencil, MarkFamily::BlankPage,    MarkFamily::UpsideDown,
        MarkFamily::OtherForm, MarkFamily::HandDrawn};
    return families;
}

// The name is picked by the enum's numeric value, so the table must keep the order of MarkFamily
// and have an entry for each of its values.
QString markFamilyName(MarkFamily family) {
    static const char* const names[] = {"mixed",  "instructed", "circles",  "slashes",        "zigzag",
                                        "filled", "dots",       "small-ticks", "erasures",    "blue-ballpoint",
                                        "pencil", "blank-page", "upside-down", "other-form", "hand-drawn"};
    return QString::fromLatin1(names[static_cast<int>(family)]);
}

std::optional<MarkFamily> markFamilyNamed(const QString& name) {
    for (const MarkFamily family : allMarkFamilies())
        if (markFamilyName(family) == name) return family;
    return std::nullopt;
}

// In these families the page as a whole is wrong: nothing printed, turned by half a circle, or
// another form's boxes.
bool isPageFault(MarkFamily family) {
    return family == MarkFamily::BlankPage || family == MarkFamily::UpsideDown || family == MarkFamily::OtherForm;
}

// Candidates are coded one by one, but write-in slots depend on their neighbours: the first one
// without a proper write-in ends its row pair, and the rest of that pair stays 0. With 4 columns
// and 6 candidates, an empty slot 7 leaves slot 8 at 0 whatever it holds; slot 9 starts the next
// pair afresh.
std::vector<int> expectedCodes(const ProjectRecord& project, const std::vector<SlotIntent>& intents) {
    std::vector<int> codes(intents.size(), 0);
    // Only the slot numbers and row pairs are used, and these do not depend on the millimetres, so
    // a default layout will do.
    const BallotGeometry geometry = ballotGeometry(project, PrintLayout{});
    int pairEndedAt = 0;
    for (const SlotPlace& place : geometry.places) {
        const auto i = static_cast<std::size_t>(place.slot - 1);
        if (i >= intents.size() || place.pair == pairEndedAt) continue;
        // A filled box reads as unmarked, but the truth is what the voter meant.
        const SlotIntent& s = intents[i];
        if (place.slot <= project.candidateCount) {
            codes[i] = s.a && s.b ? kVoteVoid : s.a ? kVoteFor : s.b ? kVoteAgainst : kVoteAbstain;
        } else if (s.a && !s.b && s.handwriting) {
            // A write-in counts only with box A marked, box B empty and a name written; a name
            // without a mark falls to the branch below.
            codes[i] = kVoteWriteIn;
        } else {
            pairEndedAt = place.pair;
        }
    }
    return codes;
}

namespace {

// A whole number from 0 to n - 1.
int below(std::mt19937& random, int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

// A xorshift generator, quick enough to run for each pixel. Its state must not be 0, since 0 would
// only ever give 0.
std::uint32_t nextNoise(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Works on 32-bit pixels, so it must run before a scan is turned to 8-bit grey. An amplitude of 3
// gives a span of 7 and offsets from -3 to 3.
void addNoise(QImage& image, int amplitude, std::uint32_t seed) {
    if (amplitude <= 0) return;
    // Setting the lowest bit keeps the state from being 0.
    std::uint32_t state = seed | 1u;
    const int span = 2 * amplitude + 1;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // One offset serves all three channels, so the noise changes brightness and leaves
            // grey pixels grey.
            const int n = static_cast<int>(nextNoise(state) % static_cast<std::uint32_t>(span)) - amplitude;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
}

// One pen in five is red, the others black to dark grey.
QColor penColour(std::mt19937& random) {
    if (random() % 5 == 0) return QColor(180 + static_cast<int>(random() % 50), static_cast<int>(random() % 50), static_cast<int>(random() % 50));
    const int grey = static_cast<int>(random() % 80);
    return QColor(grey, grey, grey);
}

// 45 in 100 tick, 35 cross and 20 circle.
MarkStyle markStyle(std::mt19937& random) {
    const auto roll = random() % 100;
    if (roll < 45) return MarkStyle::Tick;
    if (roll < 80) return MarkStyle::Cross;
    return MarkStyle::Circle;
}

}  // namespace

// Decides what a voter means, without regard to the mark family. Slots past the candidates are the
// write-in slots. The shuffle is left to the standard library, so one seed may give other ballots
// where that library differs.
std::vector<SlotIntent> chooseIntents(const ProjectRecord& project, std::mt19937& random) {
    const int slotCount = std::max<int>(project.maxPersons, 0);
    const int candidates = std::min<int>(project.candidateCount, slotCount);
    const int elect = std::max<int>(project.electCount, 0);
    // Voters keep to one way of marking; now and then one box is filled against the
    // instructions.
    std::vector<SlotIntent> intents(static_cast<std::size_t>(slotCount));
    const MarkStyle style = markStyle(random);
    for (auto& intent : intents) intent.style = style;
    // The slot is picked from all of them, so the filled style often lands on a slot without a
    // vote and then has no effect.
    if (random() % 20 == 0 && slotCount > 0) intents[random() % static_cast<unsigned>(slotCount)].style = MarkStyle::Filled;
    std::vector<int> order(static_cast<std::size_t>(candidates));
    for (int i = 0; i < candidates; ++i) order[static_cast<std::size_t>(i)] = i;
    // Votes are handed out in shuffled order, as otherwise the first candidates on the sheet would
    // get all the votes in favour.
    std::shuffle(order.begin(), order.end(), random);

    // One roll picks at most one special case: 8 in 100 vote for too many, 7 abstain throughout, 7
    // hold a void slot and 8 a write-in. Where the project leaves no room for the case picked, the
    // ballot is an ordinary one.
    const auto roll = random() % 100;
    const bool overVote = roll < 8 && elect + 1 <= candidates;
    const bool abstainAll = roll >= 8 && roll < 15;
    const bool withVoid = roll >= 15 && roll < 22 && candidates > 0;
    const bool writeIn = roll >= 22 && roll < 30 && slotCount > candidates && elect > 0;
    if (abstainAll) return intents;

    // elect + 1 is at least 1, so the remainder is defined even when nobody is to be elected.
    // Otherwise the count runs from 0 to elect.
    int forVotes = overVote ? elect + 1 : static_cast<int>(random() % static_cast<unsigned>(elect + 1));
    // The write-in takes a seat as well: with 3 to elect, at most 2 candidates get a vote, so the
    // ballot does not become an over-vote.
    if (writeIn) forVotes = std::min(forVotes, elect - 1);
    forVotes = std::min(forVotes, candidates);
    for (int k = 0; k < candidates; ++k) {
        SlotIntent& intent = intents[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
        // The first forVotes candidates of the shuffled order get box A. Each of the others gets
        // box B in two cases out of five and is otherwise left empty.
        if (k < forVotes) intent.a = true;
        else if (random() % 5 < 2) intent.b = true;
    }
    // withVoid needs at least one candidate, so the order has a last entry. If that candidate
    // already had a vote in box A, the ballot ends with one vote fewer.
    if (withVoid) {
        SlotIntent& intent = intents[static_cast<std::size_t>(order.back())];
        intent.a = intent.b = true;
    }
    // Takes the first slot after the candidates, since an empty write-in slot before it in the
    // same row pair would end the pair in expectedCodes.
    if (writeIn) {
        SlotIntent& intent = intents[static_cast<std::size_t>(candidates)];
        intent.a = true;
        intent.handwriting = true;
        // A filled box reads as unmarked, which would lose the write-in.
        if (intent.style == MarkStyle::Filled) intent.style = MarkStyle::Tick;
    }
    return intents;
}

namespace {

// The mark kind, pen and erasures of a family, over the votes chooseIntents gave.
void applyFamily(MarkFamily family, const ProjectRecord& project, std::vector<SlotIntent>& intents, std::mt19937& random) {
    // Families without an entry, such as pencil or erasures, get ticks or crosses by the toss of a
    // coin further down.
    static const std::map<MarkFamily, MarkStyle> styles = {
        {MarkFamily::Circles, MarkStyle::Circle}, {MarkFamily::Slashes, MarkStyle::Slash},
        {MarkFamily::ZigZag, MarkStyle::ZigZag},  {MarkFamily::Filled, MarkStyle::Filled},
        {MarkFamily::Dots, MarkStyle::Dot},       {MarkFamily::SmallTicks, MarkStyle::SmallTick}};
    // Clearing the intents here, before the expected codes are worked out, makes the truth agree
    // with a page that shows nothing.
    if (family == MarkFamily::BlankPage) {
        for (SlotIntent& intent : intents) intent = SlotIntent{};
        return;
    }
    if (family == MarkFamily::HandDrawn) {
        // Most voters cross; some draw a loop or a slash. One ballot in four holds a mark a
        // person must judge, in boxes the voter otherwise left alone.
        const auto roll = random() % 10;
        const MarkStyle kind = roll < 7 ? MarkStyle::Cross : roll < 9 ? MarkStyle::Circle : MarkStyle::Slash;
        // These styles only carry the choice: synthesizeBallots draws Circle as a loop, Slash as a
        // slash and the rest as crosses.
        for (SlotIntent& intent : intents) intent.style = kind;
        const int candidates = std::min<int>(project.candidateCount, static_cast<int>(intents.size()));
        if (random() % 4 != 0 || candidates == 0) return;
        static const HandMark doubtful[] = {HandMark::Cancelled, HandMark::Ring, HandMark::Through};
        const HandMark chosen = doubtful[random() % 3];
        // A stroke through both boxes needs a slot with both empty, so slots are tried at random,
        // up to 20 times. If none turns up, the ballot goes without a doubtful mark. The other
        // kinds take the first slot drawn: either box if both are empty, or the free one beside a
        // single vote.
        for (int tries = 0; tries < 20; ++tries) {
            SlotIntent& intent = intents[random() % static_cast<unsigned>(candidates)];
            // Setting the kind on a slot that is then passed over has no effect, as the kind is
            // used only where doubtfulA or doubtfulB is set.
            intent.doubtfulKind = chosen;
            if (chosen == HandMark::Through) {
                if (intent.a || intent.b) continue;
                intent.doubtfulA = intent.doubtfulB = true;
            } else if (!intent.a && !intent.b) {
                (random() % 2 == 0 ? intent.doubtfulA : intent.doubtfulB) = true;
            } else {
                (intent.a ? intent.doubtfulB : intent.doubtfulA) = true;
            }
            return;
        }
        return;
    }
    const auto style = styles.find(family);
    const MarkStyle chosen = style != styles.end() ? style->second : random() % 2 == 0 ? MarkStyle::Tick : MarkStyle::Cross;
    for (SlotIntent& intent : intents) intent.style = chosen;
    if (family != MarkFamily::Erasures) return;
    // One or two marks rubbed out in boxes the voter left unmarked in the end.
    const int candidates = std::min<int>(project.candidateCount, static_cast<int>(intents.size()));
    // The limit is drawn anew on each pass: with nothing erased the loop goes on, with one erased
    // it goes on half the time, and two end it. A slot whose boxes are all taken uses up one of
    // the 8 tries.
    for (int k = 0, erased = 0; k < 8 && erased < 1 + static_cast<int>(random() % 2) && candidates > 0; ++k) {
        SlotIntent& intent = intents[random() % static_cast<unsigned>(candidates)];
        if (!intent.a && !intent.erasedA) intent.erasedA = true, ++erased;
        else if (!intent.b && !intent.erasedB) intent.erasedB = true, ++erased;
    }
}

// One pen serves a whole ballot. Mixed ballots use a default Pen and read only its pencil flag, as
// they draw colour and width for each slot.
struct Pen {
    QColor colour;
    double strokeMm = 0.5;
    bool pencil = false;
};

Pen familyPen(MarkFamily family, std::mt19937& random) {
    // Both ends are included, so 20 to 80 gives strokes of 0.20 to 0.80 mm.
    const auto between = [&](int low, int high) { return low + below(random, high - low + 1); };
    Pen pen;
    // Drawn for every family, even those that replace it below.
    pen.strokeMm = between(20, 80) / 100.0;
    switch (family) {
        case MarkFamily::BlueBallpoint:
            pen.colour = QColor(between(20, 70), between(50, 100), between(150, 175));
            pen.strokeMm = between(20, 50) / 100.0;
            return pen;
        case MarkFamily::HandDrawn:
            // A ballpoint, blue or black, its line as wide whatever the box.
            pen.colour = below(random, 2) == 0 ? QColor(between(20, 50), between(35, 70), between(120, 170))
                                               : QColor(between(15, 40), between(15, 40), between(20, 45));
            pen.strokeMm = between(25, 45) / 100.0;
            return pen;
        case MarkFamily::Pencil: {
            const int grey = between(70, 160);
            pen.colour = QColor(grey, grey, grey);
            pen.pencil = true;
            return pen;
        }
        default:
            // A quarter of the pens are red, a quarter blue-black and half black to dark grey.
            switch (below(random, 4)) {
                case 0: pen.colour = QColor(between(180, 230), between(0, 50), between(0, 50)); break;  // red
                case 1: pen.colour = QColor(between(10, 40), between(20, 50), between(60, 90)); break;  // blue-black
                default: {
                    const int grey = between(0, 60);
                    pen.colour = QColor(grey, grey, grey);
                }
            }
            return pen;
    }
}

// Scans of every quality an office meets: 35 to 92 JPEG quality, up to a degree turned.
ScanConditions chooseWideScan(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ScanConditions scan;
    static const int dpis[] = {150, 200, 300};
    scan.dpi = dpis[random() % 3];
    // unit * 2 - 1 spreads 0..1 over -1..1, so the turn is up to one degree either way and the
    // shifts up to 3 mm.
    scan.rotationDegrees = (unit(random) * 2 - 1) * 1.0;
    scan.shiftXMm = (unit(random) * 2 - 1) * 3;
    scan.shiftYMm = (unit(random) * 2 - 1) * 3;
    scan.colour = random() % 2 == 0;
    // Quality 0 means no JPEG at all: one scan in five is saved as BMP. The others get 35 to 35 +
    // 57 = 92.
    scan.jpegQuality = random() % 5 == 0 ? 0 : 35 + static_cast<int>(random() % 58);
    scan.noise = static_cast<int>(random() % 13);
    scan.speckles = static_cast<int>(random() % 31);
    scan.blur = random() % 10 < 3;
    scan.paper = QColor(236 + static_cast<int>(random() % 20), 232 + static_cast<int>(random() % 24),
                        220 + static_cast<int>(random() % 36));
    return scan;
}

// A form that is not this one: the same frame, the boxes elsewhere.
ProjectRecord otherForm(const ProjectRecord& project) {
    // Works on a copy, so the caller's project keeps its offsets. refWidth and refHeight stay as
    // they are, which leaves the frame in place.
    ProjectRecord other = project;
    other.formCategory = QStringLiteral("意见调查表");
    // Offsets are squeezed and then moved: a column at 1200 goes to 1000 + 60 = 1060, and below, a
    // row at 1000 goes to 750 + 50 = 800.
    for (long long c = 1; c <= other.colCount; ++c)
        other.colOffsets(c) = static_cast<std::int16_t>(other.colOffsets(c) * 5 / 6 + 60);
    for (long long r = 1; r <= other.rowCount; ++r)
        other.rowOffsets(r) = static_cast<std::int16_t>(other.rowOffsets(r) * 3 / 4 + 50);
    return other;
}

}  // namespace

// Milder than chooseWideScan: half a degree, 2 mm and JPEG quality 70 to 95, with a quarter saved
// as BMP. 200 dpi is listed twice so that it comes up half the time.
ScanConditions chooseScan(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ScanConditions scan;
    static const int dpis[] = {150, 200, 200, 300};
    scan.dpi = dpis[random() % 4];
    scan.rotationDegrees = (unit(random) * 2 - 1) * 0.5;
    scan.shiftXMm = (unit(random) * 2 - 1) * 2;
    scan.shiftYMm = (unit(random) * 2 - 1) * 2;
    scan.colour = random() % 2 == 0;
    scan.jpegQuality = random() % 4 == 0 ? 0 : 70 + static_cast<int>(random() % 26);
    scan.noise = static_cast<int>(random() % 13);
    scan.speckles = static_cast<int>(random() % 31);
    scan.blur = random() % 10 < 3;
    scan.paper = QColor(240 + static_cast<int>(random() % 16), 236 + static_cast<int>(random() % 20),
                        225 + static_cast<int>(random() % 31));
    return scan;
}

// Fixed values without a random draw, so each call gives the same conditions; fedAgain starts from
// them.
ScanConditions firstPass() {
    ScanConditions c;
    c.dpi = 150;
    c.jpegQuality = 90;
    c.rotationDegrees = 0.2;
    c.shiftXMm = 0.4;
    c.noise = 3;
    return c;
}

// Conditions for a sheet scanned once more, placed differently from firstPass. k = 0 turns it by
// -0.6 degrees and shifts it by -1.7 and 1.2 mm, in grey at quality 55; k = 1 gives 0.7 degrees,
// -1.4 and 1.0 mm, in colour at quality 60. The values repeat after 12 steps of k.
ScanConditions fedAgain(int k) {
    ScanConditions c = firstPass();
    c.rotationDegrees = k % 2 == 0 ? -0.6 : 0.7;
    c.shiftXMm = -1.7 + 0.3 * (k % 3);
    c.shiftYMm = 1.2 - 0.2 * (k % 4);
    c.noise = 8;
    c.jpegQuality = 55 + 5 * (k % 4);
    c.colour = k % 2 == 1;
    return c;
}

// Draws the page first and then spoils it: specks, blur, noise and last the loss of colour.
// Nothing random comes from outside, so the same arguments give the same image.
QImage renderScan(const ProjectRecord& project, const PrintLayout& layout, const BallotMarks& marks,
                  const ScanConditions& scan, bool printed) {
    // Pixels per millimetre: at 150 dpi about 5.91, which makes a page of 210 by 297 mm 1240 by
    // 1754 pixels.
    const double k = scan.dpi / 25.4;
    QImage image(static_cast<int>(std::lround(layout.pageWidth * k)), static_cast<int>(std::lround(layout.pageHeight * k)),
                 QImage::Format_RGB32);
    if (image.isNull()) raise(ErrorNumber::OutOfMemory);
    image.fill(scan.paper);
    {
        // The painter lives in its own block because it must be finished with the image before the
        // image is replaced or its pixels are changed below.
        QPainter painter(&image);
        const QPointF centre(image.width() / 2.0, image.height() / 2.0);
        // The transform given last acts first: the page centre moves to the origin, the page turns
        // about it, then goes back with the shift added. In another order the page would turn
        // about its corner.
        painter.translate(centre + QPointF(scan.shiftXMm, scan.shiftYMm) * k);
        painter.rotate(scan.rotationDegrees);
        painter.translate(-centre);
        if (printed) paintBallot(painter, k, project, layout, marks);
        // Seeded from the scan's own values, apart from the ballot's generator, so the specks do
        // not upset the draws for later steps.
        std::mt19937 random(static_cast<unsigned>(scan.speckles * 7919 + scan.dpi));
        // Specks are placed in image pixels over the whole picture, so the page's shift and turn
        // must be dropped first.
        painter.resetTransform();
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < scan.speckles; ++i) {
            const int grey = static_cast<int>(random() % 90);
            painter.setBrush(QColor(grey, grey, grey));
            // 0.05 to 0.149 mm, which at 150 dpi is a radius of about 0.3 to 0.9 pixels.
            const double radius = (0.05 + below(random, 100) / 1000.0) * k;
            painter.drawEllipse(QPointF(below(random, image.width()), below(random, image.height())),
                                radius, radius);
        }
    }
    // Shrinking to two thirds and enlarging again loses fine detail but keeps the size: 1240
    // pixels become 826 and then 1240 again.
    if (scan.blur) {
        image = image.scaled(image.width() * 2 / 3, image.height() * 2 / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .scaled(image.width(), image.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Comes after the blur, which would smooth the noise away, and before the change to grey,
    // since addNoise needs 32-bit pixels.
    addNoise(image, scan.noise, static_cast<std::uint32_t>(scan.dpi * 31 + scan.noise));
    return scan.colour ? image : image.convertToFormat(QImage::Format_Grayscale8);
}

Outcome<std::vector<SynthBallot>> synthesizeBallots(const ProjectRecord& project, const PrintLayout& layout,
                                                    const QString& folder, int count, unsigned seed,
                                                    const std::function<void(int)>& progress,
                                                    const SynthOverrides& overrides) {
    return guard([&] {
        if (!QDir().mkpath(folder))
            raise(ErrorNumber::PathFileAccess, QStringLiteral("无法建立文件夹“%1”").arg(QDir::toNativeSeparators(folder)));
        std::vector<SynthBallot> ballots;
        for (int i = 1; i <= count; ++i) {
            if (progress) progress(i);
            // Each ballot has its own generator, so ballot 7 of a seed is the same whether 10 or
            // 1000 are made. The product may wrap round, which is well defined for unsigned
            // numbers.
            std::mt19937 random(seed * 1000003u + static_cast<unsigned>(i));
            SynthBallot ballot;
            const MarkFamily family = overrides.family;
            ballot.family = family;
            ballot.intents = chooseIntents(project, random);
            const bool mixed = family == MarkFamily::Mixed;
            // Must come before expectedCodes, since a family may clear the votes. Mixed ballots
            // keep the styles from chooseIntents.
            if (!mixed) applyFamily(family, project, ballot.intents, random);
            ballot.scan = mixed ? chooseScan(random) : chooseWideScan(random);
            // Applied after the scan is drawn, so fixing one value leaves the other conditions and
            // all the marks as they were. Quality 0 is a real choice, BMP, so only a negative
            // number means that nothing is overridden.
            if (overrides.dpi > 0) ballot.scan.dpi = overrides.dpi;
            if (overrides.jpegQuality >= 0) ballot.scan.jpegQuality = overrides.jpegQuality;
            if (overrides.colour >= 0) ballot.scan.colour = overrides.colour == 1;
            ballot.expectedCodes = expectedCodes(project, ballot.intents);

            // The class follows from the expected codes through the counting code's own
            // classifyVerdict, so its rules are not repeated here.
            BallotVerdict truth;
            for (const int code : ballot.expectedCodes) truth.bySlot.push_back({code});
            std::int16_t selected = 0;
            ballot.expectedClass = classLetter(classifyVerdict(truth, project.electCount, selected));

            BallotMarks marks;
            QString styles;
            const Pen familyWide = mixed ? Pen{} : familyPen(family, random);
            const bool byHand = family == MarkFamily::HandDrawn;
            const BallotGeometry geometry = byHand ? ballotGeometry(project, layout) : BallotGeometry{};
            for (std::size_t s = 0; s < ballot.intents.size(); ++s) {
                const SlotIntent& intent = ballot.intents[s];
                const int slot = static_cast<int>(s) + 1;
                // In mixed ballots each slot has its own width, 0.35 to 0.80 mm, and its own
                // colour; elsewhere the whole ballot keeps one pen.
                const double stroke = mixed ? 0.35 + below(random, 46) / 100.0 : familyWide.strokeMm;
                const QColor colour = mixed ? penColour(random) : familyWide.colour;
                // -0.10 to 0.10 box sizes. It is drawn for each slot, though hand-drawn marks do
                // not use it, as they choose their own offset.
                const double wobble = (below(random, 21) - 10) / 100.0;
                if (byHand) {
                    const auto add = [&](const std::vector<PenMark>& pieces) {
                        marks.marks.insert(marks.marks.end(), pieces.begin(), pieces.end());
                    };
                    const HandMark kind = intent.style == MarkStyle::Circle  ? HandMark::Loop
                                          : intent.style == MarkStyle::Slash ? HandMark::Slash
                                                                             : HandMark::Cross;
                    // The way from box A to box B in box sizes: centres 12 mm apart with 6 mm
                    // boxes give (0, 2). A slot without a place on the page keeps (0, 0), for
                    // which handMark draws straight down.
                    QPointF toB;
                    if (s < geometry.places.size())
                        toB = (geometry.places[s].boxB - geometry.places[s].boxA) / layout.boxSize;
                    for (const bool boxA : {true, false}) {
                        // No offset is passed, since only a stroke through both boxes uses it.
                        if (boxA ? intent.a : intent.b) add(handMark(kind, slot, boxA, {}, stroke, colour, random));
                        const bool doubtful = boxA ? intent.doubtfulA : intent.doubtfulB;
                        // A stroke through both boxes is drawn once, from box A.
                        if (doubtful && (intent.doubtfulKind != HandMark::Through || boxA))
                            add(handMark(intent.doubtfulKind, slot, boxA, toB, stroke, colour, random));
                    }
                    // A doubtful mark hides the letter of a proper vote in the same slot, so that
                    // “d” shows which slots a person must judge.
                    styles.append(intent.doubtfulA || intent.doubtfulB ? QChar(u'd')
                                  : intent.a || intent.b                ? QChar(u"xo/"[kind == HandMark::Loop ? 1 : kind == HandMark::Slash ? 2 : 0])
                                                                        : QChar(u'-'));
                    if (intent.handwriting)
                        marks.writeIns.push_back({slot, stroke, colour, static_cast<unsigned>(random()), false});
                    continue;
                }
                for (const bool boxA : {true, false}) {
                    if (boxA ? intent.a : intent.b)
                        marks.marks.push_back({slot, boxA, intent.style, stroke, colour, wobble, 1, familyWide.pencil, {}});
                    // An erased mark keeps 10 to 30 hundredths of its darkness. It is in the same
                    // style and pen as the voter's other marks but does not count in the expected
                    // codes.
                    if (boxA ? intent.erasedA : intent.erasedB)
                        marks.marks.push_back({slot, boxA, intent.style, stroke, colour, wobble,
                                               (10 + below(random, 21)) / 100.0, familyWide.pencil, {}});
                }
                // One letter for each MarkStyle, in the enum's order: t for Tick, x for Cross, up
                // to ~ for Traced. A new style needs its letter at the same position.
                static const char16_t letters[] = u"txoF/z.v~";
                const bool erased = intent.erasedA || intent.erasedB;
                // A vote goes before an erasure: a slot with box A marked and box B rubbed out
                // shows the vote's letter, and “e” stands only for slots without a vote.
                styles.append(intent.a || intent.b ? QChar(letters[static_cast<int>(intent.style)]) : erased ? QChar(u'e') : QChar(u'-'));
                if (intent.handwriting)
                    marks.writeIns.push_back({slot, stroke, colour, static_cast<unsigned>(random()), familyWide.pencil});
            }
            ballot.markStyles = styles;
            QImage scan;
            // A blank page is rendered without print, which leaves out the marks too. The other
            // form is printed without marks.
            if (family == MarkFamily::BlankPage) scan = renderScan(project, layout, marks, ballot.scan, false);
            else if (family == MarkFamily::OtherForm) scan = renderScan(otherForm(project), layout, {}, ballot.scan);
            else scan = renderScan(project, layout, marks, ballot.scan);
            // Fed into the scanner the wrong way round.
            if (family == MarkFamily::UpsideDown) scan = scan.mirrored(true, true);
            // The number is padded to four digits, as in ballot0001.jpg, so that names sort in the
            // order they were made up to 9999. The ending follows the same quality test as the
            // save below and has to agree with it.
            ballot.fileName = QStringLiteral("ballot%1.%2").arg(i, 4, 10, QLatin1Char('0'))
                                  .arg(ballot.scan.jpegQuality > 0 ? QStringLiteral("jpg") : QStringLiteral("bmp"));
            const QString path = QDir(folder).filePath(ballot.fileName);
            const bool saved = ballot.scan.jpegQuality > 0 ? scan.save(path, "JPG", ballot.scan.jpegQuality)
                                                           : scan.save(path, "BMP");
            // One failed save ends the whole run with an error; files already saved stay in the
            // folder.
            if (!saved) raise(describeOpenFailure(path, true));
            ballots.push_back(std::move(ballot));
        }
        return ballots;
    });
}

// Writes one line per ballot under a heading, with the codes in slot order joined by commas. The
// text is built in full first and handed over in a single write.
Status writeTruthFile(const QString& path, const std::vector<SynthBallot>& ballots) {
    QByteArray text = "# file\tclass\tcodes\tscan\tmarks\n";
    for (const SynthBallot& ballot : ballots) {
        QStringList codes;
        for (const int code : ballot.expectedCodes) codes.append(QString::number(code));
        // The five texts are put in by one call, so a percent sign within one of them is not taken
        // for a marker.
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                    .arg(ballot.fileName, ballot.expectedClass, codes.join(u','), ballot.scan.describe(), ballot.markStyles)
                    .toUtf8();
    }
    return writeFileAtomically(path, text);
}

}  // namespace votarel
