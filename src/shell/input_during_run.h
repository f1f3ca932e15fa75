#pragma once

#include <functional>

class QWidget;

// Runs work on the GUI thread, then delivers the events that queued up
// meanwhile with the mouse, wheel and key events for window and its
// controls dropped, so that nothing clicked or typed during work acts
// after it. Other events, a close request among them, are delivered.
void run_dropping_input_queued_meanwhile(QWidget &window, const std::function<void()> &work);
