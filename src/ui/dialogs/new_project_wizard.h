#pragma once

// "新建项目": three pages to pick a form template, name the project and set the counts, and
// enter the candidates' names. "完成" writes the temporary project and hands it back
// through the shared state.

#include <QDialog>
#include <QList>
#include <QStringList>

#include "core/storage/form_template.h"
#include "ui/app/app_state.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace votarel::ui {

inline const QString kTooManyPersons = QStringLiteral("你输入的人数超过最大值！");

class NewProjectWizard : public QDialog {
    Q_OBJECT

public:
    NewProjectWizard(AppState& state, QWidget* parent = nullptr);

    int page() const { return page_; }
    QListWidget* templateList() const { return list1_; }
    QLineEdit* nameBox() const { return text1_; }
    QLabel* infoLabel() const { return label4_; }
    QLineEdit* candidateCountBox() const { return text2_; }
    QLineEdit* electCountBox() const { return text3_; }
    QLabel* countLine() const { return label5_; }
    QListWidget* nameList() const { return list2_; }
    QLineEdit* nameEntry() const { return txtRuName_; }
    QPushButton* cancelButton() const { return cmdCancel_; }
    QPushButton* previousButton() const { return cmdPrevious_; }
    QPushButton* nextButton() const { return cmdNext_; }
    QPushButton* finishButton() const { return cmdOK_; }
    QPushButton* autoButton() const { return cmdAuto_; }
    QPushButton* editButton(int index) const { return cmdEdit_[index]; }

    void reject() override;
    // The new project's file ("~TMP.dat" in the data folder); empty until 完成 made it.
    const QString& createdProject() const { return created_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The name typed, or the template's title when none is.
    QString projectName() const;
    void next();
    void previous();
    void addName();
    void deleteName();
    void moveName(int step);
    void autoNames();
    void finish();
    void showPage();
    void setCountLine(const QString& target);
    void updateFinish();
    double candidateTarget() const;

    AppState& state_;
    QList<TemplateEntry> templates_;
    QStringList templateLines_;
    std::int16_t maxPersons_ = 0;
    int page_ = 0;
    QString created_;

    QStackedWidget* pages_;
    QListWidget* list1_;
    QLineEdit* text1_;
    QLabel* label4_;
    QLineEdit* text2_;
    QLineEdit* text3_;
    QLabel* label5_;
    QListWidget* list2_;
    QLineEdit* txtRuName_;
    QPushButton* cmdAuto_;
    QPushButton* cmdEdit_[4];
    QPushButton* cmdCancel_;
    QPushButton* cmdPrevious_;
    QPushButton* cmdNext_;
    QPushButton* cmdOK_;
};

}  // namespace votarel::ui
