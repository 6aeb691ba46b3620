/*
 * Shows the view model's result rows and keeps in step with it. showRows fills a ResultListModel,
 * and a ResultRowView delegate paints it. Subscriptions follow selectedID, extraSelectedIDs and
 * resultsAreStale. The widget's fixed height is the smaller of the rows' computed height and the
 * cap. Both showRows and setHeightCap re-run selectionChanged, so the selected row is scrolled
 * back into view after the viewport changes. One animation drives the scroll bar's value and
 * another drives opacity_, which the delegate reads while painting. A press records its row for
 * startDrag, and a click writes selectedID before opening.
 */
#include "UlmaroAppKit/UI/Panel/ResultListView.h"

#include "UlmaroAppKit/Panel/IconResolver.h"
#include "UlmaroAppKit/Panel/OverlayLayout.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/PanelMenu.h"
#include "UlmaroAppKit/UI/Panel/PanelMenuPopup.h"
#include "UlmaroAppKit/UI/Panel/ResultListModel.h"
#include "UlmaroAppKit/UI/Panel/ResultRowView.h"

#include <QDrag>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>

namespace ulmaro {
namespace {

// Milliseconds taken by both the scroll and the fade animations.
constexpr int animationMs = 120;
// Opacity the rows fade to while resultsAreStale is true.
constexpr double staleOpacity = 0.45;

} // namespace

ResultListView::ResultListView(std::shared_ptr<OverlayViewModel> model,
                               std::shared_ptr<IconResolver> icons, std::function<void()> preview,
                               std::function<bool()> showsPaths, QWidget* parent)
    : QListView(parent), model_(std::move(model)), icons_(std::move(icons)),
      preview_(std::move(preview)) {
    // Parented to the view, so it is freed with it.
    rows_ = new ResultListModel(this);
    setModel(rows_);
    setItemDelegate(new ResultRowView(model_, icons_, std::move(showsPaths), this));
    // Once the event loop is idle, before anyone can type.
    QTimer::singleShot(0, this, [this] { ResultRowView::warmUp(*icons_); });
    // Qt keeps no selection of its own. The highlight drawn comes from model_->selectedID, and the
    // list never takes keyboard focus.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A transparent base and no auto-filled viewport let whatever is behind the list show through.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    viewport()->setAutoFillBackground(false);

    // Animates the scroll bar's "value" property, so each step scrolls the view.
    scrolling_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    scrolling_->setDuration(animationMs);
    scrolling_->setEasingCurve(QEasingCurve::OutCubic);
    fading_ = new QVariantAnimation(this);
    fading_->setDuration(animationMs);
    fading_->setEasingCurve(QEasingCurve::OutCubic);
    // Each step stores the opacity and repaints; the delegate picks it up through opacity().
    connect(fading_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        viewport()->update();
    });

    // selectedID is set first, so openSelected acts on the clicked row.
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        model_->selectedID.set(rows_->row(index.row()).id);
        model_->openSelected();
    });
    // A right click on empty space offers no menu. WA_DeleteOnClose frees the menu once it closes.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = indexAt(at);
        if (!index.isValid()) return;
        QMenu* menu = menuFor(index.row());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(at));
    });
    subscriptions_.push_back(
        model_->selectedID.subscribe([this](const auto&) { selectionChanged(); }));
    subscriptions_.push_back(
        model_->extraSelectedIDs.subscribe([this](const auto&) { viewport()->update(); }));
    // Extra selections only change the highlight; only selectedID also scrolls.
    subscriptions_.push_back(
        model_->resultsAreStale.subscribe([this](const auto&) { staleChanged(); }));
}

ResultListView::~ResultListView() = default;

void ResultListView::mousePressEvent(QMouseEvent* event) {
    // A persistent index becomes invalid if the rows are replaced before the drag starts.
    pressed_ = indexAt(event->position().toPoint());
    QListView::mousePressEvent(event);
}

void ResultListView::startDrag(Qt::DropActions) {
    // Invalid after a press on empty space or after a model reset since the press.
    if (!pressed_.isValid()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(rows_->mimeData({pressed_}));
    drag->exec(Qt::CopyAction);
}

void ResultListView::showRows(std::vector<RankedRow> rows) {
    int previews = 0;
    for (const RankedRow& row : rows) {
        // Rows with a content match are taller, so they are counted separately for the height.
        previews += row.contentMatch.has_value();
        // An application's icon may be read from its desktop entry: here, not while painting.
        if (row.isApp) icons_->icon(row);
    }
    rowsHeight_ = int(OverlayLayout::resultsHeight(int(rows.size()), previews));
    // The height is fixed before the reset. selectionChanged then runs after setRows, so the
    // lookup of the selected id sees the new rows and the final viewport.
    applyHeight();
    // A scroll aimed at an offset within the old rows must not carry on over the new ones.
    scrolling_->stop();
    rows_->setRows(std::move(rows));
    selectionChanged();
}

void ResultListView::setHeightCap(int cap) {
    if (cap == heightCap_) return;
    heightCap_ = cap;
    applyHeight();
    // A lower cap can push the selected row out of the viewport.
    selectionChanged();
}

void ResultListView::applyHeight() {
    const int height = std::min(rowsHeight_, heightCap_);
    // setFixedHeight is called only on a real change, which avoids needless relayouts.
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

QMenu* ResultListView::menuFor(int index) {
    return makePanelMenu(PanelMenu::forResult(model_, rows_->row(index), preview_), this);
}

double ResultListView::opacity() const {
    return opacity_;
}

bool ResultListView::isAnimating() const {
    return scrolling_->state() == QAbstractAnimation::Running ||
           fading_->state() == QAbstractAnimation::Running;
}

void ResultListView::selectionChanged() {
    // Repaints even without a selection, so a stale highlight is cleared.
    viewport()->update();
    const auto& id = model_->selectedID.get();
    if (!id) return;
    const QModelIndex index = rows_->indexOf(*id);
    if (!index.isValid()) return;
    // The least scrolling that shows the whole item.
    const QRect item = visualRect(index);
    QScrollBar* bar = verticalScrollBar();
    int target = bar->value();
    if (item.top() < 0)
        target += item.top();
    else if (item.bottom() >= viewport()->height())
        target += item.bottom() + 1 - viewport()->height();
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (target == bar->value()) return;
    scrolling_->stop();
    // While hidden, the view jumps straight to the target without animating.
    if (!isVisible()) return bar->setValue(target);
    // Starts from the current value, so an interrupted scroll continues smoothly.
    scrolling_->setStartValue(bar->value());
    scrolling_->setEndValue(target);
    scrolling_->start();
}

void ResultListView::staleChanged() {
    const double target = model_->resultsAreStale.get() ? staleOpacity : 1.0;
    // Stopped first, so an earlier fade cannot overwrite the new target.
    fading_->stop();
    if (target == opacity_) return;
    if (!isVisible()) {
        opacity_ = target;
        return viewport()->update();
    }
    // Starts from the current opacity, so reversing mid-fade needs no jump.
    fading_->setStartValue(opacity_);
    fading_->setEndValue(target);
    fading_->start();
}

} // namespace ulmaro
