#include "core/recognition/ballot_reason.h"

#include <gtest/gtest.h>

#include "core/recognition/ballot_reading.h"

namespace votarel {
namespace {

// Each kind of reason as the review file and the windows show it, and back: the text is
// written from the value and reads back to the same value.
TEST(BallotReasons, AreWrittenAsTheirTextAndReadBackToTheSameValue) {
    const struct {
        BallotReason reason;
        const char* text;
    } cases[] = {
        {{ReasonKind::ReadingsDisagree, 3, ReasonBox::None, ReasonMeasure::None, {kVoteAbstain, kVoteFor, 0}, {}},
         "第3栏两种识读不一致（弃权/赞成）"},
        {{ReasonKind::ReadingsDisagree, 12, ReasonBox::None, ReasonMeasure::None, {kNoVote, kVoteWriteIn, 0}, {}},
         "第12栏两种识读不一致（空/另选）"},
        {{ReasonKind::BoxUncertain, 3, ReasonBox::A, ReasonMeasure::InkBetween, {24, 12, 35}, {}},
         "第3栏赞成框难以判断（墨迹占比2.4%，介于1.2%与3.5%之间）"},
        {{ReasonKind::BoxUncertain, 1, ReasonBox::B, ReasonMeasure::InkWithoutOutline, {130, 0, 0}, {}},
         "第1栏反对框难以判断（没有找到方框的印刷边线，墨迹占比13.0%）"},
        {{ReasonKind::BoxUncertain, 2, ReasonBox::A, ReasonMeasure::Faint, {21, 0, 0}, {}},
         "第2栏赞成框难以判断（墨迹很淡，平均只比纸色深21%）"},
        {{ReasonKind::BoxUncertain, 9, ReasonBox::Strip, ReasonMeasure::InkBetween, {9, 8, 25}, {}},
         "第9栏姓名栏难以判断（墨迹占比0.9%，介于0.8%与2.5%之间）"},
        {{ReasonKind::Erased, 1, ReasonBox::A, ReasonMeasure::Traces, {45, 0, 0}, {}},
         "第1栏赞成框疑似擦除（方框内留有擦痕，占4.5%）"},
        {{ReasonKind::Erased, 1, ReasonBox::B, ReasonMeasure::LighterThanOthers, {26, 0, 0}, {}},
         "第1栏反对框疑似擦除（墨迹比本票其他记号淡得多，平均只比纸色深26%）"},
        {{ReasonKind::Scribbled, 4, ReasonBox::A, ReasonMeasure::Strokes, {610, 4, 0}, {}},
         "第4栏赞成框疑似涂改（墨迹占比61.0%，横竖穿过约4笔）"},
        {{ReasonKind::Ringed, 4, ReasonBox::B, ReasonMeasure::RingSides, {-5, 0, 0}, {}},
         "第4栏反对框外画了圈（方框外至少三边有笔迹，最少的一边-0.5%）"},
        {{ReasonKind::Bridged, 7, ReasonBox::None, ReasonMeasure::None, {}, {}}, "第7栏一笔划过赞成框和反对框"},
        {ballotReason(ReasonKind::BlankPage), "空白页"},
        {ballotReason(ReasonKind::TurnedPage), "页面上下颠倒或不是本表格"},
        {ballotReason(ReasonKind::NotCalibrated), "无法校准"},
        {ballotReason(ReasonKind::FileChanged), "选票文件已改动"},
        {unreadableReason(RuntimeError::of(ErrorNumber::InvalidPicture)), "无法识别（481无效图片）"},
        {ballotReason(ReasonKind::DecisionUnusable, QStringLiteral("第2栏的裁定不可能出现")),
         "裁定无法采用（第2栏的裁定不可能出现）"},
        // A file name holding what the words around it hold.
        {ballotReason(ReasonKind::DuplicateFile, QStringLiteral("与（相同）.jpg")),
         "重复的选票文件（与与（相同）.jpg相同）"},
        {ballotReason(ReasonKind::PossibleRescan, QStringLiteral("第一票箱/b（2）.jpg")),
         "可能是同一张选票的重复扫描（与第一票箱/b（2）.jpg）"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(reasonText(c.reason), text);
        EXPECT_EQ(reasonFromText(text), c.reason) << c.text;
    }
    // For a person the slot is named too, where it has a name; the reasons without a slot
    // and the slots past the names are as written.
    const QStringList names{QStringLiteral("张三"), QString(), QStringLiteral("王五")};
    EXPECT_EQ(reasonsText({cases[0].reason, cases[4].reason, cases[9].reason, ballotReason(ReasonKind::BlankPage)}, names),
              QStringLiteral("第3栏（王五）两种识读不一致（弃权/赞成）；第2栏赞成框难以判断（墨迹很淡，平均只比纸色深21%）；"
                             "第4栏反对框外画了圈（方框外至少三边有笔迹，最少的一边-0.5%）；空白页"));
    // A review file written before erasures named their box still reads.
    EXPECT_EQ(reasonFromText(QStringLiteral("第1栏疑似擦除（方框内留有擦痕，占4.5%）")),
              (BallotReason{ReasonKind::Erased, 1, ReasonBox::None, ReasonMeasure::Traces, {45, 0, 0}, {}}));
}

// Text this version did not write (a later version's reason, a hand-edited file) is kept as it
// was, as a reason the batch never settles.
TEST(BallotReasons, TextThisVersionDidNotWriteIsKeptAsAnUnknownReason) {
    for (const char* text : {"第1栏赞成框像是印章", "第0栏两种识读不一致（弃权/赞成）", "第1栏两种识读不一致（好/赞成）",
                             "第1栏赞成框难以判断（墨迹占比2.45%，介于1.2%与3.5%之间）", "第1栏赞成框难以判断（随便）", "空白页吧",
                             "第01栏一笔划过赞成框和反对框", "第99999999999栏一笔划过赞成框和反对框", "", "无法识别"}) {
        const BallotReason reason = reasonFromText(QString::fromUtf8(text));
        EXPECT_EQ(reason.kind, ReasonKind::Unknown) << text;
        EXPECT_EQ(reasonText(reason), QString::fromUtf8(text));
        EXPECT_FALSE(secondReadingMaySettle(reason.kind));
    }
    // Joined and split as the review file holds them.
    const QString line = QStringLiteral("第1栏两种识读不一致（弃权/赞成）；第1栏赞成框像是印章；空白页");
    const std::vector<BallotReason> reasons = reasonsFromText(line);
    ASSERT_EQ(reasons.size(), 3u);
    EXPECT_EQ(reasons[0].kind, ReasonKind::ReadingsDisagree);
    EXPECT_EQ(reasons[1].kind, ReasonKind::Unknown);
    EXPECT_EQ(reasons[2].kind, ReasonKind::BlankPage);
    EXPECT_EQ(reasonsText(reasons), line);
    EXPECT_TRUE(reasonsFromText(QString()).empty());
}

}  // namespace
}  // namespace votarel
