#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"

#include "UlmaroAppKit/Panel/OverlayLayout.h"
#include "UlmaroAppKit/Panel/PanelKeyRules.h"
#include "UlmaroAppKit/Panel/PanelPlacement.h"
#include "UlmaroAppKit/UI/Kit/AppMenuShortcut.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Panel/PreviewWindow.h"
#include "UlmaroAppKit/UI/Panel/SearchFieldFocus.h"
#include "UlmaroAppKit/UI/Qt/QtKeyPress.h"
#include "UlmaroAppKit/UI/X11/X11Desktop.h"
#include "UlmaroAppKit/UI/X11/X11WindowEvents.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ulmaro {
namespace {

PanelRect toPanelRect(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

QPainterPath panelShape(const QRectF& bounds) {
    QPainterPath shape;
    shape.addRoundedRect(bounds, OverlayLayout::cornerRadius, OverlayLayout::cornerRadius);
    return shape;
}

// Three box blurs of the alpha channel come close to a Gaussian of the given radius.
void blurAlpha(QImage& image, int radius) {
    const int box = std::max(1, radius / 3);
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(std::size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h;
        const int lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> QRgb& {
                return reinterpret_cast<QRgb*>(
                    image.scanLine(horizontal ? l : i))[horizontal ? i : l];
            };
            for (int i = 0; i < length; ++i)
                line[std::size_t(i)] = qAlpha(at(i));
            int sum = 0;
            for (int i = -box; i <= box; ++i)
                sum += line[std::size_t(std::clamp(i, 0, length - 1))];
            for (int i = 0; i < length; ++i) {
                at(i) = qPremultiply(qRgba(0, 0, 0, sum / (2 * box + 1)));
                sum += line[std::size_t(std::min(i + box + 1, length - 1))] -
                       line[std::size_t(std::max(i - box, 0))];
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

} // namespace

OverlayPanel::OverlayPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Ulmaro"));
    if (auto desktop = X11Desktop::current(); desktop && desktop->hasCompositingManager())
        shadowMargin_ = Theme::shadowRadius;
    // Without a compositing manager nothing blends a window's alpha with what lies below:
    // the window is opaque and its corners are cut by a shape (see resizeEvent).
    if (!isShaped()) setAttribute(Qt::WA_TranslucentBackground);
    resize(int(OverlayLayout::panelWidth) + 2 * shadowMargin_,
           int(OverlayLayout::panelHeight) + 2 * shadowMargin_);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(shadowMargin_, shadowMargin_, shadowMargin_, shadowMargin_);
    installEventFilter(this);
    fieldFocus_ = new SearchFieldFocus(*this);

    preview_ = new PreviewWindow(this);
    preview_->companion = this;
    preview_->pathProvider = [this] {
        return previewURLProvider ? previewURLProvider() : std::nullopt;
    };
    preview_->onCloseKey = [this] { givePreviewBackKeyboard(); };
    preview_->onMoveKey = [this](int step) {
        if (onQuickLookMove) onQuickLookMove(step);
    };
    preview_->onFocusLeft = [this] {
        if (onResignKey_) onResignKey_();
    };

    // The main menu's panel items, as window shortcuts of the panel.
    const std::pair<AppMenuAction, void (OverlayPanel::*)()> panelActions[] = {
        {AppMenuAction::copyPathSelected, &OverlayPanel::copyPathSelected},
        {AppMenuAction::quickLookSelected, &OverlayPanel::quickLookSelected},
        {AppMenuAction::findCopiesSelected, &OverlayPanel::findCopiesSelected},
        {AppMenuAction::openTerminalAtSelected, &OverlayPanel::openTerminalAtSelected},
        {AppMenuAction::openSettingsFromPanel, &OverlayPanel::openSettingsFromPanel},
        {AppMenuAction::toggleCheatSheet, &OverlayPanel::toggleCheatSheet},
    };
    for (const AppMenuItem& item : AppMainMenu::editMenu().items)
        for (const auto& [menuAction, method] : panelActions) {
            if (item.action != menuAction) continue;
            auto* action = new QAction(this);
            action->setShortcut(appMenuShortcut(item));
            action->setShortcutContext(Qt::WindowShortcut);
            connect(action, &QAction::triggered, this, method);
            addAction(action);
            actions_.push_back(action);
        }
}

OverlayPanel::~OverlayPanel() = default;

void OverlayPanel::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    layout_->addWidget(content);
    QLineEdit* field = firstTextField(content);
    if (field) field->installEventFilter(this);
    fieldFocus_->setField(field);
    if (content->sizePolicy().verticalPolicy() == QSizePolicy::Fixed) {
        content->installEventFilter(this);
        followContentSize();
    }
}

void OverlayPanel::followContentSize() {
    // A window just mapped is still being framed and placed by the window manager, which
    // may take a resize then as a request to place it anew: its height waits until the
    // window is on screen. A hidden window takes it at once.
    if (QWidget::isVisible() && !(windowHandle() && windowHandle()->isExposed())) {
        if (!heightPending_) {
            heightPending_ = true;
            QTimer::singleShot(10, this, [this] {
                heightPending_ = false;
                if (content_) followContentSize();
            });
        }
        return;
    }
    PanelRect wanted = frame();
    // Qt's idea of the place can still be the frame-relative (0, 0) the window manager's
    // reparenting reported; a resize sent with it would move the panel to the corner.
    const auto at = userMoved_ || !placedAt_ ? shownTopLeft() : placedAt_;
    if (at) {
        wanted.x = at->x;
        wanted.y = at->y;
    }
    wanted.height = content_->height();
    // Narrowed to fit a small screen (or widened again), the panel keeps its centre.
    if (const double width = content_->width(); width != wanted.width) {
        wanted.x += (wanted.width - width) / 2;
        wanted.width = width;
        if (placedAt_ && !userMoved_) placedAt_->x = std::round(wanted.x);
    }
    // The layout keeps the window's minimum at the content's old size until it runs.
    layout_->activate();
    // Hidden, the content is not laid out: the height a centred place was worked out for
    // is not the one the show brings.
    if (centredUntilUsed_ && !userMoved_ && placedAt_ && wanted.height != placedHeight_) {
        if (const QScreen* screen = QGuiApplication::screenAt(
                QPoint(qRound(wanted.x + wanted.width / 2), qRound(wanted.y)))) {
            wanted.y = std::round(PanelPlacement::centred(toPanelRect(screen->availableGeometry()),
                                                          wanted.width, wanted.height)
                                      .y);
            placedAt_->y = wanted.y;
        }
        centredUntilUsed_ = false;
        if (wanted != frame()) {
            setFrame(wanted);
            return;
        }
    }
    if (wanted.height != frame().height || wanted.width != frame().width) {
        setFrame(wanted);
        return;
    }
    // The layout may have resized the window itself, from its top edge.
    const PanelRect raised = raisedIntoView(wanted);
    if (raised.y != wanted.y) {
        if (placedAt_ && !userMoved_) placedAt_ = raised.topLeft();
        moveTopLeft(raised.topLeft());
    }
}

QLineEdit* OverlayPanel::firstTextField(QWidget* view) {
    if (!view) return nullptr;
    if (auto* field = qobject_cast<QLineEdit*>(view); field && !field->isReadOnly()) return field;
    for (QObject* child : view->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            if (QLineEdit* found = firstTextField(widget)) return found;
    return nullptr;
}

// --- keys

bool OverlayPanel::isPanelShortcut(const QKeyEvent& key) const {
    const QKeySequence pressed(key.keyCombination());
    for (QAction* action : actions_)
        if (action->shortcut().matches(pressed) == QKeySequence::ExactMatch) return true;
    return false;
}

bool OverlayPanel::handleKey(QKeyEvent* key) {
    // The tray's menu, for desktops without a tray: F10 or the Menu key, as applications
    // open their menus.
    if ((key->key() == Qt::Key_F10 || key->key() == Qt::Key_Menu) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && onOpenMenu) {
        onOpenMenu();
        return true;
    }
    PanelKeyRules::Context context;
    context.browsingResults = isBrowsingResults && isBrowsingResults();
    context.hasPreviewPath =
        context.browsingResults && previewURLProvider && previewURLProvider().has_value();
    context.handlesFilterDigits = static_cast<bool>(onFilterDigit);
    context.handlesReveal = static_cast<bool>(onReveal);
    const auto decision = PanelKeyRules::classify(panelKeyPress(*key), context);
    using Kind = PanelKeyRules::Decision::Kind;
    switch (decision.kind) {
    case Kind::passOn:
        return false;
    case Kind::toggleQuickLook:
        quickLookSelected();
        return true;
    case Kind::filterDigit:
        onFilterDigit(decision.digit);
        return true;
    case Kind::reveal:
        onReveal();
        return true;
    }
    return false;
}

bool OverlayPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) {
        followContentSize();
    } else if (event->type() == QEvent::ShortcutOverride) {
        // The field claims Ctrl+C and the like for itself; the panel's actions win, so the
        // override is swallowed unaccepted and the shortcut goes to the action.
        if (isPanelShortcut(*static_cast<QKeyEvent*>(event))) {
            event->ignore();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        centredUntilUsed_ = false;
        if (handleKey(static_cast<QKeyEvent*>(event))) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- actions

void OverlayPanel::copyPathSelected() {
    if (PanelKeyRules::copy(fieldHasSelectedText, onCopyPath) ==
        PanelKeyRules::CopyOutcome::fieldCopy)
        if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget())) field->copy();
}

void OverlayPanel::quickLookSelected() {
    if (preview_->isVisible()) {
        preview_->close();
        return;
    }
    if (!previewURLProvider || !previewURLProvider()) return;
    if (!isActiveWindow()) makeKeyAndOrderFront();
    if (!placePreview()) return;
    preview_->show();
    // The window manager's frame is known once it has framed the preview: sized again then,
    // so the frame, title bar included, lies on the screen.
    QTimer::singleShot(100, preview_, [this] {
        if (preview_->isVisible()) placePreview();
    });
}

bool OverlayPanel::placePreview() {
    const PanelRect panel = frame();
    QScreen* screen = QGuiApplication::screenAt(
        QPoint(qRound(panel.x + panel.width / 2), qRound(panel.y + panel.height / 2)));
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const auto at =
        PanelPlacement::beside(panel, toPanelRect(screen->availableGeometry()),
                               PanelPlacement::previewWidth, PanelPlacement::previewHeight);
    if (!at) return false;
    // The window manager's frame goes around the preview, known once it has been framed, and
    // kept: a hidden window forgets it.
    if (preview_->windowHandle() && !preview_->windowHandle()->frameMargins().isNull())
        previewDecoration_ = preview_->windowHandle()->frameMargins();
    preview_->setGeometry(
        QRect(QPoint(qRound(at->x), qRound(at->y)), QSize(qRound(at->width), qRound(at->height)))
            .marginsRemoved(previewDecoration_));
    return true;
}

void OverlayPanel::findCopiesSelected() {
    if (onFindCopies) onFindCopies();
}
void OverlayPanel::openTerminalAtSelected() {
    if (onOpenTerminal) onOpenTerminal();
}
void OverlayPanel::openSettingsFromPanel() {
    if (onOpenSettings) onOpenSettings();
}
void OverlayPanel::toggleCheatSheet() {
    if (onToggleCheatSheet) onToggleCheatSheet();
}

void OverlayPanel::givePreviewBackKeyboard() {
    makeKeyAndOrderFront();
    preview_->close();
}

// --- window

// The frame is the panel as the user sees it: the shadow's margin lies outside.
PanelRect OverlayPanel::frame() const {
    const int m = shadowMargin_;
    return toPanelRect(geometry().adjusted(m, m, -m, -m));
}

std::optional<PanelPoint> OverlayPanel::shownTopLeft() const {
    if (!QWidget::isVisible() || !windowHandle() || !windowHandle()->isExposed())
        return std::nullopt;
    const int m = shadowMargin_;
    // Asked of the server: Qt's own idea lags behind what the window manager did. The server
    // counts device pixels, which a scale factor makes more than the logical ones.
    const double ratio = devicePixelRatioF();
    if (auto desktop = X11Desktop::current())
        if (const auto at = desktop->shownTopLeft(std::uint32_t(winId())))
            return PanelPoint{std::round(at->first / ratio) + m,
                              std::round(at->second / ratio) + m};
    return frame().topLeft();
}

// Grown past the screen's lower edge (the help, low on the screen), the panel rises until
// all of it is in view.
PanelRect OverlayPanel::raisedIntoView(const PanelRect& wanted) const {
    const QScreen* screen =
        QGuiApplication::screenAt(QPoint(qRound(wanted.x + wanted.width / 2), qRound(wanted.y)));
    return screen ? PanelPlacement::raisedIntoView(wanted, toPanelRect(screen->availableGeometry()))
                  : wanted;
}

std::optional<PanelPoint> OverlayPanel::movedTopLeft() const {
    if (!userMoved_) return std::nullopt;
    const auto shown = shownTopLeft();
    if (shown && placedAt_ && *shown == *placedAt_) return std::nullopt;
    return shown;
}

void OverlayPanel::setFrame(const PanelRect& wanted) {
    const PanelRect kept = PanelPlacement::keepingTopEdge(frame(), wanted);
    const PanelRect f = raisedIntoView(kept);
    // Raised onto the screen, the panel's new place is the one to keep.
    if (placedAt_ && !userMoved_ && f.y != kept.y) placedAt_ = f.topLeft();
    const int m = shadowMargin_;
    setGeometry(
        QRect(qRound(f.x) - m, qRound(f.y) - m, qRound(f.width) + 2 * m, qRound(f.height) + 2 * m));
}

void OverlayPanel::moveTopLeft(PanelPoint topLeft) {
    move(qRound(topLeft.x) - shadowMargin_, qRound(topLeft.y) - shadowMargin_);
}

void OverlayPanel::restorePositionOrCenter(std::optional<PanelPoint> savedTopLeft) {
    std::vector<PanelRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(toPanelRect(screen->availableGeometry()));
    // The screen the user is looking at: where the pointer is, else the primary one.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    std::optional<PanelRect> active;
    if (screen) active = toPanelRect(screen->availableGeometry());
    const PanelRect f = frame();
    if (auto p =
            PanelPlacement::restoredOrCentred(savedTopLeft, f.width, f.height, screens, active)) {
        // Whole pixels, as the window is placed, so the place shown compares equal.
        placedAt_ = PanelPoint{std::round(p->x), std::round(p->y)};
        userMoved_ = false;
        centredUntilUsed_ = std::none_of(screens.begin(), screens.end(), [&](const PanelRect& s) {
            return savedTopLeft && s.contains(*savedTopLeft);
        });
        placedHeight_ = f.height;
        putBackFrom_.reset();
        moveTopLeft(*placedAt_);
        checkPlaceSoon();
    }
}

void OverlayPanel::checkPlaceSoon() {
    if (placeCheckPending_ || !placedAt_ || userMoved_) return;
    placeCheckPending_ = true;
    QTimer::singleShot(0, this, [this] {
        placeCheckPending_ = false;
        keepPlace();
    });
}

// While openbox frames a window just mapped, Qt may still take the frame-relative (0, 0) for
// the window's place, and any resize it sends then (a layout's new minimum, the content's
// height) moves the panel to the screen's corner; Qt's own geometry then agrees and sends no
// move event. So every map, reparent, configure and expose the server tells the window of is
// checked against the place given, on the server.
void OverlayPanel::keepPlace() {
    if (!QWidget::isVisible() || !placedAt_ || userMoved_) return;
    const auto desktop = X11Desktop::current();
    if (!desktop) return;
    const auto shown = shownTopLeft();
    if (!shown || *shown == *placedAt_) return;
    // The window manager's own move binding drags the panel without a press reaching us.
    if (desktop->pointerButtonHeld()) {
        userMoved_ = true;
        return;
    }
    if (putBackFrom_ == shown) return;
    putBackFrom_ = shown;
    moveOnServer(*placedAt_);
}

void OverlayPanel::moveOnServer(PanelPoint topLeft) {
    const auto desktop = X11Desktop::current();
    if (!desktop) return moveTopLeft(topLeft);
    const double ratio = devicePixelRatioF();
    desktop->moveWindow(std::uint32_t(winId()), qRound((topLeft.x - shadowMargin_) * ratio),
                        qRound((topLeft.y - shadowMargin_) * ratio));
}

// A drag may leave part of the panel past the screen's edge, its header's count and buttons
// (the menu's only mouse road without a tray) with it: once it ends, the panel comes back
// onto the available area of the screen that shows most of it, and that is the place kept.
void OverlayPanel::keepDraggedPlaceOnScreen() {
    const auto shown = shownTopLeft();
    if (!shown) return;
    PanelRect f = frame();
    f.x = shown->x;
    f.y = shown->y;
    QScreen* screen = QGuiApplication::screenAt(QPoint(qRound(f.x + f.width / 2), qRound(f.y)));
    if (!screen) screen = QGuiApplication::screenAt(QPoint(qRound(f.x), qRound(f.y)));
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const PanelPoint kept =
        PanelPlacement::clampedInto(f, toPanelRect(screen->availableGeometry()));
    if (kept == *shown) return;
    moveOnServer(kept);
}

void OverlayPanel::centerOnActiveScreen() {
    restorePositionOrCenter(std::nullopt);
}

void OverlayPanel::makeKeyAndOrderFront() {
    QWidget::show();
    raise();
    activateWindow();
    // Qt asks for activation with the time of the last event it saw; a hot key grabbed on
    // the root window may be newer, and focus-stealing rules judge by that time.
    if (activationTimestamp_ != 0) {
        if (auto desktop = X11Desktop::current())
            desktop->requestActivation(std::uint32_t(winId()), X11Desktop::Source::application,
                                       activationTimestamp_);
        activationTimestamp_ = 0;
    }
}

void OverlayPanel::focusSearchField() {
    // A disabled field (the first run's steps hold it out of reach; there is no index to
    // search yet) takes the keys once it is enabled. Meanwhile a step's main button has them.
    if (!fieldFocus_->claim() || !fieldFocus_->isWaiting()) return;
    for (QPushButton* button : content_->findChildren<QPushButton*>())
        if (button->isDefault() && button->isVisible() && button->isEnabled())
            return button->setFocus(Qt::OtherFocusReason);
}

void OverlayPanel::orderOut() {
    if (preview_->isVisible()) preview_->close();
    centredUntilUsed_ = false;
    hide();
}

bool OverlayPanel::previewIsOnScreen() const {
    return preview_->isVisible();
}

bool OverlayPanel::isShaped() const {
    return shadowMargin_ == 0 && QGuiApplication::platformName() == QLatin1String("xcb");
}

bool OverlayPanel::event(QEvent* event) {
    // New rows change the content's height through layout requests posted after this paint's
    // request, one level of widgets at a time: settled first, the window takes its new size
    // before it paints, instead of painting once at the old size and again once resized.
    if (event->type() == QEvent::UpdateRequest)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (event->type() == QEvent::WinIdChange && isShaped() && internalWinId())
        if (auto desktop = X11Desktop::current())
            desktop->useDefaultColormap(std::uint32_t(internalWinId()));
    if (event->type() == QEvent::WindowDeactivate && QWidget::isVisible() &&
        !systemMove_.isUnderWay()) {
        // Focus that leaves for a window other than the preview leaves both.
        if (preview_->isVisible() && QApplication::activeWindow() != preview_) preview_->close();
        if (onResignKey_) onResignKey_();
    }
    return QWidget::event(event);
}

bool OverlayPanel::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // Looked at once Qt has handled the focus-in.
    if (x11FocusChange(eventType, message) == X11FocusChange::back)
        QTimer::singleShot(0, this, [this] { takeSwallowedActivation(); });
    if (systemMove_.handleNativeEvent(eventType, message)) return true;
    if (isX11PlacementEvent(eventType, message) && QWidget::isVisible()) checkPlaceSoon();
    return QWidget::nativeEvent(eventType, message, result);
}

// After the keyboard leaves a window, Qt keeps it as its focus window for a moment, in case
// it comes straight back. A panel hidden and shown again within that moment (Escape, then a
// summon) gets the keyboard from the window manager while Qt still holds the old focus: Qt
// sees no change and never activates the widgets, so the field takes no focus and the panel
// is not dismissed when the user moves on. The server has said the keyboard is the panel's.
void OverlayPanel::takeSwallowedActivation() {
    if (!QWidget::isVisible() || QApplication::activeWindow() == this) return;
    if (!windowHandle() || QGuiApplication::focusWindow() != windowHandle()) return;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(this);
    QT_WARNING_POP
}

// With a compositing manager the content draws the translucent panel and this window only
// its shadow; without one translucent pixels would show black, so the panel is opaque and
// its corners are cut by a mask.
void OverlayPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int m = shadowMargin_;
    if (m == 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(panelShape(QRectF(rect())), palette().color(QPalette::Window));
        return;
    }
    if (shadow_.size() != size()) {
        shadow_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        shadow_.fill(Qt::transparent);
        {
            QPainter shape(&shadow_);
            shape.setRenderHint(QPainter::Antialiasing);
            shape.fillPath(panelShape(QRectF(rect()).adjusted(m, m, -m, -m)),
                           Theme::black(Theme::shadowOpacity));
        }
        blurAlpha(shadow_, Theme::shadowRadius);
    }
    painter.drawImage(0, 0, shadow_);
}

void OverlayPanel::resizeEvent(QResizeEvent* event) {
    if (isShaped()) setMask(QRegion(panelShape(QRectF(rect())).toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

// Dragging the background moves the window: by the window manager where there is one.
void OverlayPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (!isActiveWindow()) activateWindow();
    userMoved_ = true;
    if (windowHandle() && windowHandle()->startSystemMove()) {
        systemMove_.start();
        return;
    }
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

// The window manager grabs the keyboard while it moves the panel, which takes the focus from
// it for the drag: that is no reason to dismiss. Once the drag is over, focus that has not
// come back is a real loss.
void OverlayPanel::systemMoveEnded() {
    keepDraggedPlaceOnScreen();
    if (QWidget::isVisible() && !isActiveWindow() && onResignKey_) onResignKey_();
}

void OverlayPanel::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_) move(event->globalPosition().toPoint() - *dragOffset_);
}

void OverlayPanel::mouseReleaseEvent(QMouseEvent*) {
    if (dragOffset_) {
        dragOffset_.reset();
        keepDraggedPlaceOnScreen();
    }
}

} // namespace ulmaro
