#pragma once

#include "UlmaroAppKit/MenuBar/MenuSpec.h"

#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QObject;
class QString;

namespace ulmaro {

/// Fills a `QMenu` from a tray-menu `MenuSpec`: the one way the tray's menu becomes a Qt
/// menu, wherever it is shown (the tray, the panel), so that they never differ. Key hints
/// are text beside the title, never live shortcuts; titles are plain. GUI thread only.
class MenuSpecFiller {
public:
    using Choose = std::function<void(MenuAction, const std::optional<std::string>& payload)>;

    /// A chosen item calls `choose` later, through `context`'s event loop, since the choice
    /// may rebuild the menu and delete the action while it is still delivering the click.
    MenuSpecFiller(QObject* context, Choose choose);

    /// Adds the items to `menu`.
    void fill(QMenu& menu, const std::vector<MenuItemSpec>& items);
    /// Forgets (and deletes later) the submenus made so far.
    void clear();
    /// The top-level health lines' actions of the menus filled since the last `clear`.
    const std::vector<QPointer<QAction>>& healthActions() const { return healthActions_; }

    /// The menu's title for an item: "&" kept literal, the hint after a tab.
    static QString actionText(const MenuItemSpec& item);
    /// The widest a title may be in `menu`: half its screen's available width, so that the
    /// icons, key hints and submenu arrows keep their room and the menu stays narrower than
    /// the screen at any scale.
    static int titleWidthLimit(const QMenu& menu);
    /// Gives `action` of `menu` the item's text, its title cut at the end where it passes
    /// `titleWidthLimit`; a cut title is whole in the tooltip, unless the item has its own.
    static void setText(QAction& action, const MenuItemSpec& item, const QMenu& menu);

private:
    void fill(QMenu& menu, const std::vector<MenuItemSpec>& items, bool topLevel);

    QObject* context_;
    Choose choose_;
    std::vector<QPointer<QMenu>> submenus_;
    std::vector<QPointer<QAction>> healthActions_;
};

} // namespace ulmaro
