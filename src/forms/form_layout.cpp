/*
 * Turns a hand-written JSON form design into the plain text lines of a template, in two steps.
 * parseFormLayout checks the shape of the JSON and fills a FormLayout without comparing its values
 * with each other. templateLinesFor then checks that the counts fit the offsets and writes the
 * lines in their fixed order. A failed check in either step ends in refuse, which raises;
 * parseFormLayout wraps its work in guard and returns an Outcome, while templateLinesFor lets the
 * error travel to its caller.
 */
#include "forms/form_layout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <set>

#include "core/storage/form_template.h"
#include "core/storage/project_file.h"

namespace votarel {

namespace {

// Does not return, so the code after a failed check can rely on the check having passed.
[[noreturn]] void refuse(const QString& what) { raise(ErrorNumber::InvalidCall, what); }

// JSON has one number type, so 3.0 passes as 3 while 3.5, text and null are refused. The range
// test comes before the cast, since casting a double that does not fit is undefined; -2147483648
// is refused too, as the limit is symmetric.
long long wholeNumber(const QJsonValue& value, const QString& key) {
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || !std::isfinite(number) || std::floor(number) != number ||
        std::fabs(number) > 2147483647.0)
        refuse(QStringLiteral("“%1”必须是整数").arg(key));
    return static_cast<long long>(number);
}

// A missing key gives an undefined value, which is no array, and so is refused like a wrong type.
// An empty array passes and gives an empty list; one bad item refuses the whole array.
std::vector<long long> wholeNumbers(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isArray()) refuse(QStringLiteral("“%1”必须是整数数组").arg(key));
    std::vector<long long> numbers;
    for (const QJsonValue item : value.toArray()) numbers.push_back(wholeNumber(item, key));
    return numbers;
}

// Tells a missing key apart from a value of the wrong type, so the message names the real mistake.
long long requiredNumber(const QJsonObject& object, const QString& key) {
    if (!object.contains(key)) refuse(QStringLiteral("缺少“%1”").arg(key));
    return wholeNumber(object.value(key), key);
}

// The top-level keys a layout may hold. A new key has to be added here as well as read in
// parseFormLayout, or layouts that use it are refused. “comment” is accepted but not read: it is
// for notes in the JSON.
const std::set<QString>& knownKeys() {
    static const std::set<QString> keys = {
        QStringLiteral("title"),      QStringLiteral("recogParams"),  QStringLiteral("maxPersons"),
        QStringLiteral("colCount"),   QStringLiteral("rowCount"),     QStringLiteral("refHeight"),
        QStringLiteral("refWidth"),   QStringLiteral("xlsRowOffset"), QStringLiteral("xlsNameCol"),
        QStringLiteral("colOffsets"), QStringLiteral("rowOffsets"),   QStringLiteral("headerLines"),
        QStringLiteral("comment"),    QStringLiteral("print"),
    };
    return keys;
}

// Takes both the fixed arrays and the vectors of this file: 3, 40 and 5 become “3^40^5”, and an
// empty list becomes an empty line.
QString joinNumbers(const auto& numbers) {
    QStringList texts;
    for (const long long number : numbers) texts.append(QString::number(number));
    return texts.join(u'^');
}

// Only an absent key gives the fallback; null or text is present and is refused. Both 0 and 2000
// are accepted.
double millimetres(const QJsonObject& object, const QString& key, double fallback) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) return fallback;
    if (!value.isDouble() || value.toDouble() < 0 || value.toDouble() > 2000)
        refuse(QStringLiteral("“print.%1”必须是0到2000之间的毫米数").arg(key));
    return value.toDouble();
}

PrintLayout parsePrintObject(const QJsonValue& value) {
    if (!value.isObject()) refuse(QStringLiteral("“print”必须是一个JSON对象"));
    const QJsonObject object = value.toObject();
    PrintLayout layout;
    // The page size is the one member of “print” that must be given. A missing key gives an empty
    // array here, which fails the size test.
    const QJsonArray page = object.value(QStringLiteral("page")).toArray();
    if (page.size() != 2 || !page[0].isDouble() || !page[1].isDouble())
        refuse(QStringLiteral("“print.page”必须是[宽, 高]（毫米）"));
    layout.pageWidth = page[0].toDouble();
    layout.pageHeight = page[1].toDouble();
    // Each fallback is the value the new PrintLayout already holds, so the defaults are kept in
    // one place, in the struct.
    layout.frameLeft = millimetres(object, QStringLiteral("frameLeft"), layout.frameLeft);
    layout.frameTop = millimetres(object, QStringLiteral("frameTop"), layout.frameTop);
    layout.boxSize = millimetres(object, QStringLiteral("box"), layout.boxSize);
    layout.lineWidth = millimetres(object, QStringLiteral("line"), layout.lineWidth);
    layout.frameLineWidth = millimetres(object, QStringLiteral("frameLine"), layout.frameLineWidth);
    layout.titleTop = millimetres(object, QStringLiteral("titleTop"), layout.titleTop);
    const QString names = object.value(QStringLiteral("names")).toString(QStringLiteral("below"));
    if (names != u"below" && names != u"left") refuse(QStringLiteral("“print.names”必须是below或left"));
    layout.namesBelow = names == u"below";
    return layout;
}

}  // namespace

Outcome<FormLayout> parseFormLayout(const QByteArray& json) {
    return guard([&] {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            refuse(QStringLiteral("布局文件不是有效的JSON（第%1个字符处：%2）")
                       .arg(parseError.offset)
                       .arg(parseError.errorString()));
        if (!document.isObject()) refuse(QStringLiteral("布局文件必须是一个JSON对象"));
        const QJsonObject object = document.object();
        // Without this test a misspelled optional key, such as “headerLine”, would be dropped
        // without a word and the template would lack its header lines.
        for (const QString& key : object.keys())
            if (!knownKeys().contains(key)) refuse(QStringLiteral("未知的键“%1”").arg(key));

        FormLayout layout;
        // toString gives an empty text for a value that is not a string, so the type is tested
        // first.
        if (!object.value(QStringLiteral("title")).isString()) refuse(QStringLiteral("“title”必须是文字"));
        layout.title = object.value(QStringLiteral("title")).toString();
        const auto params = wholeNumbers(object, QStringLiteral("recogParams"));
        // The copy below writes into a fixed array without checking bounds, so the size must match
        // exactly before it runs.
        if (params.size() != layout.recogParams.size())
            refuse(QStringLiteral("“recogParams”必须正好有9个数，现有%1个").arg(params.size()));
        std::copy(params.begin(), params.end(), layout.recogParams.begin());
        // The numbers are taken as written; whether colCount and rowCount agree with the offsets
        // is left to templateLinesFor.
        layout.maxPersons = requiredNumber(object, QStringLiteral("maxPersons"));
        layout.colCount = requiredNumber(object, QStringLiteral("colCount"));
        layout.rowCount = requiredNumber(object, QStringLiteral("rowCount"));
        layout.refHeight = requiredNumber(object, QStringLiteral("refHeight"));
        layout.refWidth = requiredNumber(object, QStringLiteral("refWidth"));
        layout.xlsRowOffset = requiredNumber(object, QStringLiteral("xlsRowOffset"));
        layout.xlsNameCol = requiredNumber(object, QStringLiteral("xlsNameCol"));
        layout.colOffsets = wholeNumbers(object, QStringLiteral("colOffsets"));
        layout.rowOffsets = wholeNumbers(object, QStringLiteral("rowOffsets"));
        const QJsonValue headers = object.value(QStringLiteral("headerLines"));
        if (!headers.isUndefined()) {
            if (!headers.isArray()) refuse(QStringLiteral("“headerLines”必须是文字数组"));
            for (const QJsonValue line : headers.toArray()) {
                if (!line.isString()) refuse(QStringLiteral("“headerLines”必须是文字数组"));
                layout.headerLines.append(line.toString());
            }
        }
        // Without “print” the optional stays empty, and templateLinesFor then writes no print
        // line.
        const QJsonValue print = object.value(QStringLiteral("print"));
        if (!print.isUndefined()) layout.print = parsePrintObject(print);
        return layout;
    });
}

QStringList templateLinesFor(const FormLayout& layout) {
    if (layout.colCount != static_cast<long long>(layout.colOffsets.size()))
        refuse(QStringLiteral("colCount为%1，但colOffsets有%2个数").arg(layout.colCount).arg(layout.colOffsets.size()));
    if (layout.rowCount != static_cast<long long>(layout.rowOffsets.size()))
        refuse(QStringLiteral("rowCount为%1，但rowOffsets有%2个数").arg(layout.rowCount).arg(layout.rowOffsets.size()));
    // Each entry is to be one line of the template: a line break in the title would push every
    // later line down by one.
    if (layout.title.contains(u'\r') || layout.title.contains(u'\n'))
        refuse(QStringLiteral("标题中不能含有换行符"));

    // The last number says how many header lines follow the title, so it is taken from the list
    // itself. The print line comes after them and is not counted.
    const std::array<long long, 8> formLine = {
        layout.maxPersons, layout.colCount,     layout.rowCount,   layout.refHeight,
        layout.refWidth,   layout.xlsRowOffset, layout.xlsNameCol, static_cast<long long>(layout.headerLines.size())};
    // Six lines come before the header lines. With 8 header lines and a print line the template
    // has 6 + 8 + 1 = 15 lines, the most that are allowed.
    QStringList lines = {kVersionTag, joinNumbers(layout.recogParams), joinNumbers(formLine),
                         joinNumbers(layout.colOffsets), joinNumbers(layout.rowOffsets), layout.title};
    lines.append(layout.headerLines);
    if (layout.print) lines.append(printLine(*layout.print));
    // Runs last, on the finished list, so that the header lines and the print line are checked
    // too.
    checkTemplateLines(lines);
    return lines;
}

}  // namespace votarel
