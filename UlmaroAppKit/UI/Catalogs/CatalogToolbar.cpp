/*
 * Builds the catalog window's fixed toolbar: five key-bound actions and an indeterminate progress
 * bar. Each action calls a `std::function` member through a pointer it took at construction, so a
 * handler assigned later is the one that runs. `show()` is the one place that enables actions or
 * shows the bar.
 */
#include "UlmaroAppKit/UI/Catalogs/CatalogToolbar.h"

#include "UlmaroAppKit/UI/Kit/Symbols.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QProgressBar>

namespace ulmaro {

CatalogToolbar::CatalogToolbar(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
    const QColor ink = Theme::text(Theme::Level::primary, palette());
    // Each button takes Tab, and has a key of the window, named in its tooltip.
    auto action = [&](const char* symbol, const QString& text, QKeySequence key,
                      std::function<void()>* slot) {
        QAction* made = addAction(Symbols::icon(symbol, ink), text);
        made->setShortcut(key);
        made->setShortcutContext(Qt::WindowShortcut);
        made->setToolTip(text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                         QStringLiteral(")"));
        widgetForAction(made)->setFocusPolicy(Qt::TabFocus);
        connect(made, &QAction::triggered, this, [slot] {
            // An unset handler is skipped, so a key pressed before the toolbar is wired does
            // nothing.
            if (*slot) (*slot)();
        });
        return made;
    };
    add_ = action("plus", QString::fromUtf8("Add Folder\u2026"), QKeySequence(Qt::CTRL | Qt::Key_N),
                  &onAddFolder);
    rescan_ = action("arrow.clockwise", QStringLiteral("Rescan"),
                     QKeySequence(Qt::CTRL | Qt::Key_R), &onRescan);
    // The bar sits in a fixed-width holder with 8-pixel side margins, so it keeps its 48 by 8 size
    // between Rescan and Export; `busy_` is the toolbar's action for the holder.
    auto* holder = new QWidget(this);
    holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(8, 0, 8, 0);
    auto* busy = new QProgressBar(holder);
    busy->setRange(0, 0); // indeterminate
    busy->setTextVisible(false);
    busy->setFixedSize(48, 8);
    row->addWidget(busy);
    busy_ = addWidget(holder);
    export_ = action("square.and.arrow.up", QString::fromUtf8("Export\u2026"),
                     QKeySequence(Qt::CTRL | Qt::Key_E), &onExport);
    import_ = action("square.and.arrow.down", QString::fromUtf8("Import\u2026"),
                     QKeySequence(Qt::CTRL | Qt::Key_I), &onImport);
    forget_ = action("trash", QStringLiteral("Forget"), QKeySequence(Qt::Key_Delete), &onForget);
    // Apply a default `State` at once, so the actions start from it rather than from Qt's default;
    // Add Folder is not in `State` and stays enabled.
    show(State{});
}

void CatalogToolbar::show(const State& state) {
    rescan_->setEnabled(state.canRescan);
    busy_->setVisible(state.transferring);
    export_->setEnabled(state.canExport);
    import_->setEnabled(state.canImport);
    forget_->setEnabled(state.canForget);
}

// Reads the action's visible flag set by `show()`, not whether the window is on screen.
bool CatalogToolbar::isBusyShown() const {
    return busy_->isVisible();
}

} // namespace ulmaro
