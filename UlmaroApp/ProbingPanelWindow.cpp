#include "UlmaroApp/ProbingPanelWindow.h"

#include "UlmaroApp/TestMode.h"
#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <string>

namespace ulmaro {

/// Watches the whole application, since keys go to the field and paints to each widget.
class ProbingPanelWindow::EventProbe final : public QObject {
public:
    explicit EventProbe(QWidget* panel) : panel_(panel) { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Without a focus widget (the first scan's progress) the window itself takes keys.
        const QWidget* focus = QApplication::focusWidget();
        if (event->type() == QEvent::KeyPress &&
            (focus ? watched == focus && focus->window() == panel_ : watched == panel_)) {
            TestMode::mark("key");
            // The X server's time of the press (CLOCK_MONOTONIC in milliseconds on Linux):
            // when the key went in, before the application was told of it.
            TestMode::mark("key time " +
                           std::to_string(static_cast<QKeyEvent*>(event)->timestamp()));
        }
        if (event->type() == QEvent::Paint && !paintPending_ && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == panel_) {
            // The widgets of one update paint in one pass that ends with the window's
            // flush; this runs after it, maybe after other events too, so the line also
            // says when the pass began, and the window's height it painted.
            paintPending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this, began = TestMode::monotonicMicroseconds(),
                 height = std::to_string(panel_->height())] {
                    paintPending_ = false;
                    TestMode::mark("painted " + began);
                    TestMode::mark("painted at " + height);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* panel_;
    bool paintPending_ = false;
};

ProbingPanelWindow::ProbingPanelWindow(std::shared_ptr<OverlayPanel> panel)
    : panel_(std::move(panel)) {
    if (TestMode::probeTimes()) events_ = std::make_unique<EventProbe>(panel_.get());
}

ProbingPanelWindow::~ProbingPanelWindow() = default;

bool ProbingPanelWindow::isVisible() const {
    return panel_->isVisible();
}

PanelRect ProbingPanelWindow::frame() const {
    return panel_->frame();
}

void ProbingPanelWindow::restorePositionOrCenter(std::optional<PanelPoint> savedTopLeft) {
    panel_->restorePositionOrCenter(savedTopLeft);
}

void ProbingPanelWindow::centerOnActiveScreen() {
    panel_->centerOnActiveScreen();
}

void ProbingPanelWindow::makeKeyAndOrderFront() {
    panel_->makeKeyAndOrderFront();
    TestMode::probe("panel shown");
}

void ProbingPanelWindow::focusSearchField() {
    panel_->focusSearchField();
}

void ProbingPanelWindow::orderOut() {
    panel_->orderOut();
    TestMode::probe("panel hidden");
}

void ProbingPanelWindow::setOnResignKey(std::function<void()> handler) {
    panel_->setOnResignKey(std::move(handler));
}

std::optional<PanelPoint> ProbingPanelWindow::movedTopLeft() const {
    return panel_->movedTopLeft();
}

bool ProbingPanelWindow::previewIsOnScreen() const {
    return panel_->previewIsOnScreen();
}

} // namespace ulmaro
