/*
 * Turns a BallotReason into its Chinese text and back, using one table of words for kinds and one
 * for measurements. reasonText writes the slot, the box, the kind's head and then a tail of codes,
 * detail or figures; reasonFromText peels the parts off in that same order. It then writes the
 * value it found once more and, unless that equals the text it was given, returns Unknown holding
 * the whole text. Lists of reasons pass through the same pair one at a time, joined and split at a
 * single separator.
 */
#include "core/recognition/ballot_reason.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "core/base/number_text.h"
#include "core/recognition/ballot_reading.h"

namespace votarel {
namespace {

// Each text is written and read through one table, so that what is written always reads back.
struct KindForm {
    ReasonKind kind;
    const char16_t* head;
    const char16_t* detailForm;  // around the detail, "{}" standing for it; null without a detail
};
// No head is the beginning of another, so reasonFromText can stop at the first that matches; a new
// row has to keep this. Unknown has no row, and reasonText then writes the bare detail.
constexpr KindForm kKindForms[] = {
    {ReasonKind::ReadingsDisagree, u"两种识读不一致", nullptr},
    {ReasonKind::BoxUncertain, u"难以判断", nullptr},
    {ReasonKind::Erased, u"疑似擦除", nullptr},
    {ReasonKind::Scribbled, u"疑似涂改", nullptr},
    {ReasonKind::Ringed, u"外画了圈", nullptr},
    {ReasonKind::Bridged, u"一笔划过赞成框和反对框", nullptr},
    {ReasonKind::BlankPage, u"空白页", nullptr},
    {ReasonKind::TurnedPage, u"页面上下颠倒或不是本表格", nullptr},
    {ReasonKind::Unreadable, u"无法识别", u"（{}）"},
    {ReasonKind::NotCalibrated, u"无法校准", nullptr},
    {ReasonKind::FileChanged, u"选票文件已改动", nullptr},
    {ReasonKind::DecisionUnusable, u"裁定无法采用", u"（{}）"},
    {ReasonKind::DuplicateFile, u"重复的选票文件", u"（与{}相同）"},
    {ReasonKind::PossibleRescan, u"可能是同一张选票的重复扫描", u"（与{}）"},
};

const KindForm* formOf(ReasonKind kind) {
    for (const KindForm& form : kKindForms)
        if (form.kind == kind) return &form;
    return nullptr;
}

// A measurement's words with its figures: {p} a per mille shown as a percentage, {n} a whole number.
struct MeasureForm {
    ReasonMeasure measure;
    const char16_t* form;
};
// The placeholders take BallotReason::figures in order, so a form can use three at the most.
// ReasonMeasure::None has no row and so adds no words.
constexpr MeasureForm kMeasureForms[] = {
    {ReasonMeasure::InkBetween, u"（墨迹占比{p}，介于{p}与{p}之间）"},
    {ReasonMeasure::InkWithoutOutline, u"（没有找到方框的印刷边线，墨迹占比{p}）"},
    {ReasonMeasure::Faint, u"（墨迹很淡，平均只比纸色深{n}%）"},
    {ReasonMeasure::Traces, u"（方框内留有擦痕，占{p}）"},
    {ReasonMeasure::LighterThanOthers, u"（墨迹比本票其他记号淡得多，平均只比纸色深{n}%）"},
    {ReasonMeasure::Strokes, u"（墨迹占比{p}，横竖穿过约{n}笔）"},
    {ReasonMeasure::RingSides, u"（方框外至少三边有笔迹，最少的一边{p}）"},
};

const QString kSlotPattern = QStringLiteral("第(\\d+)栏");
// Two groups, the whole part with its sign and a single tenth, so a percentage uses up two
// captures where a whole number uses one.
const QString kPercentPattern = QStringLiteral("(-?\\d+)\\.(\\d)%");

// None gives empty text, which lets reasonText append the name without asking whether there is a
// box.
QString boxName(ReasonBox box) {
    switch (box) {
        case ReasonBox::A: return QStringLiteral("赞成框");
        case ReasonBox::B: return QStringLiteral("反对框");
        case ReasonBox::Strip: return QStringLiteral("姓名栏");
        case ReasonBox::None: break;
    }
    return {};
}

// A measurement's form taken apart once: the words between its figures, whether each figure
// is a percentage, and the pattern that reads it back.
struct MeasurePieces {
    ReasonMeasure measure;
    QStringList words;     // one more than the figures
    std::vector<bool> percent;
    QRegularExpression pattern;
};

// Built on the first call and kept, since writing and reading both walk it. "（墨迹占比{p}，横竖穿过约{n}笔）"
// becomes the words "（墨迹占比", "，横竖穿过约" and "笔）", the flags true and false, and a pattern with three
// groups: two for the percentage, one for the count.
const std::vector<MeasurePieces>& measurePieces() {
    static const std::vector<MeasurePieces> pieces = [] {
        static const QRegularExpression token(QStringLiteral("\\{[pn]\\}"));
        std::vector<MeasurePieces> all;
        for (const MeasureForm& form : kMeasureForms) {
            const QString words = QString::fromUtf16(form.form);
            MeasurePieces taken{form.measure, {}, {}, {}};
            QString pattern;
            qsizetype from = 0;
            for (QRegularExpressionMatchIterator it = token.globalMatch(words); it.hasNext();) {
                const QRegularExpressionMatch found = it.next();
                taken.words.append(words.mid(from, found.capturedStart() - from));
                taken.percent.push_back(found.captured() == u"{p}");
                // The fixed words are escaped so that no mark in them acts as pattern syntax.
                pattern += QRegularExpression::escape(taken.words.back()) + (taken.percent.back() ? kPercentPattern : QStringLiteral("(\\d+)"));
                from = found.capturedEnd();
            }
            taken.words.append(words.mid(from));
            // Anchored at both ends, so a tail with anything before or after the measurement does
            // not match.
            taken.pattern.setPattern(QRegularExpression::anchoredPattern(pattern + QRegularExpression::escape(taken.words.back())));
            all.push_back(std::move(taken));
        }
        return all;
    }();
    return pieces;
}

// Starts with the first words, then adds each figure followed by the words after it, which is why
// words must hold one more than percent. A measure without a row gives empty text.
QString measureText(ReasonMeasure measure, const std::array<int, 3>& figures) {
    for (const MeasurePieces& form : measurePieces()) {
        if (form.measure != measure) continue;
        QString text = form.words.front();
        for (std::size_t i = 0; i < form.percent.size() && i < figures.size(); ++i)
            text += (form.percent[i] ? perMilleText(figures[i]) : QString::number(figures[i])) + form.words[static_cast<qsizetype>(i + 1)];
        return text;
    }
    return {};
}

// The measurement a text's tail holds, when it is one.
std::optional<std::pair<ReasonMeasure, std::array<int, 3>>> measureFromText(const QString& tail) {
    for (const MeasurePieces& form : measurePieces()) {
        const QRegularExpressionMatch match = form.pattern.match(tail);
        // figures has room for three, so a longer form is passed over before anything is stored.
        if (!match.hasMatch() || form.percent.size() > 3) continue;
        std::array<int, 3> figures{};
        int group = 1;
        for (std::size_t i = 0; i < form.percent.size(); ++i) {
            const QString whole = match.captured(group++);
            // The whole part of "-0.5%" converts to plain 0, so the sign for the tenth is taken
            // from the text instead. "2.4%" gives 2 * 10 + 4 = 24.
            figures[i] = whole.toInt();
            // A percentage's whole and tenth: "-0.5%" is -5 per mille.
            if (form.percent[i]) figures[i] = figures[i] * 10 + (whole.startsWith(u'-') ? -1 : 1) * match.captured(group++).toInt();
        }
        return std::pair{form.measure, figures};
    }
    return std::nullopt;
}

// The inverse of voteCodeName. A name that is not listed gives -1, because 0 is itself a code,
// kNoVote.
int voteCodeOfName(const QString& name) {
    for (const int code : {kVoteFor, kVoteAgainst, kVoteAbstain, kVoteVoid, kVoteWriteIn, kNoVote})
        if (voteCodeName(code) == name) return code;
    return -1;
}

}  // namespace

// kNoVote and any number outside the codes share the default name, so such a number would read
// back as 0.
QString voteCodeName(int code) {
    switch (code) {
        case kVoteFor: return QStringLiteral("赞成");
        case kVoteAgainst: return QStringLiteral("反对");
        case kVoteAbstain: return QStringLiteral("弃权");
        case kVoteVoid: return QStringLiteral("废票");
        case kVoteWriteIn: return QStringLiteral("另选");
        default: return QStringLiteral("空");
    }
}

// Without slot names this is the form that reasonFromText compares with.
QString reasonText(const BallotReason& reason) { return reasonText(reason, {}); }

// The order of the parts is a contract with reasonFromText, which removes them from the front one
// by one. A name in brackets after the slot number is not among the parts it knows, so text with
// names comes back as Unknown.
QString reasonText(const BallotReason& reason, const QStringList& slotNames) {
    const KindForm* form = formOf(reason.kind);
    // For Unknown the detail is the whole text as it was read; slot and box are left out so that
    // it comes out unchanged.
    if (!form) return reason.detail;
    QString text;
    if (reason.slot > 0) text += QStringLiteral("第%1栏").arg(reason.slot);
    // Slots count from 1 and the list from 0: slot 3 takes slotNames[2]. An empty name leaves the
    // number alone.
    if (reason.slot > 0 && reason.slot <= slotNames.size() && !slotNames[reason.slot - 1].isEmpty())
        text += QStringLiteral("（%1）").arg(slotNames[reason.slot - 1]);
    text += boxName(reason.box) + QString::fromUtf16(form->head);
    // Here the figures are vote codes, not measurements: 1 and 2 give "（赞成/反对）".
    if (reason.kind == ReasonKind::ReadingsDisagree)
        text += QStringLiteral("（%1/%2）").arg(voteCodeName(reason.figures[0]), voteCodeName(reason.figures[1]));
    else if (form->detailForm)
        text += QString::fromUtf16(form->detailForm).replace(QStringLiteral("{}"), reason.detail);
    else
        text += measureText(reason.measure, reason.figures);
    return text;
}

// Patterns here may accept more than reasonText writes, and the final comparison settles it:
// "第03栏空白页" parses as slot 3, is rewritten as "第3栏空白页" and so ends as Unknown.
BallotReason reasonFromText(const QString& text) {
    // Made from the full text before any part is removed, so each early return keeps all of it.
    const BallotReason unknown = ballotReason(ReasonKind::Unknown, text);
    BallotReason reason;
    QString rest = text;
    static const QRegularExpression slotAtStart(QStringLiteral("^") + kSlotPattern);
    if (const QRegularExpressionMatch slot = slotAtStart.match(rest); slot.hasMatch()) {
        bool number = false;
        reason.slot = slot.captured(1).toInt(&number);
        // Slot 0 means the whole ballot and is written without a number, so "第0栏" is refused, as
        // is a number too large for an int.
        if (!number || reason.slot <= 0) return unknown;
        rest.remove(0, slot.capturedLength());
    }
    // The box is taken off before the heads are tried, so no head may begin with a box name.
    for (const ReasonBox box : {ReasonBox::A, ReasonBox::B, ReasonBox::Strip}) {
        if (!rest.startsWith(boxName(box))) continue;
        reason.box = box;
        rest.remove(0, boxName(box).size());
        break;
    }
    for (const KindForm& form : kKindForms) {
        const QString head = QString::fromUtf16(form.head);
        if (!rest.startsWith(head)) continue;
        reason.kind = form.kind;
        const QString tail = rest.mid(head.size());
        if (form.kind == ReasonKind::ReadingsDisagree) {
            static const QRegularExpression codes(QStringLiteral("^（(\\S+?)/(\\S+?)）$"));
            const QRegularExpressionMatch match = codes.match(tail);
            if (!match.hasMatch()) return unknown;
            reason.figures = {voteCodeOfName(match.captured(1)), voteCodeOfName(match.captured(2)), 0};
            if (reason.figures[0] < 0 || reason.figures[1] < 0) return unknown;
        } else if (form.detailForm) {
            // The form splits into the words before and after the detail, "（与" and "相同）" for a
            // duplicate file. The size check keeps the two from sharing characters, so the length
            // given to mid cannot be negative.
            const QStringList around = QString::fromUtf16(form.detailForm).split(QStringLiteral("{}"));
            if (!tail.startsWith(around[0]) || !tail.endsWith(around[1]) || tail.size() < around[0].size() + around[1].size())
                return unknown;
            reason.detail = tail.mid(around[0].size(), tail.size() - around[0].size() - around[1].size());
        } else if (!tail.isEmpty()) {
            // An empty tail leaves measure at None and the figures at 0. Kind and measure are not
            // tied together: a known measurement is accepted after any kind that has neither codes
            // nor a detail.
            const auto measured = measureFromText(tail);
            if (!measured) return unknown;
            reason.measure = measured->first;
            reason.figures = measured->second;
        }
        // Only what this version writes is known: anything else stays as it was read.
        return reasonText(reason) == text ? reason : unknown;
    }
    return unknown;
}

// The values follow the member order of BallotReason; slot 0 and no box make it about the whole
// ballot.
BallotReason ballotReason(ReasonKind kind, QString detail) {
    return {kind, 0, ReasonBox::None, ReasonMeasure::None, {}, std::move(detail)};
}

bool hasReasonOf(const std::vector<BallotReason>& reasons, ReasonKind kind) {
    return std::any_of(reasons.begin(), reasons.end(), [&](const BallotReason& r) { return r.kind == kind; });
}

// The whole value is compared, so the same kind for another slot or with other figures is still
// added.
void addReasonOnce(std::vector<BallotReason>& reasons, const BallotReason& reason) {
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
}

BallotReason unreadableReason(const RuntimeError& error) { return ballotReason(ReasonKind::Unreadable, error.messageText()); }

namespace {
// The fixed words in the tables do not contain this mark, and new ones must not, since
// reasonsFromText cuts at each one.
const QString kReasonSeparator = QStringLiteral("；");
}

QString reasonsText(const std::vector<BallotReason>& reasons) { return reasonsText(reasons, {}); }

QString reasonsText(const std::vector<BallotReason>& reasons, const QStringList& slotNames) {
    QStringList texts;
    for (const BallotReason& reason : reasons) texts.append(reasonText(reason, slotNames));
    return texts.join(kReasonSeparator);
}

std::vector<BallotReason> reasonsFromText(const QString& text) {
    std::vector<BallotReason> reasons;
    // Splitting empty text would give one empty piece, and so one Unknown reason instead of none.
    if (text.isEmpty()) return reasons;
    for (const QString& piece : text.split(kReasonSeparator)) reasons.push_back(reasonFromText(piece));
    return reasons;
}

// Names for a list, not for reading back: some differ from the heads, such as "框外画圈" here against
// "外画了圈", which follows a box name.
QString reasonKindName(ReasonKind kind) {
    switch (kind) {
        case ReasonKind::ReadingsDisagree: return QStringLiteral("两种识读不一致");
        case ReasonKind::BoxUncertain: return QStringLiteral("难以判断");
        case ReasonKind::Erased: return QStringLiteral("疑似擦除");
        case ReasonKind::Scribbled: return QStringLiteral("疑似涂改");
        case ReasonKind::Ringed: return QStringLiteral("框外画圈");
        case ReasonKind::Bridged: return QStringLiteral("一笔划过两个方框");
        case ReasonKind::BlankPage: return QStringLiteral("空白页");
        case ReasonKind::TurnedPage: return QStringLiteral("页面颠倒或不是本表格");
        case ReasonKind::Unreadable: return QStringLiteral("无法识别");
        case ReasonKind::NotCalibrated: return QStringLiteral("无法校准");
        case ReasonKind::FileChanged: return QStringLiteral("选票文件已改动");
        case ReasonKind::DecisionUnusable: return QStringLiteral("裁定无法采用");
        case ReasonKind::DuplicateFile: return QStringLiteral("重复的选票文件");
        case ReasonKind::PossibleRescan: return QStringLiteral("可能重复扫描");
        case ReasonKind::Unknown: break;
    }
    return QStringLiteral("其他原因");
}

// A kind added later answers false until it is named here.
bool secondReadingMaySettle(ReasonKind kind) { return kind == ReasonKind::ReadingsDisagree; }

}  // namespace votarel
