/*
 * Builds the filter row. A chip for each quick filter sits in a row that may shrink to nothing,
 * followed by a stretch, the save star and the sort button with its popup menu. Clicks write the
 * model's activeFilter or sortOrder, or call toggleSaveCurrentSearch. Subscriptions on the model
 * then call the refresh methods, which build each control's Look afresh and hand it to setLook.
 * The constructor runs all three refreshes once, so every control has a look before the first
 * change.
 */
#include "UlmaroAppKit/UI/Panel/FilterBar.h"

#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Search/SortOrder.h"
#include "UlmaroAppKit/UI/Kit/Symbols.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Panel/CapsuleButton.h"

#include <QHBoxLayout>
#include <QMenu>

namespace ulmaro {
namespace {

// The view's length is passed explicitly, so the text needs no terminating NUL.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// An active chip, or an order other than the default, stands out in the accent colour.
void paintAsSelected(CapsuleButton::Look& look, bool selected) {
    look.fill = selected ? Theme::accent(0.85) : Theme::primaryTint(0.07);
    look.content = selected ? Theme::white(1) : Theme::text(Theme::Level::primary);
}

// The chips, which give up their room before the star and the order do: on a screen too
// narrow for the whole bar the last chips are cut at the row's edge, the order button stays
// whole (the chips' digits still reach every filter).
class ChipRow final : public QWidget {
public:
    explicit ChipRow(QWidget* parent) : QWidget(parent) {
        layout_ = new QHBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(4);
        // With no size constraint and a zero minimum width, the outer layout may squeeze the row
        // below the chips' total width, so the last chips are clipped instead of the bar growing.
        layout_->setSizeConstraint(QLayout::SetNoConstraint);
    }
    void add(QWidget* chip) { layout_->addWidget(chip); }
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

private:
    QHBoxLayout* layout_;
};

} // namespace

FilterBar::FilterBar(std::shared_ptr<OverlayViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* row = new ChipRow(this);
    layout->addWidget(row);
    for (auto value : QuickFilter::allCases) {
        const QuickFilter filter(value);
        auto* chip = new CapsuleButton(row);
        chip->setObjectName(qs(filter.rawValue()));
        chip->setToolTip(qs(filter.explanation()));
        // Clicking the active chip clears the filter; clicking any other chip makes it the active
        // one.
        connect(chip, &QAbstractButton::clicked, this, [this, filter] {
            const auto active = model_->activeFilter.get();
            model_->activeFilter.set(active == filter ? std::nullopt
                                                      : std::optional<QuickFilter>(filter));
        });
        row->add(chip);
        chips_.push_back(chip);
    }
    layout->addStretch(1);

    star_ = new CapsuleButton(this);
    connect(star_, &QAbstractButton::clicked, this, [this] { model_->toggleSaveCurrentSearch(); });
    layout->addWidget(star_);

    sortButton_ = new CapsuleButton(this);
    sortMenu_ = new QMenu(this);
    for (SortOrder order : allSortOrders) {
        QAction* action = sortMenu_->addAction(qs(label(order)));
        // Choosing an order only sets the model's value; the sortOrder subscription then repaints
        // the button and moves the checkmark.
        connect(action, &QAction::triggered, this, [this, order] { model_->sortOrder.set(order); });
    }
    connect(sortButton_, &QAbstractButton::clicked, this, [this] {
        // The menu pops up under the button's bottom-left corner, mapped to global coordinates.
        sortMenu_->popup(sortButton_->mapToGlobal(QPoint(0, sortButton_->height())));
    });
    layout->addWidget(sortButton_);

    // A filter change repaints the chips and re-reads the star. The star is also re-read when the
    // query text changes or modelChanged fires.
    subscriptions_.push_back(model_->activeFilter.subscribe([this](const auto&) {
        refreshChips();
        refreshStar();
    }));
    subscriptions_.push_back(model_->queryText.subscribe([this](const auto&) { refreshStar(); }));
    subscriptions_.push_back(model_->modelChanged.subscribe([this] { refreshStar(); }));
    subscriptions_.push_back(model_->sortOrder.subscribe([this](const auto&) { refreshSort(); }));
    refreshChips();
    refreshStar();
    refreshSort();
}

FilterBar::~FilterBar() = default;

CapsuleButton* FilterBar::chip(QuickFilter filter) const {
    // Indexing by value matches the order the chips were pushed in only while allCases lists the
    // values from zero, in order; refreshChips depends on the same precondition.
    return chips_[filter.value()];
}

void FilterBar::refreshChips() {
    const auto active = model_->activeFilter.get();
    for (auto value : QuickFilter::allCases) {
        const QuickFilter filter(value);
        CapsuleButton::Look look;
        look.symbol = std::string(filter.symbol());
        look.symbolSize = 10;
        look.label = qs(filter.label());
        look.font = Theme::font(11, Theme::Weight::medium);
        paintAsSelected(look, active == filter);
        chips_[value]->setLook(std::move(look));
    }
}

void FilterBar::refreshStar() {
    // With nothing savable the star is hidden and its look is left as it was.
    const bool savable = !model_->savableQuery().empty();
    star_->setVisible(savable);
    if (!savable) return;
    const bool saved = model_->currentQueryIsSaved();
    star_->setLook(starLook(saved));
    star_->setToolTip(saved ? QStringLiteral("Remove from Saved Searches")
                            : QStringLiteral("Save this search"));
}

CapsuleButton::Look FilterBar::starLook(bool saved) {
    CapsuleButton::Look look;
    look.symbol = saved ? "star.fill" : "star";
    look.symbolSize = 11;
    look.font = Theme::font(11);
    look.fill = Theme::primaryTint(0.07);
    look.content = saved ? Theme::yellow() : Theme::text(Theme::Level::secondary);
    return look;
}

void FilterBar::warmUp() const {
    const qreal ratio = devicePixelRatioF();
    for (const CapsuleButton* chip : chips_)
        CapsuleButton::warmUp(chip->look(), ratio);
    // The sort button's look already exists, because the constructor's refreshSort set it.
    CapsuleButton::warmUp(sortButton_->look(), ratio);
    // The star comes with the first word typed.
    CapsuleButton::warmUp(starLook(false), ratio);
}

void FilterBar::refreshSort() {
    const SortOrder current = model_->sortOrder.get();
    CapsuleButton::Look look;
    look.symbol = "arrow.up.arrow.down";
    look.symbolSize = 10;
    look.label = qs(label(current));
    look.font = Theme::font(11, Theme::Weight::medium);
    look.paddingX = 9;
    look.spacing = 4;
    // Any order other than relevance is painted in the accent colour.
    paintAsSelected(look, current != SortOrder::relevance);
    sortButton_->setLook(std::move(look));

    const auto actions = sortMenu_->actions();
    // Action i corresponds to allSortOrders[i] because the constructor added the actions in that
    // order. The current order gets the checkmark and every other action gets an empty icon.
    for (std::size_t i = 0; i < allSortOrders.size(); ++i)
        actions[qsizetype(i)]->setIcon(
            allSortOrders[i] == current
                ? Symbols::icon("checkmark", Theme::text(Theme::Level::primary))
                : QIcon());
}

} // namespace ulmaro
