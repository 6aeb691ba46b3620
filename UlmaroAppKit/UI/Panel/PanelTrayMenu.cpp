/*
 * Offers the tray's menu from inside the panel. The header's button and the panel's menu hook both
 * pop up a single menu filled from the coordinator's tray items, and a chosen item goes back to
 * the coordinator. The panel's Show events are watched so that the button is re-shown or hidden as
 * the desktop gains or loses a tray.
 */
#include "UlmaroAppKit/UI/Panel/PanelTrayMenu.h"

#include "UlmaroAppKit/Shell/AppCoordinator.h"
#include "UlmaroAppKit/UI/Kit/MenuSpecFiller.h"
#include "UlmaroAppKit/UI/Panel/OverlayHeader.h"
#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"

#include <QEvent>
#include <QMenu>
#include <QToolButton>

namespace ulmaro {

PanelTrayMenu::PanelTrayMenu(OverlayPanel& panel, OverlayHeader& header,
                             std::weak_ptr<AppCoordinator> app)
    : QObject(&header), panelObject_(&panel), header_(header), app_(std::move(app)) {
    filler_ = std::make_unique<MenuSpecFiller>(
        this, [weak = app_](MenuAction action, const std::optional<std::string>& payload) {
            if (auto coordinator = weak.lock()) coordinator->performTrayItem(action, payload);
        });
    connect(header.menuButton(), &QToolButton::clicked, this, [this] { popup(); });
    // A QPointer, because the panel's hook may be called after this object is gone, and then it
    // does nothing.
    panel.onOpenMenu = [self = QPointer<PanelTrayMenu>(this)] {
        if (self) self->popup();
    };
    panel.installEventFilter(this);
    showButtonWhereNoTray();
}

// The panel's key holds this weakly: the panel may be half destroyed when this goes.
PanelTrayMenu::~PanelTrayMenu() = default;

QMenu* PanelTrayMenu::openMenu() const {
    return menu_;
}

void PanelTrayMenu::showButtonWhereNoTray() {
    auto app = app_.lock();
    header_.menuButton()->setVisible(app && !app->desktopShowsTray());
}

bool PanelTrayMenu::eventFilter(QObject* watched, QEvent* event) {
    // A tray may come or go while the panel is hidden.
    if (watched == panelObject_ && event->type() == QEvent::Show) showButtonWhereNoTray();
    return QObject::eventFilter(watched, event);
}

void PanelTrayMenu::popup() {
    auto app = app_.lock();
    // A request while the menu is open is ignored; `menu_` turns null again once the menu deletes
    // itself on close.
    if (!app || menu_) return;
    // The previous menu's entries are cleared before the new menu is filled.
    filler_->clear();
    auto* menu = new QMenu(&header_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    filler_->fill(*menu, app->trayMenu().items);
    menu_ = menu;
    // Under the header's right end, inside the panel.
    const QPoint corner = header_.mapToGlobal(QPoint(header_.width() - 8, header_.height()));
    // Shifted left by the menu's width, so its right edge sits 8 pixels inside the header's right
    // end and its top at the header's bottom.
    menu->popup(QPoint(corner.x() - menu->sizeHint().width(), corner.y()));
    Q_EMIT shown(menu);
}

} // namespace ulmaro
