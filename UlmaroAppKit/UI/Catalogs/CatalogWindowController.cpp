/*
 * Ties the catalog window's widgets to its state and actions. The constructor only wires members,
 * and the content is built by `build()` when the window is first shown. `build()` makes the
 * browser, view, toolbar, alert and two questions, routes their callbacks to `state_` or
 * `actions_`, and subscribes to the library, coordinator, selection and transfer observables, so
 * that any change redraws both view and toolbar. The questions and alert follow observable state:
 * setting `confirmingForget`, `pendingImport` or `message` shows or withdraws them.
 */
#include "UlmaroAppKit/UI/Catalogs/CatalogWindowController.h"

#include "UlmaroAppKit/Catalogs/CatalogLibrary.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogMessageAlert.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogQuestion.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogToolbar.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogView.h"
#include "UlmaroAppKit/UI/Kit/PlainText.h"
#include "UlmaroAppKit/UI/Kit/TabOrder.h"

#include <QVBoxLayout>

namespace ulmaro {

// Each initializer uses members before it (`deps_`, then `model_`, then `state_`), which relies on
// their declaration order; `window_`'s builder captures `this` but runs only on the first
// `show()`.
CatalogWindowController::CatalogWindowController(Dependencies dependencies)
    : deps_(std::move(dependencies)), model_(deps_.coordinator.library()),
      state_(model_, deps_.coordinator, deps_.mainQueue, &CatalogBrowserModel::status),
      actions_(state_, deps_.transfers, deps_.chooser),
      window_(deps_.settings,
              {QStringLiteral("Catalog"), "Catalog", QSize(minimumWidth, minimumHeight),
               QSize(initialWidth, initialHeight), true},
              [this] { return build(); }) {}

// Subscriptions are dropped first, so no callback can reach the questions or alert while they are
// released.
CatalogWindowController::~CatalogWindowController() {
    subscriptions_.clear();
    forgetQuestion_.reset();
    importQuestion_.reset();
    alert_.reset();
}

void CatalogWindowController::show(const std::optional<std::string>& catalogID,
                                   const std::optional<std::string>& revealPath) {
    // Prepared before `show()`, since a first show builds the content, whose first refresh reads
    // this state.
    state_.prepare(catalogID, revealPath);
    window_.show();
    // Once on screen, so a notice waiting since before the window was built has a window
    // to show over.
    state_.attach();
}

QWidget* CatalogWindowController::build() {
    browser_ = new CatalogBrowserView(model_, deps_.workspace, deps_.texts);
    browser_->onMessage = [this](const std::string& message) { state_.message.set(message); };
    view_ = new CatalogView(browser_);
    view_->onSelect() = [this](const std::optional<std::string>& id) { model_.select(id); };
    view_->onAddFolder() = [this] { actions_.addFolder(); };
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new CatalogToolbar(content);
    toolbar_->onAddFolder = [this] { actions_.addFolder(); };
    toolbar_->onRescan = [this] { actions_.rescan(); };
    toolbar_->onExport = [this] { actions_.exportSelected(); };
    toolbar_->onImport = [this] { actions_.importFile(); };
    // Forget does not act at once: it raises `confirmingForget`, whose subscriber asks the
    // question; only confirming calls `actions_.forget()`.
    toolbar_->onForget = [this] { state_.confirmingForget.set(true); };
    column->addWidget(toolbar_);
    column->addWidget(view_, 1);
    alert_ = std::make_unique<CatalogMessageAlert>(content);
    // Comes after the view is in the layout, as it reads `view_->window()` to parent the
    // questions.
    askQuestions();
    alert_->onDismissed = [this] { state_.message.set(std::nullopt); };

    // One redraw serves every observable; its argument is ignored, since both refreshes read the
    // current state afresh.
    auto redraw = [this](const auto&) {
        refresh();
        refreshToolbar();
    };
    CatalogCoordinator& pipeline = deps_.coordinator;
    subscriptions_.push_back(pipeline.library().observeEntries(redraw));
    subscriptions_.push_back(pipeline.observeActivity(redraw));
    subscriptions_.push_back(pipeline.observeLastErrors(redraw));
    subscriptions_.push_back(pipeline.observePendingNew(redraw));
    subscriptions_.push_back(model_.selectedID.subscribe(redraw));
    subscriptions_.push_back(deps_.transfers.observeTransferring(redraw));
    // A set message shows the alert; a cleared one does not hide it here.
    subscriptions_.push_back(state_.message.subscribe([this](const auto& message) {
        if (message) alert_->show(PlainText::fromBytes(*message));
    }));
    // Draw once now, as the subscriptions only report later changes.
    refresh();
    refreshToolbar();
    // The tab order is set after every widget is placed, so it follows the layout.
    orderTabsAsLaidOut(*content);
    return content;
}

void CatalogWindowController::askQuestions() {
    QWidget* window = view_->window();
    forgetQuestion_ = std::make_unique<CatalogQuestion>(
        window,
        QString::fromUtf8("Its catalog moves to the Trash. Nothing on the drive is touched."),
        QStringLiteral("Forget"), QStringLiteral("Cancel"));
    forgetQuestion_->onConfirm = [this] {
        state_.confirmingForget.set(false);
        actions_.forget();
    };
    forgetQuestion_->onCancel = [this] { state_.confirmingForget.set(false); };
    // True asks with the selected catalog's title, false withdraws; both buttons reset it to
    // false, so the next Forget asks again.
    subscriptions_.push_back(state_.confirmingForget.subscribe([this](bool asking) {
        if (asking)
            forgetQuestion_->ask(PlainText::fromBytes(actions_.forgetTitle()));
        else
            forgetQuestion_->withdraw();
    }));

    importQuestion_ = std::make_unique<CatalogQuestion>(
        window, QStringLiteral("Replacing moves the existing catalog to the Trash."),
        QStringLiteral("Replace"), QStringLiteral("Keep Existing"));
    // Unlike the forget question, these buttons do not set the observable; the question is
    // withdrawn when `pendingImport` becomes empty.
    importQuestion_->onConfirm = [this] { actions_.replace(); };
    importQuestion_->onCancel = [this] { actions_.cancelPendingImport(); };
    subscriptions_.push_back(state_.pendingImport.subscribe([this](const auto& pending) {
        if (pending)
            importQuestion_->ask(PlainText::fromBytes(actions_.importTitle()));
        else
            importQuestion_->withdraw();
    }));
}

void CatalogWindowController::refreshToolbar() {
    if (!toolbar_) return;
    // Fields in `State`'s order: rescan, export, import, forget, transferring.
    toolbar_->show({actions_.canRescan(), actions_.canExport(), actions_.canImport(),
                    actions_.canForget(), deps_.transfers.isTransferring()});
}

void CatalogWindowController::refresh() {
    if (!view_) return;
    view_->setRows(state_.sidebarRows(), model_.selectedID.get());
    const auto detail = state_.detail();
    switch (detail.kind) {
    case CatalogWindowState::Detail::Kind::empty:
        view_->showEmpty(detail.text);
        break;
    case CatalogWindowState::Detail::Kind::damaged:
        view_->showDamaged(detail.text, detail.hint);
        break;
    // The selected catalog's last error from the coordinator goes to the browser; with no
    // selection, or no entry for its ID, the browser gets none.
    case CatalogWindowState::Detail::Kind::browser: {
        const auto& errors = deps_.coordinator.lastErrors();
        const auto id = model_.selectedID.get();
        const auto error = id ? errors.find(*id) : errors.end();
        browser_->setLastError(error == errors.end() ? std::nullopt : std::optional(error->second));
        view_->showBrowser();
        break;
    }
    }
}

} // namespace ulmaro
