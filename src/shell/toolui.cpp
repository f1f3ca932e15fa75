/*
 * Shows the window and hands each button's work on to the folder functions or the image batch.
 * Controls sit at fixed pixel positions, so the window cannot be resized. The chosen width does
 * not travel with a click: rewidth() stores it in Settings::new_width, where the rest of the
 * program reads it.
 */
#include "shell/toolui.h"

#include "batch/batch_run.h"
#include "shell/folder_actions.h"
#include "shell/input_during_run.h"
#include "shell/settings.h"

#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>

namespace {

QString blanks(int count)
{
    return QString(count, QLatin1Char(' '));
}

}  // namespace

const QString tipstext =
    QStringLiteral("点击 <b>生成目录</b> 生成图片处理、输出目录文件夹(在应用程序同级目录)") + blanks(20)
    + QStringLiteral("<br>点击 <b>处理图片</b> 批量修改图片格式、大小") + blanks(25)
    + QStringLiteral("&nbsp; &nbsp; 生成的图片保存在output_img内") + blanks(21)
    + QStringLiteral("<br>修改 <b>输出图片宽度</b> 可修改批量处理的图片宽度 <br>") + blanks(20)
    + QStringLiteral("<br>点击 <b>清空目录</b> 清空 img 、output_img 文件夹下的内容");

ToolUI::ToolUI()
{
    setGeometry(300, 300, 510, 280);
    // width() and height() return the 510 and 280 just set, which pins the window to that size.
    setFixedSize(width(), height());
    initUI();
}

void ToolUI::initUI()
{
    setWindowTitle(QStringLiteral("Zelkora V 1.7"));
    setWindowIcon(QIcon(QStringLiteral(":/img.png")));

    // This window is the parent of the controls, so Qt deletes them with it.
    cbtn1 = new QPushButton(QStringLiteral("生成目录"), this);
    cbtn1->setToolTip(QStringLiteral("点击 <b>生成目录</b> 生成图片处理、输出目录文件夹"));
    cbtn1->move(30, 30);
    connect(cbtn1, &QPushButton::clicked, this, &ToolUI::Isexist);

    dbtn = new QPushButton(QStringLiteral("清空目录"), this);
    dbtn->setToolTip(QStringLiteral("点击清空 img 、output_img 文件夹下的内容"));
    dbtn->move(130, 30);
    connect(dbtn, &QPushButton::clicked, this, &ToolUI::Cleandir);

    sipttip = new QLabel(QStringLiteral("输出图片宽度:"), this);
    sipttip->setGeometry(230, 30, 100, 20);

    sipt = new QSpinBox(this);
    sipt->move(320, 31);
    sipt->setMinimum(100);
    sipt->setMaximum(1000);
    // Set before the connection below, so rewidth() does not run for it; Settings::new_width
    // starts from the same start_width.
    sipt->setValue(Settings::start_width);
    connect(sipt, QOverload<int>::of(&QSpinBox::valueChanged), this, &ToolUI::rewidth);

    pbtn = new QPushButton(QStringLiteral("处理图片"), this);
    pbtn->setToolTip(QStringLiteral("批量修改图片格式、大小"));
    pbtn->move(400, 30);
    connect(pbtn, &QPushButton::clicked, this, &ToolUI::Imgprocess);

    textBrowser = new QTextBrowser(this);
    textBrowser->setGeometry(30, 90, 445, 150);

    qau = new QLabel(this);
    qau->setGeometry(270, 240, 210, 50);

    textBrowser->setObjectName(QStringLiteral("textBrowser"));
    textBrowser->setHtml(tipstext);
    qau->setText(QStringLiteral("Zelkora · 批量统一图片宽度"));
}

void ToolUI::rewidth(int value)
{
    Settings::new_width = value;
}

void ToolUI::Isexist()
{
    create_working_folders();
}

void ToolUI::Cleandir()
{
    // No is the default button, so a hasty Enter deletes nothing; any answer but Yes leaves the
    // folders alone.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("提示"), QStringLiteral("确认要清除目录吗? 您将删除全部内容。"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        clear_working_folders();
}

void ToolUI::Imgprocess()
{
    // The batch runs on the GUI thread, inside the click's slot. Clicks made meanwhile are
    // dropped, so a second press does not start another run afterwards.
    run_dropping_input_queued_meanwhile(*this, [] { ImgsPress::run_batch(); });
}
