// The window as the program starts it, on a screen of some scale (the Wine
// runs set the DPI, see wine/at_dpi.sh): its size in device pixels is the
// scaled 510 x 280, and every control shows its whole text inside it.
#include "shell/high_dpi.h"
#include "shell/toolui.h"
#include "shell/window_placement.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTextBrowser>
#include <QtTest>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace {

double expected_scale()
{
    return qEnvironmentVariable("ZELKORA_EXPECTED_SCALE", QStringLiteral("1")).toDouble();
}

}  // namespace

// One window serves all the tests: initTestCase() builds it, the tests only measure it, and
// cleanupTestCase() destroys it while the application in main() still exists, as a widget needs.
class WindowScalingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ToolUI> window;

private slots:
    void initTestCase()
    {
        // Resources linked in from a static library do not register themselves, so this comes
        // before the window is built.
        Q_INIT_RESOURCE(zelkora);
        window = std::make_unique<ToolUI>();
        window->show();
        keep_on_screen(*window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanupTestCase() { window.reset(); }

    void window_is_510_by_280_units_at_the_screen_scale()
    {
        // QCOMPARE compares doubles fuzzily, so a fractional ratio needs no exact match. The size
        // below is in device-independent units and stays 510 x 280 at every scale.
        QCOMPARE(window->devicePixelRatioF(), expected_scale());
        QCOMPARE(window->size(), QSize(510, 280));
#if defined(Q_OS_WIN)
        RECT client;
        // The client rectangle starts at 0, 0, so right and bottom are its width and height in
        // device pixels. At scale 1.25 the width is 637.5, and the tolerance of 1 accepts 637 or
        // 638.
        QVERIFY(GetClientRect(reinterpret_cast<HWND>(window->winId()), &client));
        QVERIFY2(qAbs(client.right - 510 * expected_scale()) <= 1, qPrintable(QString::number(client.right)));
        QVERIFY2(qAbs(client.bottom - 280 * expected_scale()) <= 1,
                 qPrintable(QString::number(client.bottom)));
#endif
        const QRect available = window->screen()->availableGeometry();
        // Where the frame has room, the client area starts at 300, 300, and pos() is that point
        // less the frame's left and top margins: margins of 8 and 31 give 292, 269.
        if (available.contains(QRect(QPoint(300, 300), window->frameGeometry().size())))
            QCOMPARE(window->pos(), QPoint(300, 300) - (window->geometry().topLeft() - window->pos()));
        // Along each axis: inside the available area, or at its start when too long.
        const QRect frame = window->frameGeometry();
        if (frame.width() <= available.width())
            QVERIFY(frame.left() >= available.left() && frame.right() <= available.right());
        else
            QCOMPARE(frame.left(), available.left());
        if (frame.height() <= available.height())
            QVERIFY(frame.top() >= available.top() && frame.bottom() <= available.bottom());
        else
            QCOMPARE(frame.top(), available.top());
    }

    void controls_show_their_whole_text_inside_the_window_data()
    {
        QTest::addColumn<QString>("name");
        // Each name is both the row's label and the key looked up in the test's map. A name
        // without an entry there would yield a null control.
        for (const char *name : {"cbtn1", "dbtn", "sipttip", "sipt", "pbtn", "qau"})
            QTest::newRow(name) << name;
    }

    void controls_show_their_whole_text_inside_the_window()
    {
        QFETCH(QString, name);
        const QMap<QString, QWidget *> controls {{"cbtn1", window->cbtn1},     {"dbtn", window->dbtn},
                                                 {"sipttip", window->sipttip}, {"sipt", window->sipt},
                                                 {"pbtn", window->pbtn},       {"qau", window->qau}};
        QWidget *control = controls.value(name);
        const QRect placed = control->geometry();
        const QSize hint = control->sizeHint();
        QVERIFY2(hint.width() <= placed.width() && hint.height() <= placed.height(),
                 qPrintable(QStringLiteral("hint %1 x %2 in %3 x %4")
                                .arg(hint.width())
                                .arg(hint.height())
                                .arg(placed.width())
                                .arg(placed.height())));
        // The text stands vertically centred in the control; that part must
        // show: a label's glyphs, a button's or spin box's whole natural size.
        QSize needed = hint;
        // A label's hint includes line spacing around the glyphs, so only the tight height of its
        // text has to show.
        if (auto *label = qobject_cast<QLabel *>(control))
            needed.setHeight(label->fontMetrics().tightBoundingRect(label->text()).height());
        // With a control at y 250, 40 high, and 20 needed, the text spans y 260 to 279, just
        // inside a window 280 high. Horizontally it is measured from the control's left edge.
        const QRect shown(placed.x(), placed.y() + (placed.height() - needed.height()) / 2, needed.width(),
                          needed.height());
        QVERIFY2(window->rect().contains(shown),
                 qPrintable(QStringLiteral("text at %1, %2 to %3, %4")
                                .arg(shown.left())
                                .arg(shown.top())
                                .arg(shown.right())
                                .arg(shown.bottom())));
        QVERIFY(!control->visibleRegion().isEmpty());
    }

    void help_text_lies_inside_the_window()
    {
        QVERIFY(window->rect().contains(window->textBrowser->geometry()));
    }
};

// Written out in place of QTEST_MAIN to leave room for the call ahead of the application. The exit
// code is qExec()'s count of failures, 0 when all pass.
int main(int argc, char *argv[])
{
    use_high_dpi_scaling();  // as the program does, before the application exists
    QApplication app(argc, argv);
    WindowScalingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_scaling.moc"
