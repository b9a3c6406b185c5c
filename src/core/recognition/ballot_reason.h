#pragma once

// Why a ballot needs a person's look, as a value: what kind of doubt, where on the ballot,
// and what was measured. The review list filters by the kind and the batch action decides by
// it; the review file, the command line and the viewer show the text written from the value,
// and a review file's text reads back to the same value.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/runtime_error.h"

namespace votarel {

enum class ReasonKind : std::uint8_t {
    ReadingsDisagree,  // the two readings read a slot differently (figures: the two codes)
    BoxUncertain,      // a box the second reading can call neither marked nor blank
    Erased,            // a box that looks rubbed out, or is far lighter than the voter's other marks
    Scribbled,         // a mark scribbled over, as a voter cancels one
    Ringed,            // a ring drawn round a box
    Bridged,           // one stroke through both boxes of a slot
    BlankPage,
    TurnedPage,        // upside down, or not this form
    Unreadable,        // the reading failed (detail: the error)
    NotCalibrated,     // too few boxes found to measure the others by
    FileChanged,       // the scan changed since a decision was recorded for it
    DecisionUnusable,  // a recorded decision cannot be used (detail: why)
    DuplicateFile,     // the same bytes as another scan (detail: its file name)
    PossibleRescan,    // the same strokes as another scan: one sheet scanned twice (detail: its file name)
    Unknown,           // text this version does not know (detail: the text)
};
inline constexpr int kReasonKinds = static_cast<int>(ReasonKind::Unknown) + 1;

// The box a reason is about: 赞成框, 反对框 or the write-in name strip.
enum class ReasonBox : std::uint8_t { None, A, B, Strip };

// What was measured, and the meaning of the figures (per mille unless said).
enum class ReasonMeasure : std::uint8_t {
    None,
    InkBetween,         // ink share, the blank bound, the marked bound
    InkWithoutOutline,  // ink share; the printed outline was not found
    Faint,              // how much darker than the paper, per cent
    Traces,             // share of the box a little darker than the paper
    LighterThanOthers,  // how much darker than the paper, per cent
    Strokes,            // ink share, strokes a line across the box meets
    RingSides,          // ink past the weakest of the three sides
};

struct BallotReason {
    ReasonKind kind = ReasonKind::Unknown;
    int slot = 0;  // from 1; 0 when the reason is about the whole ballot
    ReasonBox box = ReasonBox::None;
    ReasonMeasure measure = ReasonMeasure::None;
    std::array<int, 3> figures{};
    QString detail;
    friend bool operator==(const BallotReason&, const BallotReason&) = default;
};

// The Chinese text of a reason, as the review file, the review list and the viewer show it
// ("第3栏赞成框难以判断（墨迹占比2.4%，介于1.2%与3.5%之间）").
QString reasonText(const BallotReason& reason);
// The same text for a person to read, each slot with its name beside its number
// ("第3栏（张三）赞成框…"): slotNames[i] names slot i + 1, and a slot past them is left as
// it is. Only for showing: files keep the text above, which reads back.
QString reasonText(const BallotReason& reason, const QStringList& slotNames);
// The value of a reason's text; text this version did not write is kept as Unknown.
BallotReason reasonFromText(const QString& text);

// A reason about the whole ballot, with its detail where the kind has one.
BallotReason ballotReason(ReasonKind kind, QString detail = {});
// A reading that failed: "无法识别（…）" with the error's number and text.
BallotReason unreadableReason(const RuntimeError& error);

// Whether the reasons hold one of this kind.
bool hasReasonOf(const std::vector<BallotReason>& reasons, ReasonKind kind);
// Adds a reason unless the same one stands already.
void addReasonOnce(std::vector<BallotReason>& reasons, const BallotReason& reason);

// The reasons' texts joined as one line, and read back.
QString reasonsText(const std::vector<BallotReason>& reasons);
std::vector<BallotReason> reasonsFromText(const QString& text);
QString reasonsText(const std::vector<BallotReason>& reasons, const QStringList& slotNames);

// The name of a kind, as the review list offers it to filter by.
QString reasonKindName(ReasonKind kind);

// Whether the second reading, seeing every box plainly, may settle a reason of this kind
// without a person: only a disagreement of the two readings. A changed scan, a doubtful
// mark, a page that is not a ballot and a failed reading wait for a person.
bool secondReadingMaySettle(ReasonKind kind);

// The Chinese name of a vote code, as reasons and the review file show it.
QString voteCodeName(int code);

}  // namespace votarel
