#include "UlmaroAppKit/UI/Kit/MenuSpecFiller.h"

#include "UlmaroAppKit/UI/Kit/Symbols.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"

#include <QMenu>

namespace ulmaro {
namespace {

QColor tintColor(MenuTint tint) {
    switch (tint) {
    case MenuTint::orange:
        return Theme::orange();
    case MenuTint::secondary:
        return Theme::text(Theme::Level::secondary);
    case MenuTint::green:
        return Theme::green();
    case MenuTint::none:
        break;
    }
    return Theme::text(Theme::Level::primary);
}

} // namespace

MenuSpecFiller::MenuSpecFiller(QObject* context, Choose choose)
    : context_(context), choose_(std::move(choose)) {}

QString MenuSpecFiller::actionText(const MenuItemSpec& item) {
    QString text = QString::fromStdString(item.title);
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    if (!item.shortcutHint.empty())
        text += QLatin1Char('\t') + QString::fromStdString(item.shortcutHint);
    return text;
}

void MenuSpecFiller::clear() {
    for (const auto& submenu : submenus_)
        if (submenu) submenu->deleteLater();
    submenus_.clear();
    healthActions_.clear();
}

void MenuSpecFiller::fill(QMenu& menu, const std::vector<MenuItemSpec>& items) {
    fill(menu, items, true);
}

void MenuSpecFiller::fill(QMenu& menu, const std::vector<MenuItemSpec>& items, bool topLevel) {
    for (const MenuItemSpec& item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (!item.submenu.empty()) {
            auto* submenu = new QMenu(actionText(item), &menu);
            submenu->setToolTipsVisible(true);
            submenus_.emplace_back(submenu);
            fill(*submenu, item.submenu, false);
            action = menu.addMenu(submenu);
        } else {
            action = menu.addAction(actionText(item));
            if (item.action != MenuAction::none) {
                QObject::connect(action, &QAction::triggered, context_,
                                 [context = context_, choose = choose_, kind = item.action,
                                  payload = item.payload] {
                                     QMetaObject::invokeMethod(
                                         context,
                                         [choose, kind, payload] { choose(kind, payload); },
                                         Qt::QueuedConnection);
                                 });
            }
        }
        action->setEnabled(item.enabled);
        if (item.checkable) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        if (!item.tooltip.empty()) action->setToolTip(QString::fromStdString(item.tooltip));
        if (!item.symbol.empty()) action->setIcon(Symbols::icon(item.symbol, tintColor(item.tint)));
        if (topLevel && item.healthLine) healthActions_.emplace_back(action);
    }
}

} // namespace ulmaro
