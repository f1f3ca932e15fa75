#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QSpinBox;
class QTextBrowser;

// The program's only window: three action buttons, the target width and a help text.
class ToolUI : public QWidget {
    Q_OBJECT

public:
    ToolUI();

    QPushButton *cbtn1 = nullptr;
    QPushButton *dbtn = nullptr;
    QLabel *sipttip = nullptr;
    QSpinBox *sipt = nullptr;
    QPushButton *pbtn = nullptr;
    QTextBrowser *textBrowser = nullptr;
    QLabel *qau = nullptr;

public slots:
    void rewidth(int value);
    void Isexist();
    void Cleandir();
    void Imgprocess();

private:
    void initUI();
};

// The help text shown in the window.
extern const QString tipstext;
