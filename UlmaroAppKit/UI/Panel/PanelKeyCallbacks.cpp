/*
 * Fills the panel's key hooks with closures that reach the overlay view model through a weak
 * handle on the coordinator. A key pressed after the coordinator is gone then does nothing, or
 * answers false or none. The hooks keep no state of their own, and every call looks the model up
 * again.
 */
#include "UlmaroAppKit/UI/Panel/PanelKeyCallbacks.h"

#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/PanelKeyRules.h"
#include "UlmaroAppKit/Panel/QuickFilter.h"
#include "UlmaroAppKit/Shell/AppCoordinator.h"
#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"

#include <QLineEdit>
#include <QPointer>

namespace ulmaro::PanelKeyCallbacks {

void install(OverlayPanel& panel, const std::shared_ptr<AppCoordinator>& coordinator) {
    // Weak, so the panel's hooks never keep the coordinator alive.
    const std::weak_ptr<AppCoordinator> weak = coordinator;
    // Gives null once the coordinator is gone, and each hook checks for null before it touches the
    // model.
    auto model = [weak]() -> OverlayViewModel* {
        auto app = weak.lock();
        return app ? &app->overlayViewModel() : nullptr;
    };
    panel.previewURLProvider = [model]() -> std::optional<std::string> {
        auto* m = model();
        return m ? m->selectedPath() : std::nullopt;
    };
    panel.onQuickLookMove = [model](int step) {
        if (auto* m = model()) m->moveSelection(step);
    };
    panel.isBrowsingResults = [model] {
        auto* m = model();
        return m && m->isBrowsingResults.get();
    };
    panel.onFilterDigit = [model](char digit) {
        auto* m = model();
        if (!m) return;
        // The digit becomes a one-character view, and a digit that names no filter leaves
        // everything as it is.
        const auto filter = QuickFilter::forDigit(std::string_view(&digit, 1));
        if (!filter) return;
        // The same digit toggles its filter: pressing it while its filter is active clears the
        // filter, so a digit pressed twice sets and then drops it.
        if (m->activeFilter.get() == filter)
            m->activeFilter.set(std::nullopt);
        else
            m->activeFilter.set(filter);
    };
    panel.onFindCopies = [model] {
        if (auto* m = model()) m->findCopiesOfSelected();
    };
    panel.onCopyPath = [model] {
        auto* m = model();
        return m && m->copySelectedPath();
    };
    panel.onToggleCheatSheet = [model] {
        if (auto* m = model()) m->toggleCheatSheet();
    };
    panel.onOpenTerminal = [model] {
        if (auto* m = model()) m->openTerminalAtSelected();
    };
    // A QPointer, because the panel may be destroyed before the hook runs, and then the hook
    // answers false.
    panel.fieldHasSelectedText = [model, window = QPointer<OverlayPanel>(&panel)] {
        auto* m = model();
        if (!m || !window) return false;
        const QLineEdit* field = OverlayPanel::firstTextField(window);
        if (!field) return false;
        // Whether the field's selected text counts as a deliberate selection is left to the rules,
        // given the selection's length and whether an inline completion is showing.
        return PanelKeyRules::fieldSelectionIsDeliberate(int(field->selectedText().size()),
                                                         m->inlineCompletion.get().has_value());
    };
    panel.onReveal = [model] {
        if (auto* m = model()) m->revealSelected();
    };
}

} // namespace ulmaro::PanelKeyCallbacks
