#include "shell/input_during_run.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace {

bool is_user_input(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

class QueuedInputDrop : public QObject {
public:
    explicit QueuedInputDrop(QWidget &window) : window_(window) { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return is_user_input(event->type()) && belongs_to_window(watched);
    }

private:
    bool belongs_to_window(QObject *watched) const
    {
        if (auto *widget = qobject_cast<QWidget *>(watched))
            return widget->window() == &window_;
        return watched != nullptr && watched == window_.windowHandle();
    }

    QWidget &window_;
};

}  // namespace

void run_dropping_input_queued_meanwhile(QWidget &window, const std::function<void()> &work)
{
    QueuedInputDrop drop(window);
    qApp->installEventFilter(&drop);
    work();
    // Delivers what is queued, after a round trip to the window system, so
    // that input sent before the end of work has arrived too; then goes on
    // while a round still finds something (Windows hands input over to Qt's
    // own queue first, which the next round empties).
    QGuiApplication::sync();
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < 20 && dispatcher->processEvents(QEventLoop::AllEvents); ++round) { }
    qApp->removeEventFilter(&drop);
}
