/*
 * Turns a tree of `MenuItemSpec` into actions and submenus on a given `QMenu`. `fill()` recurses
 * into submenus, keeping each submenu made and each top-level health-line action in `QPointer`
 * lists, so `clear()` can delete the submenus and callers can reach the health actions. The
 * pointers become null if Qt deletes their objects first. A triggered item queues its choice on
 * the context's event loop. Every filled menu shares one proxy style that scrolls tall menus.
 */
#include "UlmaroAppKit/UI/Kit/MenuSpecFiller.h"

#include "UlmaroAppKit/UI/Kit/Symbols.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>

namespace ulmaro {
namespace {

// Tint `none`, and any value not listed, fall to the primary text colour.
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

/// The application's style, but a menu taller than its screen scrolls rather than adding
/// columns, which at a large scale ran past the screen's right edge.
QStyle& scrollingMenuStyle() {
    class ScrollingMenus final : public QProxyStyle {
    public:
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* returned) const override {
            if (hint == SH_Menu_Scrollable) return 1;
            return QProxyStyle::styleHint(hint, option, widget, returned);
        }
    };
    // One style for the application, made on first use and owned by `qApp`; the `QPointer` makes a
    // later call build a new one if it is gone.
    static QPointer<QStyle> style;
    if (!style) {
        style = new ScrollingMenus;
        style->setParent(qApp);
    }
    return *style;
}

} // namespace

MenuSpecFiller::MenuSpecFiller(QObject* context, Choose choose)
    : context_(context), choose_(std::move(choose)) {}

QString MenuSpecFiller::actionText(const MenuItemSpec& item) {
    QString text = QString::fromStdString(item.title);
    // A doubled ampersand shows literally instead of marking a mnemonic; the tab puts the hint in
    // the shortcut column as text only.
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    if (!item.shortcutHint.empty())
        text += QLatin1Char('\t') + QString::fromStdString(item.shortcutHint);
    return text;
}

int MenuSpecFiller::titleWidthLimit(const QMenu& menu) {
    const QScreen* screen = menu.screen();
    if (screen == nullptr) screen = QApplication::primaryScreen();
    // Half the available width, so a 1920-wide screen allows 960; with no screen at all, 480.
    return screen ? screen->availableGeometry().width() / 2 : 480;
}

void MenuSpecFiller::setText(QAction& action, const MenuItemSpec& item, const QMenu& menu) {
    const QString whole = QString::fromStdString(item.title);
    const QString shown =
        menu.fontMetrics().elidedText(whole, Qt::ElideRight, titleWidthLimit(menu));
    MenuItemSpec fitted = item;
    // Only the title is cut; the hint is added after, so it stays whole.
    if (shown != whole) fitted.title = shown.toStdString();
    action.setText(actionText(fitted));
    // With no tooltip of its own, a cut title puts the whole title in the tooltip, and an uncut
    // one clears it.
    if (item.tooltip.empty()) action.setToolTip(shown != whole ? whole : QString());
}

void MenuSpecFiller::clear() {
    // Deletion waits for the event loop, so a submenu still handling an event is not destroyed
    // under it; entries Qt has already deleted are skipped.
    for (const auto& submenu : submenus_)
        if (submenu) submenu->deleteLater();
    submenus_.clear();
    healthActions_.clear();
}

void MenuSpecFiller::fill(QMenu& menu, const std::vector<MenuItemSpec>& items) {
    fill(menu, items, true);
}

void MenuSpecFiller::fill(QMenu& menu, const std::vector<MenuItemSpec>& items, bool topLevel) {
    menu.setStyle(&scrollingMenuStyle());
    for (const MenuItemSpec& item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (!item.submenu.empty()) {
            // Parented on its menu, so Qt deletes it with that menu.
            auto* submenu = new QMenu(&menu);
            submenu->setTitle(actionText(item));
            submenu->setToolTipsVisible(true);
            submenus_.emplace_back(submenu);
            fill(*submenu, item.submenu, false);
            action = menu.addMenu(submenu);
        } else {
            action = menu.addAction(QString());
            if (item.action != MenuAction::none) {
                // The lambda holds copies of the context, callback, kind and payload, not the
                // filler or the action.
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
        // Submenus get the cut title too, replacing the one set when the submenu was made.
        setText(*action, item, menu);
        action->setEnabled(item.enabled);
        if (item.checkable) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        if (!item.tooltip.empty()) action->setToolTip(QString::fromStdString(item.tooltip));
        if (!item.symbol.empty()) action->setIcon(Symbols::icon(item.symbol, tintColor(item.tint)));
        // Only top-level health lines are kept; ones inside submenus are not.
        if (topLevel && item.healthLine) healthActions_.emplace_back(action);
    }
}

} // namespace ulmaro
