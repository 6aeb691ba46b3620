/*
 * Builds the panel's two context menus as lists of titled actions, one for a ranked search result
 * and one for a recent file, with empty-titled dividers between the groups. Each action holds a
 * copy of its row or entry and a weak reference to the model. When run, an action calls the
 * matching model operation only if the model still exists, and otherwise does nothing. "Preview"
 * selects first and then calls the optional `preview` callback.
 */
#include "UlmaroAppKit/Panel/PanelMenu.h"

#include "UlmaroAppKit/Panel/OverlayViewModel.h"

namespace ulmaro::PanelMenu {

std::vector<PanelMenuItem> forResult(std::shared_ptr<OverlayViewModel> model, RankedRow row,
                                     std::function<void()> preview) {
    // Items hold the model weakly: a menu may outlive the panel's content.
    std::weak_ptr<OverlayViewModel> weak = model;
    // `on` turns an operation on (model, row) into a no-argument action. The row is copied into
    // every action, so the menu keeps acting on the row it was opened for even if the result list
    // changes meanwhile.
    auto on = [weak, row](auto operation) {
        return [weak, row, operation] {
            // Once the model is gone, choosing the item does nothing.
            if (auto m = weak.lock()) operation(*m, row);
        };
    };
    return {
        {"Open", on([](OverlayViewModel& m, const RankedRow& r) { m.open(r); })},
        {"Reveal in File Manager",
         on([](OverlayViewModel& m, const RankedRow& r) { m.reveal(r); })},
        {"Preview", on([preview](OverlayViewModel& m, const RankedRow& r) {
             // The callback is given no row, so the row is made the selection first; with an empty
             // callback the item only selects.
             m.select(r);
             // An empty std::function is skipped, since calling one would throw
             // std::bad_function_call.
             if (preview) preview();
         })},
        {"Other Copies", on([](OverlayViewModel& m, const RankedRow& r) { m.findCopies(r); })},
        PanelMenuItem::divider(),
        {"Copy Path", on([](OverlayViewModel& m, const RankedRow& r) { m.copyPath(r); })},
        {"Copy Name", on([](OverlayViewModel& m, const RankedRow& r) { m.copyName(r); })},
        PanelMenuItem::divider(),
        {"Move to Trash", on([](OverlayViewModel& m, const RankedRow& r) { m.trash(r); })},
    };
}

std::vector<PanelMenuItem> forRecentFile(std::shared_ptr<OverlayViewModel> model,
                                         RecentFileEntry entry, std::function<void()> preview) {
    std::weak_ptr<OverlayViewModel> weak = model;
    // Same wrapping as in `forResult`, with the recent-file entry copied in place of a ranked row.
    auto on = [weak, entry](auto operation) {
        return [weak, entry, operation] {
            if (auto m = weak.lock()) operation(*m, entry);
        };
    };
    return {
        {"Open", on([](OverlayViewModel& m, const RecentFileEntry& e) { m.selectRecentFile(e); })},
        {"Reveal in File Manager",
         on([](OverlayViewModel& m, const RecentFileEntry& e) { m.reveal(e); })},
        {"Preview", on([preview](OverlayViewModel& m, const RecentFileEntry& e) {
             // The callback takes no entry, so the entry is made the selection before the preview
             // is toggled.
             m.select(e);
             if (preview) preview();
         })},
        {"Open Terminal Here",
         on([](OverlayViewModel& m, const RecentFileEntry& e) { m.openTerminal(e); })},
        PanelMenuItem::divider(),
        {"Copy Path", on([](OverlayViewModel& m, const RecentFileEntry& e) { m.copyPath(e); })},
        {"Copy Name", on([](OverlayViewModel& m, const RecentFileEntry& e) { m.copyName(e); })},
    };
}

} // namespace ulmaro::PanelMenu
