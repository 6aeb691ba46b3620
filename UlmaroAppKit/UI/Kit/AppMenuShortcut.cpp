/*
 * Turns main-menu items into Qt key sequences, and gives a window the menu's quit item as a
 * window-wide shortcut.
 */
#include "UlmaroAppKit/UI/Kit/AppMenuShortcut.h"

#include <QAction>
#include <QCoreApplication>
#include <QWidget>

namespace ulmaro {

QKeySequence appMenuShortcut(const AppMenuItem& item) {
    if (item.isSeparator() || item.key.empty()) return {};
    QString text;
    if (item.modifiers.ctrl) text += QStringLiteral("Ctrl+");
    if (item.modifiers.alt) text += QStringLiteral("Alt+");
    if (item.modifiers.shift) text += QStringLiteral("Shift+");
    if (item.modifiers.super) text += QStringLiteral("Meta+");
    // Modifiers go in a fixed order in portable form, so ctrl and shift with key "q" give
    // "Ctrl+Shift+Q".
    text += QString::fromStdString(item.key).toUpper();
    return QKeySequence(text, QKeySequence::PortableText);
}

void addQuitShortcut(QWidget& window) {
    for (const auto& menu : AppMainMenu::make("Ulmaro"))
        for (const auto& item : menu.items) {
            // Only terminate items become actions, each parented on the window.
            if (item.action != AppMenuAction::terminate) continue;
            auto* quit = new QAction(QString::fromStdString(item.title), &window);
            quit->setShortcut(appMenuShortcut(item));
            quit->setShortcutContext(Qt::WindowShortcut);
            QObject::connect(quit, &QAction::triggered, [] { QCoreApplication::quit(); });
            window.addAction(quit);
        }
}

} // namespace ulmaro
