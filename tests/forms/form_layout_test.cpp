/*
 * Turns a sample layout in JSON into the lines of a project template, and checks that damaged
 * layouts are refused. The work has two stages, parsing the layout and making the lines from it,
 * and either may refuse. Each bad case is the good sample with one replacement, so the sample and
 * the replaced texts must stay in step.
 */
#include "forms/form_layout.h"

#include <gtest/gtest.h>

#include "core/storage/project_file.h"
#include "support/test_files.h"

namespace votarel {
namespace {

TEST(FormLayout, MakesTheTemplateLines) {
    const auto layout = parseFormLayout(test::kSampleLayoutJson);
    ASSERT_TRUE(layout.ok()) << layout.error().description.toStdString();
    const auto lines = guard([&] { return templateLinesFor(layout.value()); });
    ASSERT_TRUE(lines.ok()) << lines.error().description.toStdString();
    EXPECT_EQ(lines.value(), test::sampleTemplateLines());
}

TEST(FormLayout, RefusesLayoutsThatWouldMakeBadTemplates) {
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"not JSON", "{", "["},
        {"unknown key", "\"comment\"", "\"coment\""},
        {"eight parameters", "[1, 2, 3, 4, 5, 6, 7, 8, 9]", "[1, 2, 3, 4, 5, 6, 7, 8]"},
        {"fractional number", "\"maxPersons\": 4", "\"maxPersons\": 4.5"},
        {"column count not matching", "\"colCount\": 2", "\"colCount\": 3"},
        {"row offset out of range", "[10, 20, 30, 40]", "[10, 20, 30, 40000]"},
        {"missing field", "\"xlsNameCol\": 1,", ""},
        {"ten header lines make 16 lines",
         "[\"表头一\", \"表头二\"]", "[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\"]"},
        {"header GBK cannot hold", "表头二", "표"},
    };
    for (const auto& c : cases) {
        QByteArray json(test::kSampleLayoutJson);
        // If the sample no longer held this text, the replacement would change nothing and the
        // case would test the good layout.
        ASSERT_TRUE(json.contains(c.from)) << c.name;
        json.replace(c.from, c.to);
        const auto layout = parseFormLayout(json);
        // Lines are made only from a layout that parsed; otherwise the parse error is carried on
        // in the same type, so a case need not say which stage refuses it.
        const auto lines = layout.ok() ? guard([&] { return templateLinesFor(layout.value()); })
                                       : Outcome<QStringList>(layout.error());
        ASSERT_FALSE(lines.ok()) << c.name;
        EXPECT_EQ(lines.error().number, 5) << c.name;
        EXPECT_FALSE(lines.error().description.isEmpty()) << c.name;
    }
}

}  // namespace
}  // namespace votarel
