/*
 * Tests the main window: its layout and texts, the link from the width box to Settings::new_width,
 * the question before clearing, and the way a batch run treats input that arrives meanwhile.
 * Widgets are driven by simulated clicks, keys and posted events, and results are read from the
 * widgets, the working folders and the captured log. Modal boxes block the click that opens them,
 * so their answer has to be scheduled before that click. The window's placement, the Qt message
 * filter and the translation are covered here as well.
 */
#include "batch/batch_run.h"
#include "shell/input_during_run.h"
#include "shell/qt_messages.h"
#include "shell/qt_translation.h"
#include "shell/settings.h"
#include "shell/toolui.h"
#include "shell/window_placement.h"
#include "test_support.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Answers the next modal question box with the given key.
void answer_next_question(int key)
{
    // The click that opens the box does not return until the box closes. A zero timer set
    // beforehand fires inside the box's own event loop and answers it from there.
    QTimer::singleShot(0, [key] {
        QWidget *box = QApplication::activeModalWidget();
        if (auto *question = qobject_cast<QMessageBox *>(box)) {
            QCOMPARE(question->windowTitle(), QString("提示"));
            QCOMPARE(question->text(), QString("确认要清除目录吗? 您将删除全部内容。"));
            // No has to be the default, so that a careless Enter deletes nothing.
            QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
            QTest::keyClick(question, static_cast<Qt::Key>(key));
        }
    });
}

// Hands the next modal question box to inspect, then answers it with No.
void inspect_next_question(std::function<void(QMessageBox *)> inspect)
{
    // Uses the same timer method as answer_next_question. Clicking No after the inspection closes
    // the box, so the blocked click in the test can return.
    QTimer::singleShot(0, [inspect] {
        if (auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            inspect(question);
            question->button(QMessageBox::No)->click();
        }
    });
}

// Queues the input a user would make on the window, as the window system
// would hand it over later.
void queue_input(ToolUI &window, const QString &kind)
{
    // The kinds are matched by their full text, so the rows of the data table have to use exactly
    // these strings; an unknown kind queues nothing. postEvent takes ownership of the events and
    // delivers them only when the event loop next runs.
    if (kind == "click on 处理图片") {
        const QPointF centre = QRectF(window.pbtn->rect()).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                window.pbtn, new QMouseEvent(type, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    } else if (kind == "key up in the width box") {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(window.sipt, new QKeyEvent(type, Qt::Key_Up, Qt::NoModifier));
    } else if (kind == "wheel on the width box") {
        const QPointF centre = QRectF(window.sipt->rect()).center();
        // An angle of 120 is one notch of an ordinary mouse wheel, which raises the box by one
        // step, from 780 to 781.
        QCoreApplication::postEvent(
            window.sipt,
            new QWheelEvent(centre, QPointF(window.sipt->mapToGlobal(centre.toPoint())), QPoint(),
                            QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    }
}

// Qt takes a plain function pointer as message handler, so the recorder cannot capture local
// variables. The list and the handler to restore live at file scope instead.
QtMessageHandler recorded_before = nullptr;
QStringList recorded_messages;
void record_message(QtMsgType, const QMessageLogContext &, const QString &message)
{
    recorded_messages << message;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot once, before the other tests. The translation has to be installed
    // before a question box is created, or its buttons would not carry the Chinese texts.
    void initTestCase()
    {
        Q_INIT_RESOURCE(zelkora);
        QVERIFY(install_qt_translation(*qApp));  // as the program does at start
    }

    void window_is_fixed_with_title_and_icon()
    {
        ToolUI window;
        window.show();
        QCOMPARE(window.windowTitle(), QString("Zelkora V 1.7"));
        QCOMPARE(window.geometry(), QRect(300, 300, 510, 280));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(window.minimumSize(), QSize(510, 280));
        QCOMPARE(window.maximumSize(), QSize(510, 280));
        QVERIFY(!window.windowIcon().isNull());
        QCOMPARE(QImage(":/img.png").size(), QSize(90, 90));
        QVERIFY(QImage(":/img.png").hasAlphaChannel());
    }

    // clang-format off
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::newRow("cbtn1") << "cbtn1" << QPoint(30, 30) << "生成目录"
                               << "点击 <b>生成目录</b> 生成图片处理、输出目录文件夹";
        QTest::newRow("dbtn") << "dbtn" << QPoint(130, 30) << "清空目录"
                              << "点击清空 img 、output_img 文件夹下的内容";
        QTest::newRow("sipttip") << "sipttip" << QPoint(230, 30) << "输出图片宽度:" << "";
        QTest::newRow("sipt") << "sipt" << QPoint(320, 31) << "780" << "";
        QTest::newRow("pbtn") << "pbtn" << QPoint(400, 30) << "处理图片" << "批量修改图片格式、大小";
    }
    // clang-format on

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, position);
        QFETCH(QString, text);
        QFETCH(QString, tip);
        ToolUI window;
        window.show();
        // The table can hold only names, because the widgets belong to a window that is created
        // anew for each row. This map leads from the name to the widget.
        const QMap<QString, QWidget *> controls {{"cbtn1", window.cbtn1},
                                                 {"dbtn", window.dbtn},
                                                 {"sipttip", window.sipttip},
                                                 {"sipt", window.sipt},
                                                 {"pbtn", window.pbtn}};
        QWidget *control = controls.value(name);
        QCOMPARE(control->parentWidget(), &window);
        QCOMPARE(control->pos(), position);
        QCOMPARE(control->toolTip(), tip);
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->size(), button->sizeHint());  // natural size
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            QCOMPARE(label->text(), text);
        } else {
            // Buttons and labels are handled above, and the one control left in the table is the
            // spin box, so the static cast holds.
            QCOMPARE(static_cast<QSpinBox *>(control)->text(), text);
        }
    }

    void placed_sizes_and_texts()
    {
        ToolUI window;
        QCOMPARE(window.sipttip->geometry(), QRect(230, 30, 100, 20));
        QCOMPARE(window.textBrowser->geometry(), QRect(30, 90, 445, 150));
        QCOMPARE(window.qau->geometry(), QRect(270, 240, 210, 50));
        QVERIFY(!window.qau->text().isEmpty());
        QCOMPARE(window.textBrowser->objectName(), QString("textBrowser"));
        QVERIFY(window.textBrowser->isReadOnly());
        // These limits decide what typing is accepted: typing_keeps_the_last_accepted_value relies
        // on both of them.
        QCOMPARE(window.sipt->minimum(), 100);
        QCOMPARE(window.sipt->maximum(), 1000);
    }

    void help_text_is_exact_and_rendered_as_five_lines()
    {
        // clang-format off
        const QString expected = QStringLiteral(
            "点击 <b>生成目录</b> 生成图片处理、输出目录文件夹(在应用程序同级目录)                    "
            "<br>点击 <b>处理图片</b> 批量修改图片格式、大小                         "
            "&nbsp; &nbsp; 生成的图片保存在output_img内                     "
            "<br>修改 <b>输出图片宽度</b> 可修改批量处理的图片宽度 <br>                    "
            "<br>点击 <b>清空目录</b> 清空 img 、output_img 文件夹下的内容");
        // clang-format on
        QCOMPARE(tipstext, expected);
        ToolUI window;
        // Paragraph separators and line feeds are both treated as line ends, so the comparison
        // does not depend on which of them the browser uses.
        const QStringList shown =
            window.textBrowser->toPlainText().split(QChar(0x2029)).join('\n').split('\n');
        // HTML folds a run of blanks into one, while a non-breaking blank is kept and comes out as
        // a plain one. The five blanks in the second line are one folded run, then two
        // non-breaking blanks with an ordinary one after each. The empty fourth line comes from
        // two breaks in a row.
        QCOMPARE(shown,
                 QStringList({"点击 生成目录 生成图片处理、输出目录文件夹(在应用程序同级目录) ",
                              "点击 处理图片 批量修改图片格式、大小     生成的图片保存在output_img内 ",
                              "修改 输出图片宽度 可修改批量处理的图片宽度 ", "",
                              "点击 清空目录 清空 img 、output_img 文件夹下的内容"}));
        const QString html = window.textBrowser->toHtml();
        // Looks for the span that Qt's HTML export writes for bold text, because the plain text
        // above cannot show which words are bold.
        for (const char *bold : {"生成目录", "处理图片", "输出图片宽度", "清空目录"})
            QVERIFY2(html.contains(QStringLiteral("font-weight:600;\">") + bold + "</span>"), bold);
    }

    void spin_box_drives_the_width()
    {
        Settings::new_width = 123;  // proves that setting 780 at construction ran no handler
        ToolUI window;
        QCOMPARE(Settings::new_width, 123);
        window.sipt->setValue(500);
        QCOMPARE(Settings::new_width, 500);
        window.sipt->setValue(100);
        QCOMPARE(Settings::new_width, 100);
    }

    void typing_keeps_the_last_accepted_value()
    {
        ToolUI window;
        window.show();
        Settings::new_width = 780;
        QLineEdit *edit = window.sipt->findChild<QLineEdit *>();
        // With the whole text selected, the first key replaces 780 instead of being added to it.
        edit->selectAll();
        QTest::keyClicks(window.sipt, "1");
        QCOMPARE(Settings::new_width, 780);  // 1 is below the minimum
        QTest::keyClicks(window.sipt, "5");
        QCOMPARE(Settings::new_width, 780);
        QTest::keyClicks(window.sipt, "0");
        // The width passes through 1, 15 and 150, and only the last lies within 100 to 1000. The
        // next key would make 1500, so it is refused and 150 stands.
        QCOMPARE(Settings::new_width, 150);  // every accepted change counts
        QTest::keyClicks(window.sipt, "0");
        QCOMPARE(Settings::new_width, 150);  // 1500 is above the maximum
        QCOMPARE(window.sipt->value(), 150);
    }

    // clang-format off
    void clear_asks_first_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("yes") << int(Qt::Key_Y) << true;
        QTest::newRow("no") << int(Qt::Key_N) << false;
        QTest::newRow("escape") << int(Qt::Key_Escape) << false;
        // Return activates the default button, which is No, so both folders stay as they were.
        QTest::newRow("enter takes the default") << int(Qt::Key_Return) << false;
    }
    // clang-format on

    void clear_asks_first()
    {
        QFETCH(int, key);
        QFETCH(bool, cleared);
        WorkFolder work;
        write_bytes(work.input("a.png"), "a");
        write_bytes(work.output("b.jpg"), "b");
        ToolUI window;
        window.show();
        LogCapture log;
        // Has to come before the click, which blocks until the question is answered.
        answer_next_question(key);
        QTest::mouseClick(window.dbtn, Qt::LeftButton);
        // Both folders start with one file, so being empty afterwards has to agree with the answer
        // given.
        QCOMPARE(names_in(work.input()).isEmpty(), cleared);
        QCOMPARE(names_in(work.output()).isEmpty(), cleared);
        QCOMPARE(log.lines(),
                 cleared ? QStringList({"已清空图片输入目录", "已清空图片输出目录"}) : QStringList());
    }

    void question_box_buttons_read_chinese()
    {
        WorkFolder work;
        ToolUI window;
        window.show();
        QString yes, no;
        QKeySequence yes_key, no_key;
        QMessageBox::ButtonRole yes_role = QMessageBox::InvalidRole, no_role = QMessageBox::InvalidRole;
        bool no_is_default = false;
        // The box is gone once the click returns, so its texts, shortcuts and roles are copied
        // into locals here and compared afterwards.
        inspect_next_question([&](QMessageBox *box) {
            yes = box->button(QMessageBox::Yes)->text();
            no = box->button(QMessageBox::No)->text();
            yes_key = box->button(QMessageBox::Yes)->shortcut();
            no_key = box->button(QMessageBox::No)->shortcut();
            yes_role = box->buttonRole(box->button(QMessageBox::Yes));
            no_role = box->buttonRole(box->button(QMessageBox::No));
            no_is_default = box->defaultButton() == box->button(QMessageBox::No);
        });
        QTest::mouseClick(window.dbtn, Qt::LeftButton);
        QCOMPARE(yes, QString("是(&Y)"));
        QCOMPARE(no, QString("否(&N)"));
        // The shortcut comes from the & in the button text, so a translation without it would lose
        // Alt+Y.
        QCOMPARE(yes_key, QKeySequence(Qt::ALT | Qt::Key_Y));
        QCOMPARE(no_key, QKeySequence(Qt::ALT | Qt::Key_N));
        QCOMPARE(yes_role, QMessageBox::YesRole);
        QCOMPARE(no_role, QMessageBox::NoRole);
        QVERIFY(no_is_default);
    }

    // clang-format off
    void fitted_top_left_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        const QRect laptop_at_150(0, 0, 911, 485);  // 1366 x 768 less a task bar, in units
        QTest::newRow("fits: stays") << QRect(300, 300, 510, 280) << QRect(0, 0, 1024, 728) << QPoint(300, 300);
        // The lower edge may reach 485 at most, so the top becomes 485 - 280 = 205. The left edge
        // already fits and stays at 300.
        QTest::newRow("too low: moved up just enough")
            << QRect(300, 300, 510, 280) << laptop_at_150 << QPoint(300, 205);
        // Both directions are corrected: 911 - 620 = 291 and 485 - 300 = 185.
        QTest::newRow("too far right and low")
            << QRect(300, 300, 620, 300) << laptop_at_150 << QPoint(291, 185);
        // The area runs from -800 to 0, so the left edge becomes 0 - 510 = -510. A screen's origin
        // need not be 0, and the result may be negative.
        QTest::newRow("second screen's origin") << QRect(300, 300, 510, 280) << QRect(-800, 0, 800, 600)
                                                << QPoint(-510, 300);
        // Moving back by the excess would give 911 - 1000 = -89. The area's own left and top edges
        // take precedence, which keeps the title bar within reach.
        QTest::newRow("larger than the area: top left shown")
            << QRect(300, 300, 1000, 600) << laptop_at_150 << QPoint(0, 0);
    }
    // clang-format on

    void fitted_top_left()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        // The leading :: is needed because this test slot has the same name and would hide the
        // free function.
        QCOMPARE(::fitted_top_left(frame, available), expected);
    }

    void input_queued_during_a_run_has_no_effect_after_it_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("click") << "click on 处理图片";
        QTest::newRow("key") << "key up in the width box";
        QTest::newRow("wheel") << "wheel on the width box";
    }

    void input_queued_during_a_run_has_no_effect_after_it()
    {
        QFETCH(QString, kind);
        WorkFolder work;
        work.create_both();
        ToolUI window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        LogCapture log;
        Settings::new_width = 780;
        QSignalSpy clicks(window.pbtn, &QPushButton::clicked);

        // Queued before the click runs the batch: still waiting when it ends.
        queue_input(window, kind);
        // click() runs the whole batch before it returns, so the queued input is still undelivered
        // when the run ends. processEvents would deliver it now if it had not been dropped.
        window.pbtn->click();
        QCoreApplication::processEvents();
        // The one click counted is the direct call above; a second would mean that the queued
        // press had started another batch.
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(window.sipt->value(), 780);
        QCOMPARE(Settings::new_width, 780);
        QCOMPARE(log.lines().count(ImgsPress::completion_banner()), 1);

        // The same input made after the run acts as usual.
        queue_input(window, kind);
        QCoreApplication::processEvents();
        // One formula serves all three kinds. A mouse click makes 2 + 780 - 780 = 2, and a key or
        // wheel step makes 1 + 781 - 780 = 2.
        QCOMPARE(clicks.count() + window.sipt->value() - 780, 2);
    }

    void close_request_during_a_run_still_closes()
    {
        ToolUI window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The close event goes to the native window handle, as a request from the window system
        // would. Mouse, key and wheel input is dropped, but a request to close must not be lost
        // with it.
        run_dropping_input_queued_meanwhile(
            window, [&] { QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent); });
        QVERIFY(!window.isVisible());
    }

    void only_critical_qt_messages_pass()
    {
        recorded_messages.clear();
        // The recorder goes in before keep_qt_chatter_quiet, so that whatever the quiet handler
        // lets through ends up in the list.
        recorded_before = qInstallMessageHandler(record_message);
        keep_qt_chatter_quiet();
        qDebug("a debug line");
        qInfo("an info line");
        qWarning("a warning");
        qErrnoWarning("a warning with the system's error");
        qCritical("a critical line");
        // The former handler is restored before the comparison, so that later tests no longer
        // write to the recorder.
        qInstallMessageHandler(recorded_before);
        QCOMPARE(recorded_messages, QStringList({"a critical line"}));
    }

    void buttons_run_their_actions()
    {
        WorkFolder work;
        ToolUI window;
        window.show();
        LogCapture log;
        // The folders are not created beforehand here, so this button has to make them before the
        // next one runs the batch. The input folder is then empty, which leaves only the folder
        // line and the banner in the log.
        QTest::mouseClick(window.cbtn1, Qt::LeftButton);
        QTest::mouseClick(window.pbtn, Qt::LeftButton);
        QCOMPARE(log.lines(),
                 QStringList({"已创建图片输入目录（imgs）", "已创建图片输出目录（output_imgs）",
                              "处理目录: " + work.input(), ImgsPress::completion_banner()}));
    }
};

// Widgets need a full QApplication, which QTEST_MAIN creates; initTestCase then uses it through
// qApp.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
