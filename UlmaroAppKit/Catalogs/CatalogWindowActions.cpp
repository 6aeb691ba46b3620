/*
 * Backs the commands of the catalog window. The `can…` methods tell whether each command applies
 * to the selected entry, and the actions work through the coordinator, the transfer service and
 * the file chooser, with problems shown through `state_.message`. `alive_` is a shared pointer to
 * this object: callbacks of asynchronous exports and imports hold only a weak pointer to it, so
 * they do nothing once the object is gone. An import that conflicts with an existing catalog is
 * kept in `state_.pendingImport` until `replace`, `cancelPendingImport` or a newer conflict
 * settles it.
 */
#include "UlmaroAppKit/Catalogs/CatalogWindowActions.h"

#include "UlmaroKit/Catalogs/CatalogArchive.h"

#include <type_traits>

namespace ulmaro {
namespace {

// Combines several lambdas into one visitor for `std::visit`.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

} // namespace

// Only `alive_` owns the pointer to `this`. Once the object is destroyed, a `lock` on any weak
// copy fails.
CatalogWindowActions::CatalogWindowActions(CatalogWindowState& state,
                                           CatalogTransferring& transfers, FileChooser& chooser)
    : state_(state), transfers_(transfers), chooser_(chooser),
      alive_(std::make_shared<CatalogWindowActions*>(this)) {}

CatalogWindowActions::~CatalogWindowActions() = default;

// EFU catalogs and catalogs that are not online cannot be rescanned. A running job blocks only the
// catalog it is scanning, not the selected one if another is running.
bool CatalogWindowActions::canRescan() const {
    const CatalogEntry* entry = state_.model().selectedEntry();
    if (!entry || !entry->isOnline() || entry->info.kind == CatalogInfo::Kind::efu) return false;
    const auto& running = state_.coordinator().running();
    return !running || running->job.info.id != entry->info.id;
}

bool CatalogWindowActions::canExport() const {
    const CatalogEntry* entry = state_.model().selectedEntry();
    // Export needs a loaded store and no transfer running.
    return entry && entry->store && !transfers_.isTransferring();
}

bool CatalogWindowActions::canImport() const {
    return !transfers_.isTransferring();
}

bool CatalogWindowActions::canForget() const {
    // Only a selection is needed, so an id whose entry cannot be found can still be forgotten.
    return state_.model().selectedID.get().has_value();
}

void CatalogWindowActions::addFolder() {
    const auto chosen = chooser_.chooseFolders(std::string("Catalog"), true);
    if (!chosen) return;
    std::string problems;
    for (const std::string& path : *chosen) {
        // `Started` adds nothing. Each of the other outcomes adds one line, and all the lines are
        // shown together in one message.
        const std::string problem = std::visit(
            Overloaded{[](const CatalogCoordinator::Started&) { return std::string(); },
                       [](const CatalogCoordinator::AlreadyCovered& covered) {
                           return "Already covered by " + covered.name + ".";
                       },
                       [](const CatalogCoordinator::NotOnAVolume&) {
                           return std::string("That folder isn\u2019t on a drive Ulmaro can see.");
                       }},
            state_.coordinator().addFolder(path));
        if (problem.empty()) continue;
        if (!problems.empty()) problems += '\n';
        problems += problem;
    }
    if (!problems.empty()) state_.message.set(problems);
}

void CatalogWindowActions::rescan() {
    if (const auto& id = state_.model().selectedID.get()) state_.coordinator().rescan(*id);
}

std::string CatalogWindowActions::exportFileName(std::string_view catalogName) {
    std::string name(catalogName);
    // '/', control bytes and DEL become '-'. A name that is empty, "." or ".." becomes "Catalog".
    for (char& c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '-';
    if (name.empty() || name == "." || name == "..") name = "Catalog";
    // A file name holds 255 bytes: a long catalog name is cut, at a character's start.
    const std::string extension = "." + std::string(CatalogArchive::fileExtension);
    if (name.size() + extension.size() > 255) {
        std::size_t end = 255 - extension.size();
        // Moves back over continuation bytes (10xxxxxx), so the cut lands on the first byte of a
        // character. With an 8-byte extension the cut starts at 247; if byte 247 continues a
        // 3-byte character that starts at 246, the cut moves to 246 and the whole character is
        // dropped.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }
    return name + extension;
}

void CatalogWindowActions::exportSelected() {
    const CatalogEntry* entry = state_.model().selectedEntry();
    if (!entry) return;
    const std::string id = entry->info.id;
    const auto path = chooser_.chooseSaveLocation(exportFileName(entry->info.name),
                                                  std::string(CatalogArchive::fileExtension));
    if (!path) return;
    std::weak_ptr<CatalogWindowActions*> alive = alive_;
    transfers_.exportCatalog(id, *path, [alive](const std::optional<std::string>& failure) {
        // Only a failure is reported, and only while this object still exists.
        if (const auto self = alive.lock(); self && failure) (*self)->state_.message.set(*failure);
    });
}

void CatalogWindowActions::importFile() {
    const auto path = chooser_.chooseFile(
        "Import", {std::string(CatalogArchive::fileExtension), std::string("efu")});
    if (!path) return;
    std::weak_ptr<CatalogWindowActions*> alive = alive_;
    transfers_.importCatalog(*path, [alive](const CatalogCoordinator::ImportOutcome& outcome) {
        if (const auto self = alive.lock()) (*self)->handle(outcome);
    });
}

void CatalogWindowActions::handle(const CatalogCoordinator::ImportOutcome& outcome) {
    std::visit(Overloaded{[&](const CatalogCoordinator::Imported& imported) {
                              // A successful import selects the new catalog and shows its note, if
                              // it has one.
                              state_.model().select(imported.id);
                              if (!imported.note.empty()) state_.message.set(imported.note);
                          },
                          [&](const CatalogCoordinator::Conflict& conflict) {
                              // The question stays up with the newer title; the copy it
                              // asked about is settled as kept, so it is deleted.
                              const auto earlier = state_.pendingImport.get();
                              state_.pendingImport.set(conflict.pending);
                              if (earlier) (void)transfers_.resolve(*earlier, false);
                          },
                          [&](const CatalogCoordinator::Failed& failed) {
                              // A failure with an empty message shows nothing.
                              if (!failed.message.empty()) state_.message.set(failed.message);
                          }},
               outcome);
}

std::string CatalogWindowActions::importTitle() const {
    std::string name;
    // The name stays empty when there is no pending import or its catalog is no longer in the
    // library, which leaves the title with empty quotes.
    if (const auto& pending = state_.pendingImport.get())
        if (const CatalogEntry* entry = state_.coordinator().library().entry(pending->replacing))
            name = entry->info.name;
    return "A catalog of \u201c" + name + "\u201d already exists.";
}

void CatalogWindowActions::replace() {
    auto pending = state_.pendingImport.get();
    if (!pending) return;
    // The pending import is cleared before `resolve`, whose outcome goes back through `handle`. A
    // further conflict can then set a new pending import.
    state_.pendingImport.set(std::nullopt);
    handle(transfers_.resolve(*pending, true));
}

void CatalogWindowActions::cancelPendingImport() {
    auto pending = state_.pendingImport.get();
    if (!pending) return;
    state_.pendingImport.set(std::nullopt);
    (void)transfers_.resolve(*pending, false);
}

std::string CatalogWindowActions::forgetTitle() const {
    const CatalogEntry* entry = state_.model().selectedEntry();
    if (!entry) return "Forget this catalog?";
    // A damaged catalog whose name is only its id has no real name worth showing.
    if (entry->health.isDamaged() && entry->info.name == entry->info.id)
        return "Forget this damaged catalog?";
    return "Forget \u201c" + entry->info.name + "\u201d?";
}

void CatalogWindowActions::forget() {
    const auto id = state_.model().selectedID.get();
    if (!id) return;
    // The flag is set before `forget` runs and cleared again only when the move to the Trash
    // fails.
    state_.reselectAfterForget.set(true);
    if (state_.coordinator().forget(*id)) return;
    state_.reselectAfterForget.set(false);
    state_.message.set(std::string("Couldn\u2019t move the catalog to the Trash."));
}

} // namespace ulmaro
