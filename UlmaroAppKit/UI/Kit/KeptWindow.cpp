#include "UlmaroAppKit/UI/Kit/KeptWindow.h"

#include "UlmaroAppKit/UI/Kit/AppMenuShortcut.h"
#include "UlmaroAppKit/UI/X11/X11Desktop.h"

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ulmaro {
namespace {

/// Reports every change of its frame; closing only hides it (it is never deleted on close).
/// Return presses the focused button, as in a dialog: outside one a button lets the key
/// pass up to its window.
class FrameWindow final : public QWidget {
public:
    FrameWindow(Qt::WindowFlags flags, std::function<void(const WindowFrame&)> onFrame)
        : QWidget(nullptr, flags), onFrame_(std::move(onFrame)) {}

    bool tracking = false;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
            if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
                button && button->isEnabled() && button->isVisible()) {
                button->click();
                return;
            }
        QWidget::keyPressEvent(event);
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        report();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        report();
    }

private:
    void report() {
        if (!tracking) return;
        const QRect g = geometry();
        onFrame_({g.x(), g.y(), g.width(), g.height()});
    }

    std::function<void(const WindowFrame&)> onFrame_;
};

} // namespace

KeptWindow::KeptWindow(SettingsStore& settings, Options options, Builder buildContent)
    : frames_(settings), options_(std::move(options)), buildContent_(std::move(buildContent)) {}

KeptWindow::~KeptWindow() = default;

void KeptWindow::show() {
    if (!window_) build();
    bringToFront();
}

void KeptWindow::build() {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                            Qt::WindowMaximizeButtonHint;
    if (options_.minimisable) flags |= Qt::WindowMinimizeButtonHint;
    auto window = std::make_unique<FrameWindow>(
        flags, [this](const WindowFrame& frame) { frames_.save(options_.autosaveName, frame); });
    window->setWindowTitle(options_.title);
    addQuitShortcut(*window);
    // Ctrl+W closes every kept window, Escape only those that close as a dialog does.
    auto* close = new QAction(QStringLiteral("Close"), window.get());
    QList<QKeySequence> closeKeys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    if (options_.closesWithDialogKeys) closeKeys.prepend(QKeySequence(Qt::Key_Escape));
    close->setShortcuts(closeKeys);
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window.get(), &QWidget::close);
    window->addAction(close);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // Logical pixels, as the screen's area is given: with a scale factor the area may be
    // smaller than the window's usual size, and the frame's title bar must stay on it.
    const QSize room = area.isValid() ? area.size() - frameAllowance : QSize();
    const QSize minimum = options_.minimumSize;
    window->setMinimumSize(minimum);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    if (buildContent_)
        if (QWidget* content = buildContent_()) layout->addWidget(content);

    QSize size = options_.initialSize.expandedTo(minimum);
    if (auto saved = frames_.load(options_.autosaveName))
        size = QSize(saved->width, saved->height).expandedTo(minimum);
    // A frame saved on a larger screen, or a size meant for one, still fits this one.
    if (room.isValid()) size = size.boundedTo(room);
    window->resize(size);
    // The move places the frame's corner.
    if (area.isValid())
        window->move(
            area.x() + std::max(0, (area.width() - size.width() - frameAllowance.width()) / 2),
            area.y() + std::max(0, (area.height() - size.height() - frameAllowance.height()) / 2));
    window->tracking = true;
    window_ = std::move(window);
}

KeptWindow::Fit KeptWindow::fitHeight(QWidget& window, int wanted) {
    const QScreen* screen = window.screen();
    if (!screen || !window.isVisible()) return Fit::nothingToChange;
    const QRect area = screen->availableGeometry();
    const auto desktop = X11Desktop::current();
    if (!desktop) {
        const int height = std::min(wanted, area.height() - frameAllowance.height());
        if (height == window.height()) return Fit::nothingToChange;
        window.resize(window.width(), height);
        return Fit::asked;
    }
    const double ratio = window.devicePixelRatioF();
    const auto id = std::uint32_t(window.winId());
    const auto shown = desktop->shownTopLeft(id);
    if (!shown) return Fit::notYetShown;
    // The frame's parts in logical pixels, rounded up so that the whole frame fits; before
    // the window is framed, the allowance is taken as lying above it.
    int above = frameAllowance.height();
    int below = 0;
    if (const auto extents = desktop->frameExtents(id)) {
        above = int(std::ceil(extents->top / ratio));
        below = int(std::ceil(extents->bottom / ratio));
    }
    const int height = std::min(wanted, area.height() - above - below);
    const int top = int(std::floor(shown->second / ratio));
    const int placed =
        std::max(area.y() + above, std::min(top, area.y() + area.height() - below - height));
    if (height == window.height() && placed == top) return Fit::nothingToChange;
    desktop->placeWindow(id, shown->first, int(std::lround(placed * ratio)),
                         int(std::lround(window.width() * ratio)),
                         int(std::lround(height * ratio)));
    return Fit::asked;
}

void KeptWindow::bringToFront() {
    if (!window_) return;
    if (window_->isMinimized())
        window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
    // The user asked for the window (a menu item), so it comes forward over whatever holds
    // the focus; openbox refuses an application's own request whose time is older than the
    // focused window's last input, and lets a pager's through.
    if (const auto desktop = X11Desktop::current())
        desktop->requestActivation(std::uint32_t(window_->winId()), X11Desktop::Source::pager, 0);
}

} // namespace ulmaro
