#pragma once

// What the window tests share: a scripted platform, a data folder, the status line caught;
// and for the project window, the drawn form's project 项目A.qzc, a folder for its scans and
// the window itself, shown on the offscreen screen.

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "support/ballot_drawing.h"
#include "support/test_files.h"
#include "ui/project/project_window.h"
#include "ui/scripted_platform.h"

namespace votarel::test {

class WindowFixture : public ::testing::Test {
protected:
    WindowFixture() {
        state_.platform = platform_.platform();
        state_.dataFolder = data_.path();
        state_.setStatus = [this](const QString& text) { status_ = text; };
    }
    ScriptedPlatform platform_;
    TempFolder data_;
    ui::AppState state_;
    QString status_;
};

class ProjectWindowFixture : public WindowFixture {
protected:
    void SetUp() override {
        writeScrambled(projectFile(), drawnFormProjectLines());
        window_ = std::make_unique<ui::ProjectWindow>(state_, QStringLiteral("表格 1"));
        window_->show();
    }
    QString projectFile() const { return data_.file(QStringLiteral("项目A.qzc")); }
    // Opens the project and chooses the scans folder, as a person starting a count does.
    void openWithScans() {
        window_->openProject(projectFile());
        window_->chooseFolder(scans_.path());
    }
    // Clicks 开始统计 and waits until the count has ended and the window shows how.
    void count() {
        window_->countCommand()->click();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window_->isCounting(); }, 60000)) << "the count never ended";
    }
    TempFolder scans_;
    std::unique_ptr<ui::ProjectWindow> window_;
};

}  // namespace votarel::test
