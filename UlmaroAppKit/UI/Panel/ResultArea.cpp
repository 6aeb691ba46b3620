/*
 * Lays out the panel's result area in one vertical layout: up to three banners at the top, then
 * the result list, an optional notice under it, and at the end a state view for every state
 * without results. It subscribes to the view model's observables and, on each change, rebuilds
 * only the part that depends on that observable. The `replace` helper swaps each part into its
 * slot, deletes the old widget later and shows the new one at once if the area is visible. Which
 * view each state gets, and its texts, come from ResultAreaRules.
 */
#include "UlmaroAppKit/UI/Panel/ResultArea.h"

#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/PanelMenu.h"
#include "UlmaroAppKit/Panel/ResultAreaRules.h"
#include "UlmaroAppKit/UI/Kit/ElidedLabel.h"
#include "UlmaroAppKit/UI/Kit/StyledLabel.h"
#include "UlmaroAppKit/UI/Kit/Symbols.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Panel/CapsuleButton.h"
#include "UlmaroAppKit/UI/Panel/IndexingStatusView.h"
#include "UlmaroAppKit/UI/Panel/OverlayNotices.h"
#include "UlmaroAppKit/UI/Panel/PanelMenuPopup.h"
#include "UlmaroAppKit/UI/Panel/RecentRowViews.h"
#include "UlmaroAppKit/UI/Panel/ResultListView.h"
#include "UlmaroAppKit/UI/Panel/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace ulmaro {
namespace {

// A banner over the results, on the quaternary fill from edge to edge. `oneLine` cuts a
// long text in its middle, keeping its start and its end, to the panel's width.
class Banner final : public QWidget {
public:
    // A symbol, then the text, then an optional trailing note in the tertiary colour.
    Banner(std::string_view symbol, const std::string& text, const QString& trailing,
           QWidget* parent, bool oneLine = false)
        : QWidget(parent) {
        const QColor secondary = Theme::text(Theme::Level::secondary);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 7, 14, 7);
        row->setSpacing(8);
        auto* icon = new QLabel(this);
        icon->setPixmap(Symbols::pixmap(symbol, 11, secondary, devicePixelRatioF()));
        row->addWidget(icon);
        // A one-line banner elides its text in the middle and keeps the full text as a tooltip.
        // Any other banner takes the text's natural width, held to the left by a stretch.
        if (oneLine) {
            auto* label = new ElidedLabel(QString::fromStdString(text), Qt::ElideMiddle, this);
            label->setFont(Theme::font(12, Theme::Weight::medium));
            label->setColor(secondary);
            label->setToolTip(QString::fromStdString(text));
            row->addWidget(label, 1);
        } else {
            row->addWidget(styledLabel(QString::fromStdString(text),
                                       Theme::font(12, Theme::Weight::medium), secondary, this));
            row->addStretch(1);
        }
        if (!trailing.isEmpty())
            row->addWidget(
                styledLabel(trailing, Theme::font(11), Theme::text(Theme::Level::tertiary), this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The fill is painted by hand on every paint.
        QPainter(this).fillRect(rect(), Theme::text(Theme::Level::quaternary));
    }
};

StatusLine* statusLine(const ResultAreaRules::StatusLineContent& line, QWidget* parent) {
    return new StatusLine(line.text, line.symbol, line.detail, line.verticalPadding, parent);
}

// Indented 8 pixels on each side.
QWidget* sectionHeader(const char* text, QWidget* parent) {
    QLabel* label = styledLabel(QString::fromUtf8(text), Theme::font(10, Theme::Weight::semibold),
                                Theme::text(Theme::Level::tertiary), parent);
    label->setContentsMargins(8, 0, 8, 0);
    return label;
}

// Puts `with` in `slot`'s place at `at` (-1: the end), dropping what stood there.
void replace(QVBoxLayout* layout, int at, QWidget*& slot, QWidget* with) {
    // `removeWidget` alone would leave the old widget a child of the area, still drawn, so it is
    // also hidden and deleted later.
    if (slot) {
        layout->removeWidget(slot);
        slot->hide();
        slot->deleteLater(); // it may be the sender of what replaced it
    }
    slot = with;
    // A null `with` leaves the slot empty.
    if (!slot) return;
    layout->insertWidget(at, slot);
    // In a shown area the layout would show it from a queued call, after the panel's next
    // paint: shown now, its height reaches the window before that paint.
    if (layout->parentWidget()->isVisible()) slot->show();
}

} // namespace

ResultArea::ResultArea(std::shared_ptr<OverlayViewModel> model, std::shared_ptr<IconResolver> icons,
                       std::function<void()> onDismiss, std::function<void()> preview,
                       std::function<bool()> showsPaths, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), icons_(std::move(icons)),
      onDismiss_(std::move(onDismiss)), preview_(std::move(preview)),
      showsPaths_(std::move(showsPaths)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    list_ = new ResultListView(model_, icons_, preview_, showsPaths_, this);
    list_->hide();
    layout_->addWidget(list_);

    // Each subscription calls the named member with no argument: the value passed is ignored, and
    // the member reads the model again. The handles are kept in `subscriptions_` for the area's
    // whole life.
    auto on = [this](auto& observable, auto action) {
        subscriptions_.push_back(
            observable.subscribe([this, action](const auto&) { (this->*action)(); }));
    };
    on(model_->state, &ResultArea::stateChanged);
    on(model_->copiesContext, &ResultArea::rebuildBanners);
    on(model_->offlineNotice, &ResultArea::rebuildBanners);
    on(model_->actionFailure, &ResultArea::rebuildBanners);
    // The notice follows the query as the user types; the idle and no-match views follow
    // what they show.
    on(model_->attributeDataIncomplete, &ResultArea::refreshListNotice);
    on(model_->queryText, &ResultArea::refreshListNotice);
    on(model_->activeFilter, &ResultArea::refreshListNotice);
    on(model_->emptySelection, &ResultArea::rebuildStateView);
    on(model_->totalIndexedCount, &ResultArea::rebuildStateView);
    on(model_->isFirstRun, &ResultArea::rebuildStateView);
    on(model_->attributeDataIncomplete, &ResultArea::rebuildStateView);
    on(model_->indexGapFolders, &ResultArea::rebuildStateView);
    // The no-match block's title and offers read the query, the filter and whether there is
    // a content index: a link that no longer applies goes at once.
    on(model_->queryText, &ResultArea::rebuildNoMatches);
    on(model_->queryText, &ResultArea::rebuildIdleHint);
    on(model_->activeFilter, &ResultArea::rebuildNoMatches);
    on(model_->hasContentIndex, &ResultArea::rebuildNoMatches);
    on(model_->indexInProgress, &ResultArea::followIndexProgress);
    // Run once at construction, so the first layout matches the model's present state.
    rebuildBanners();
    stateChanged();
}

ResultArea::~ResultArea() = default;

void ResultArea::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The idle view is rebuilt each time the area shows, so its recents and hint match the model
    // at that moment.
    if (model_->state.get().isIdle()) rebuildStateView();
}

void ResultArea::stateChanged() {
    // With results, the state view is dropped and the list shows the rows.
    if (const auto* results = model_->state.get().resultsIfAny()) {
        replace(layout_, -1, stateView_, nullptr);
        list_->showRows(results->rows);
        list_->show();
        refreshListNotice();
        return;
    }
    list_->hide();
    // The hidden list is also emptied of rows.
    list_->showRows({});
    refreshListNotice();
    rebuildStateView();
}

void ResultArea::rebuildStateView() {
    // While results show there is no state view to rebuild.
    if (model_->state.get().resultsIfAny()) return;
    // A newer count of the same build keeps the view, so that its sweep runs on.
    if (const auto* indexing = model_->state.get().indexingIfAny())
        if (auto* status = qobject_cast<IndexingStatusView*>(stateView_))
            return status->setFilesSoFar(indexing->filesSoFar);
    // Cleared before the old view goes, because it points into the no-match block; `makeNoMatches`
    // sets it again when a progress line is made.
    progressLine_ = nullptr;
    replace(layout_, -1, stateView_, makeStateView());
}

void ResultArea::rebuildNoMatches() {
    if (model_->state.get().isNoMatches()) rebuildStateView();
}

void ResultArea::rebuildIdleHint() {
    if (model_->state.get().isIdle() &&
        ResultAreaRules::emptyState(*model_) == ResultAreaRules::EmptyState::hint)
        rebuildStateView();
}

void ResultArea::followIndexProgress() {
    // Only the no-match view carries an index progress line.
    if (!model_->state.get().isNoMatches()) return;
    const auto& progress = model_->indexInProgress.get();
    const auto kind = progress ? std::optional(progress->kind) : std::nullopt;
    // With a live line and the same progress kind, only the line's text is updated. A change of
    // kind, or progress starting or ending, rebuilds the whole view, since its kind then becomes
    // or stops being none.
    if (progressLine_ && kind == progressKind_) {
        progressLine_->setText(
            QString::fromStdString(ResultAreaRules::indexInProgressTitle(*progress)));
        return;
    }
    rebuildStateView();
}

void ResultArea::rebuildBanners() {
    const auto& copies = model_->copiesContext.get();
    // Each banner's index counts the banners present above it: copies at 0, offline after it,
    // failure after both. For example, a failure alone goes to index 0. All three are recreated on
    // every call, changed or not.
    replace(layout_, 0, copiesBanner_,
            copies ? new Banner("doc.on.doc", *copies, QStringLiteral("type to search again"), this)
                   : nullptr);
    const auto& offline = model_->offlineNotice.get();
    replace(layout_, copiesBanner_ ? 1 : 0, offlineBanner_,
            offline ? new Banner("externaldrive.badge.xmark", *offline, {}, this) : nullptr);
    const auto& failure = model_->actionFailure.get();
    replace(layout_, int(copiesBanner_ != nullptr) + int(offlineBanner_ != nullptr), failureBanner_,
            failure ? new Banner("exclamationmark.triangle", *failure, {}, this, true) : nullptr);
}

void ResultArea::refreshListNotice() {
    const bool wanted =
        model_->state.get().resultsIfAny() && ResultAreaRules::showsAttributeNotice(*model_);
    // The layout changes only when the wanted state differs from what is shown, so typing does not
    // recreate the notice on each keystroke.
    if (wanted == (listNotice_ != nullptr)) return;
    // Inserted right after the list.
    replace(layout_, layout_->indexOf(list_) + 1, listNotice_,
            wanted ? OverlayNotices::attributeHealNotice(this) : nullptr);
}

QWidget* ResultArea::makeStateView() {
    const auto& state = model_->state.get();
    // Indexing gets the sweep view, a failure its first status line, no matches the block, and
    // anything else the empty state.
    if (const auto* indexing = state.indexingIfAny())
        return new IndexingStatusView(indexing->filesSoFar, onDismiss_, this);
    if (state.failureIfAny())
        return statusLine(ResultAreaRules::statusLines(*model_).front(), this);
    if (state.isNoMatches()) return makeNoMatches();
    return makeEmptyState();
}

QWidget* ResultArea::makeNoMatches() {
    auto* block = new QWidget(this);
    auto* layout = new QVBoxLayout(block);
    // The last link keeps room below it: it never sits on the panel's bottom edge.
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(8);
    const auto lines = ResultAreaRules::statusLines(*model_);
    for (const auto& line : lines)
        layout->addWidget(statusLine(line, block));
    // While an index is in progress, the first status line is taken as the progress line and
    // stored with its kind, so `followIndexProgress` can update it in place.
    if (const auto& progress = model_->indexInProgress.get(); progress && !lines.empty()) {
        progressLine_ = qobject_cast<StatusLine*>(layout->itemAt(0)->widget());
        progressKind_ = progress->kind;
    }
    const auto rescues = model_->rescues();
    // One accent-coloured capsule per rescue, centred, with a transparent fill; a click applies
    // that rescue to the model.
    for (const auto rescue : rescues) {
        auto* button = new CapsuleButton(block);
        CapsuleButton::Look look;
        look.symbol = std::string(ResultAreaRules::rescueSymbol(rescue));
        look.symbolSize = 12;
        look.label =
            QString::fromStdString(ResultAreaRules::rescueTitle(rescue, model_->queryText.get()));
        look.font = Theme::font(12, Theme::Weight::medium);
        look.fill = Qt::transparent;
        look.content = Theme::accent();
        look.paddingX = 0;
        look.paddingY = 2;
        look.spacing = 5;
        button->setLook(std::move(look));
        // Connected with the block as context, so the connection ends when the block is deleted.
        connect(button, &QAbstractButton::clicked, block,
                [this, rescue] { model_->applyRescue(rescue); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    if (ResultAreaRules::showsAttributeNotice(*model_))
        layout->addWidget(OverlayNotices::attributeHealNotice(block));
    return block;
}

QWidget* ResultArea::makeEmptyState() {
    using EmptyState = ResultAreaRules::EmptyState;
    switch (ResultAreaRules::emptyState(*model_)) {
    // Nothing to show is a widget of zero height.
    case EmptyState::nothing: {
        auto* nothing = new QWidget(this);
        nothing->setFixedHeight(0);
        return nothing;
    }
    case EmptyState::hint:
        return statusLine(ResultAreaRules::statusLines(*model_).front(), this);
    case EmptyState::recents:
        break;
    }
    auto* lists = new QWidget(this);
    auto* layout = new QVBoxLayout(lists);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    const auto& highlighted = model_->emptySelection.get();
    // Each section is a header with its rows in a tightly spaced box, added in call order, so
    // searches come before files.
    auto section = [&](const char* title) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        box->addWidget(sectionHeader(title, lists));
        layout->addLayout(box);
        return box;
    };
    if (const auto searches = model_->recentSearches(); !searches.empty()) {
        QVBoxLayout* box = section("RECENT SEARCHES");
        for (const auto& entry : searches) {
            // A row is drawn as selected when the model's empty selection names its query, or for
            // files, its path.
            const bool selected =
                highlighted == OverlayViewModel::EmptySelection::search(entry.query);
            box->addWidget(new RecentSearchRowView(
                entry, selected, [this, query = entry.query] { model_->selectRecentSearch(query); },
                lists));
        }
    }
    if (const auto files = model_->recentFiles(); !files.empty()) {
        QVBoxLayout* box = section("RECENTLY OPENED");
        for (const auto& entry : files) {
            const bool selected = highlighted == OverlayViewModel::EmptySelection::file(entry.path);
            // The row's main action is the menu's first entry, and the same menu pops up on
            // right-click and deletes itself on close.
            const auto menu = PanelMenu::forRecentFile(model_, entry, preview_);
            auto* row = new RecentFileRowView(entry, selected, icons_, menu.front().action, lists);
            // Without a `showsPaths` hook the folder always shows.
            row->setShowsFolder(!showsPaths_ || showsPaths_());
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(row, &QWidget::customContextMenuRequested, row, [row, menu](const QPoint& at) {
                QMenu* popup = makePanelMenu(menu, row);
                popup->setAttribute(Qt::WA_DeleteOnClose);
                popup->popup(row->mapToGlobal(at));
            });
            box->addWidget(row);
        }
    }
    return lists;
}

} // namespace ulmaro
