#include "UlmaroAppKit/Panel/ResultAreaRules.h"

#include "UlmaroAppKit/Indexing/IndexHealth.h"

namespace ulmaro::ResultAreaRules {

EmptyState emptyState(const OverlayViewModel& model) {
    if (model.isFirstRun.get()) return EmptyState::nothing;
    if (!model.recentSearches().empty() || !model.recentFiles().empty()) return EmptyState::recents;
    return EmptyState::hint;
}

bool showsAttributeNotice(const OverlayViewModel& model) {
    return model.attributeDataIncomplete.get() && model.currentQueryNeedsAttributes();
}

std::vector<StatusLineContent> statusLines(const OverlayViewModel& model) {
    const auto& state = model.state.get();
    if (const auto* failure = state.failureIfAny())
        return {{failure->message, "exclamationmark.triangle", std::nullopt, 18}};
    // Found nothing in an index still being completed is not "no such file", nor
    // "nothing indexed".
    const auto& progress = model.indexInProgress.get();
    // With nothing to search, a query that found nothing and the idle panel say the same:
    // there is nothing yet, and where it comes from.
    const bool nothingIndexed =
        model.nothingIndexed() && ((state.isNoMatches() && !progress) ||
                                   (state.isIdle() && emptyState(model) == EmptyState::hint));
    if (nothingIndexed)
        return {{std::string(OverlayViewModel::nothingIndexedTitle), "externaldrive.badge.plus",
                 std::string(OverlayViewModel::nothingIndexedHelp), 18}};
    if (state.isNoMatches()) {
        std::vector<StatusLineContent> lines{
            progress ? StatusLineContent{indexInProgressTitle(*progress), "clock.arrow.circlehalf",
                                         std::string(answerSoFarDetail), 18}
                     : StatusLineContent{noMatchesTitle(!model.rescues().empty()),
                                         "questionmark.circle", std::nullopt, 18}};
        if (auto warning = model.coverageWarning())
            lines.push_back(
                {std::move(*warning), "exclamationmark.triangle", model.coverageExamples(), 8});
        return lines;
    }
    if (state.isIdle() && emptyState(model) == EmptyState::hint) {
        // A typed query whose first answer is still to come (a second under load on a large
        // index): the idle hint would ask for what is already typed.
        if (!model.queryText.get().empty())
            return {{std::string(searchingTitle), "magnifyingglass", std::nullopt, 18}};
        return {{model.emptyStateHint(), "sparkle.magnifyingglass", std::nullopt, 18}};
    }
    return {};
}

std::string noMatchesTitle(bool hasRescues) {
    return hasRescues ? "No file is named that" : "No matches";
}

std::string indexInProgressTitle(const OverlayViewModel::IndexInProgress& progress) {
    if (progress.kind == OverlayViewModel::IndexInProgress::Kind::checking)
        return "Still checking folders for changes";
    return "Finding your files \xE2\x80\x94 " + IndexHealth::count(progress.filesSoFar) + " so far";
}

std::string rescueTitle(OverlayViewModel::Rescue rescue, std::string_view query) {
    const auto first = query.find_first_not_of(" \t");
    const std::string_view q = first == std::string_view::npos
                                   ? std::string_view()
                                   : query.substr(first, query.find_last_not_of(" \t") - first + 1);
    const std::string quoted = "\xE2\x80\x9C" + std::string(q) + "\xE2\x80\x9D";
    return rescue == OverlayViewModel::Rescue::searchInsideFiles
               ? "Look inside documents for " + quoted
               : "Look for a folder called " + quoted;
}

std::string_view rescueSymbol(OverlayViewModel::Rescue rescue) {
    return rescue == OverlayViewModel::Rescue::searchInsideFiles ? "doc.text.magnifyingglass"
                                                                 : "folder.badge.questionmark";
}

} // namespace ulmaro::ResultAreaRules
