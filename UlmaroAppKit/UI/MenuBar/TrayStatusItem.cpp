/*
 * Shows a tray icon with one context menu and relays the menu's events to a listener that may be
 * set later. The constructor wires the menu's show and hide signals, a left-click popup and the
 * filler's action callback through listener_, which stays null until setListener. setMenu rebuilds
 * the menu from a spec, while retitleHealthLines only retexts existing lines and keeps an open
 * menu on screen. The icon is repainted from the stored glyph and phase when these change or when
 * the application palette changes.
 */
#include "UlmaroAppKit/UI/MenuBar/TrayStatusItem.h"

#include "UlmaroAppKit/UI/Kit/MenuBarIconPainter.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <algorithm>
#include <cstdio>

namespace ulmaro {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

void writeToStandardError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace

TrayStatusItem::TrayStatusItem(LineWriter log, QObject* parent)
    : QObject(parent), log_(log ? std::move(log) : LineWriter(writeToStandardError)),
      menu_(std::make_unique<QMenu>()),
      filler_(this, [this](MenuAction action, const std::optional<std::string>& payload) {
          // Menu actions chosen while no listener is set are dropped.
          if (listener_) listener_->perform(action, payload);
      }) {
    menu_->setToolTipsVisible(true);
    tray_.setContextMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (listener_) listener_->menuWillOpen();
    });
    connect(menu_.get(), &QMenu::aboutToHide, this, [this] {
        if (listener_) listener_->menuDidClose();
    });
    // A left click opens the same menu; there is no other click action.
    connect(&tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
            });
    // Watching the application object is how eventFilter sees ApplicationPaletteChange; the
    // destructor removes the filter.
    qApp->installEventFilter(this);
    redrawIcon();
}

TrayStatusItem::~TrayStatusItem() {
    qApp->removeEventFilter(this);
    // menu_ is declared after tray_, so it is destroyed first; detaching it here keeps tray_ from
    // pointing at a deleted menu.
    tray_.setContextMenu(nullptr);
}

bool TrayStatusItem::desktopShowsTray() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayStatusItem::show() {
    if (!desktopShowsTray())
        log_("Ulmaro: this desktop shows no tray icons; running ulmaro again opens the panel, "
             "where F10 or the menu button at its top right opens the tray's menu.");
    tray_.show();
}

void TrayStatusItem::setListener(Listener* listener) {
    listener_ = listener;
}

void TrayStatusItem::setIcon(MenuBarViewModel::IconState::Glyph glyph, int animationPhase,
                             const std::string& accessibilityDescription) {
    // The description is stored even when the icon itself is left as it is.
    description_ = qt(accessibilityDescription);
    // An icon travels to the tray over D-Bus: the same one is not sent again.
    if (glyph == glyph_ && animationPhase == phase_ && !tray_.icon().isNull()) return;
    glyph_ = glyph;
    phase_ = animationPhase;
    redrawIcon();
}

void TrayStatusItem::redrawIcon() {
    // The mark takes the current palette's text colour, so a palette change needs only this call
    // to recolour it.
    const QColor color = QApplication::palette().color(QPalette::WindowText);
    tray_.setIcon(MenuBarIconPainter::icon(glyph_, phase_, color));
}

void TrayStatusItem::setToolTip(const std::string& text) {
    const QString toolTip = qt(text);
    if (toolTip != tray_.toolTip()) tray_.setToolTip(toolTip);
}

void TrayStatusItem::setMenu(const MenuSpec& menu) {
    menu_->clear();
    filler_.clear();
    filler_.fill(*menu_, menu.items);
}

void TrayStatusItem::retitleHealthLines(const std::vector<std::string>& titles) {
    const auto& lines = filler_.healthActions();
    // Only as many lines as both lists hold are retitled, and null entries in healthActions are
    // skipped.
    for (std::size_t i = 0; i < titles.size() && i < lines.size(); ++i)
        if (lines[i]) MenuSpecFiller::setText(*lines[i], {.title = titles[i]}, *menu_);
    keepOpenMenuOnScreen();
}

void TrayStatusItem::keepOpenMenuOnScreen() {
    // An open menu grows to the right when a line gets longer, but it was placed for its old
    // width: at the screen's right edge it would now run off it. Lines are only retitled, so
    // only the width changes.
    if (!menu_->isVisible()) return;
    menu_->resize(menu_->sizeHint());
    // Example: available right edge 1919, menu left 1700 and width grown to 260 gives right 1959,
    // so it moves to left 1660; the max with available.left keeps its left edge on screen even if
    // it is wider than the screen.
    const QRect available = menu_->screen()->availableGeometry();
    QRect frame = menu_->geometry();
    if (frame.right() > available.right()) frame.moveRight(available.right());
    frame.moveLeft(std::max(frame.left(), available.left()));
    // The menu is moved only when the clamping changed its x.
    if (frame.x() != menu_->x()) menu_->move(frame.topLeft());
}

bool TrayStatusItem::eventFilter(QObject* watched, QEvent* event) {
    // The event is always passed on, so other handlers still see the palette change.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) redrawIcon();
    return QObject::eventFilter(watched, event);
}

} // namespace ulmaro
