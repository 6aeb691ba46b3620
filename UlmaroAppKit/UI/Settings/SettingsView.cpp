/*
 * Lays out the settings form as a scrolling page of framed sections whose controls write straight
 * to a shared `SettingsForm`. The form's notifications flow back: preference changes resync the
 * checkboxes and the combo and reload the lists, and list changes rebuild the folder rows. Each
 * show also reloads the lists. Separately, layout and viewport-resize events queue `fitTaller`,
 * which grows the window to the page's needed height until the screen stops it; after that, the
 * page scrolls.
 */
#include "UlmaroAppKit/UI/Settings/SettingsView.h"

#include "UlmaroAppKit/UI/Kit/ElidedLabel.h"
#include "UlmaroAppKit/UI/Kit/KeptWindow.h"
#include "UlmaroAppKit/UI/Kit/PlainText.h"
#include "UlmaroAppKit/UI/Kit/Symbols.h"
#include "UlmaroAppKit/UI/Kit/TabOrder.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Settings/ShortcutRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ulmaro {
namespace {

// Returns a wrapping label whose secondary text colour is derived from the label's own palette.
QLabel* secondaryLabel(const QString& text, double pixels, QWidget* parent) {
    QLabel* label = PlainText::label(text, parent);
    label->setFont(Theme::font(pixels));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::text(Theme::Level::secondary, palette));
    label->setPalette(palette);
    return label;
}

/// A grouped section: its header above a framed box, its footer below.
QVBoxLayout* section(QVBoxLayout& page, QWidget* parent, const QString& header,
                     const QString& footer) {
    // An empty header adds no title, as for the first section, and an empty footer adds no note.
    if (!header.isEmpty()) {
        QLabel* title = PlainText::label(header, parent);
        title->setFont(Theme::font(13, Theme::Weight::semibold));
        page.addWidget(title);
    }
    auto* box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    auto* content = new QVBoxLayout(box);
    content->setContentsMargins(10, 8, 10, 8);
    content->setSpacing(6);
    page.addWidget(box);
    if (!footer.isEmpty()) page.addWidget(secondaryLabel(footer, 11, parent));
    // This 10-pixel gap after each section adds to the column's 4-pixel spacing.
    page.addSpacing(10);
    return content;
}

void clear(QVBoxLayout& layout) {
    // Each taken widget is hidden at once, so it leaves the page now, while its deletion waits for
    // the event loop.
    while (QLayoutItem* item = layout.takeAt(0)) {
        // Later: a row's own button may be what asked for the rebuild.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

/// A path with its remove button; `leadingSymbol` only for skipped folders.
QWidget* pathRow(const std::string& path, const char* leadingSymbol, const QString& removeTip,
                 std::function<void()> remove, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor secondary = Theme::text(Theme::Level::secondary);
    // A null `leadingSymbol` gives a row with only the path and its button, as for content
    // folders.
    if (leadingSymbol) {
        auto* icon = new QLabel(row);
        icon->setPixmap(Symbols::pixmap(leadingSymbol, 16, secondary, row->devicePixelRatioF()));
        layout->addWidget(icon);
    }
    const QString shown = PlainText::fromBytes(path);
    // Middle elision keeps both the start of the path and its last component visible; the tooltip
    // holds the whole path.
    auto* label = new ElidedLabel(shown, Qt::ElideMiddle, row);
    label->setFont(Theme::font(12, Theme::Weight::regular, Theme::Design::monospaced));
    PlainText::setToolTip(*label, shown);
    layout->addWidget(label, 1);
    auto* button = new QToolButton(row);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon("xmark.circle.fill", secondary));
    PlainText::setToolTip(*button, removeTip);
    // With `row` as the context, the connection ends when the row is deleted.
    QObject::connect(button, &QToolButton::clicked, row, std::move(remove));
    layout->addWidget(button);
    return row;
}

} // namespace

SettingsView::SettingsView(std::shared_ptr<SettingsForm> form, QWidget* parent)
    : QWidget(parent), form_(std::move(form)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The form's controls take the keyboard; the area around them would be a stop that shows
    // nothing.
    scroll_->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll_);
    auto* page = new QWidget(scroll_);
    page_ = page;
    scroll_->setWidget(page);
    // The page's `LayoutRequest` and the viewport's `Resize` are the moments when the needed
    // height can change; `eventFilter` catches both.
    page->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(4);

    QVBoxLayout* first =
        section(*column, page, {},
                QStringLiteral("When this is off, Ulmaro searches only the drives and folders "
                               "in your Catalog."));
    searchThisComputer_ = new QCheckBox(QStringLiteral("Search this computer"), page);
    first->addWidget(searchThisComputer_);
    connect(searchThisComputer_, &QCheckBox::toggled, this,
            [this](bool on) { form_->setSearchThisMac(on); });

    QVBoxLayout* skip = section(*column, page, QStringLiteral("Folders to skip"),
                                QStringLiteral("Ulmaro won’t index anything inside these. "
                                               "Changes apply at the next refresh."));
    exclusionRows_ = new QVBoxLayout;
    skip->addLayout(exclusionRows_);
    auto* addSkipped = new QPushButton(QStringLiteral("Add Folder…"), page);
    connect(addSkipped, &QPushButton::clicked, this, [this] { form_->addExclusions(); });
    skip->addWidget(addSkipped, 0, Qt::AlignLeft);

    QVBoxLayout* contents = section(
        *column, page, QStringLiteral("Search inside documents"),
        QStringLiteral("Ulmaro reads the text inside PDFs and Office documents in these "
                       "folders, so you can search by what is in a file. Everything else is "
                       "still searched by name."));
    contentRows_ = new QVBoxLayout;
    contents->addLayout(contentRows_);
    auto* addContent = new QPushButton(QStringLiteral("Add Folder…"), page);
    connect(addContent, &QPushButton::clicked, this, [this] { form_->addContentFolders(); });
    contents->addWidget(addContent, 0, Qt::AlignLeft);

    QVBoxLayout* shortcut =
        section(*column, page, QStringLiteral("Shortcut"),
                QStringLiteral("One modifier plus one key — like Alt+Space or Alt+S."));
    shortcutRow_ = new ShortcutRow(form_->shortcutModel(), form_->sharedPreferences(), page);
    shortcut->addWidget(shortcutRow_);

    QVBoxLayout* results = section(*column, page, QStringLiteral("Results"), {});
    showPaths_ = new QCheckBox(QStringLiteral("Show file paths under results"), page);
    results->addWidget(showPaths_);
    connect(showPaths_, &QCheckBox::toggled, this, [this](bool on) { form_->setShowPaths(on); });
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(PlainText::label(QStringLiteral("Results shown per search"), page));
    limitRow->addStretch(1);
    resultLimit_ = new QComboBox(page);
    // Items follow the order of `resultLimitChoices`, so `refreshControls` can use the form's
    // selected index directly as the combo row.
    for (const auto choice : SettingsForm::resultLimitChoices)
        resultLimit_->addItem(QString::number(choice), QVariant::fromValue<qint64>(choice));
    // `activated` fires only on a user's choice, not on `setCurrentIndex`, so `refreshControls`
    // does not write the value back to the form.
    connect(resultLimit_, &QComboBox::activated, this, [this](int index) {
        form_->chooseResultLimit(resultLimit_->itemData(index).toLongLong());
    });
    limitRow->addWidget(resultLimit_);
    results->addLayout(limitRow);
    column->addStretch(1);

    // A preference change may come from this view's own controls; `refreshControls` blocks their
    // signals, so resyncing does not echo back into the form.
    preferenceChanges_ = form_->preferences().changed.subscribe([this] {
        refreshControls();
        form_->reloadLists();
    });
    listChanges_ = form_->listsChanged.subscribe([this] { rebuildLists(); });
    // The initial state is drawn here, without waiting for a notification.
    refreshControls();
    rebuildLists();
}

void SettingsView::showEvent(QShowEvent* event) {
    // Reloading the lists and refreshing the controls on each show picks up anything that changed
    // while the view was hidden.
    form_->reloadLists();
    refreshControls();
    QWidget::showEvent(event);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    // The call is queued rather than made here, so `fitTaller` measures after the pending layout
    // pass.
    if ((watched == page_ && event->type() == QEvent::LayoutRequest) ||
        (watched == scroll_->viewport() && event->type() == QEvent::Resize))
        // Once the layouts have settled.
        QMetaObject::invokeMethod(
            this, [this] { fitTaller(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void SettingsView::fitTaller() {
    QWidget* frame = window();
    // There is nothing to fit while the window is hidden.
    if (!frame || !frame->isVisible()) return;
    const int width = scroll_->viewport()->width();
    // Height-for-width accounts for wrapped labels: their height at the viewport's current width
    // is what the page needs.
    const int needed =
        page_->hasHeightForWidth() ? page_->heightForWidth(width) : page_->sizeHint().height();
    // For example, if the page needs 700 and the viewport is 600, `missing` is 100 and the window
    // is asked for its height plus 100.
    const int missing = needed - scroll_->viewport()->height();
    // The window manager's frame, title bar included, stays on the screen's area too; once
    // the window is as tall as that allows, the form scrolls.
    if (missing > 0 && showedWhole_) {
        // Growth is tried only when the page fit whole at the last check, so a window that was
        // already scrolling, for example after being made shorter, is left as it is.
        switch (KeptWindow::fitHeight(*frame, frame->height() + missing)) {
        case KeptWindow::Fit::asked:
            // After `asked`, the resize raises a `Resize` on the viewport, which queues the next
            // check.
            waitsForTheScreen_ = 0;
            return; // looked at again once resized
        case KeptWindow::Fit::notYetShown:
            // Its place is known once the window manager has framed and mapped it.
            if (++waitsForTheScreen_ <= 50) {
                QTimer::singleShot(20, this, [this] { fitTaller(); });
                return;
            }
            break;
        case KeptWindow::Fit::nothingToChange:
            break;
        }
    }
    // Reached when nothing was missing or the window could not grow; either way, this records
    // whether the page now fits whole.
    showedWhole_ = missing <= 0;
    waitsForTheScreen_ = 0;
}

void SettingsView::refreshControls() {
    // Blocking signals keeps these updates from firing `toggled` or the combo's change signals,
    // which would write the same values back into the form.
    const QSignalBlocker a(searchThisComputer_), b(showPaths_), c(resultLimit_);
    searchThisComputer_->setChecked(form_->searchThisMac());
    showPaths_->setChecked(form_->showPaths());
    const auto selected = form_->selectedResultLimit();
    // With no selected limit, -1 shows the combo with no current item.
    resultLimit_->setCurrentIndex(selected ? int(*selected) : -1);
}

void SettingsView::rebuildLists() {
    // Every row is parented to the page that owns these layouts.
    QWidget* page = exclusionRows_->parentWidget();
    clear(*exclusionRows_);
    if (form_->exclusions().empty())
        exclusionRows_->addWidget(secondaryLabel(
            QStringLiteral("Nothing excluded — the whole computer is searchable."), 12, page));
    // Each remove lambda captures its path by value, so it still names the right folder after the
    // list changes.
    for (const auto& path : form_->exclusions())
        exclusionRows_->addWidget(pathRow(
            path, "folder.badge.minus", QStringLiteral("Stop skipping this folder"),
            [this, path] { form_->removeExclusion(path); }, page));
    if (const auto& message = form_->exclusionsMessage())
        exclusionRows_->addWidget(secondaryLabel(PlainText::fromBytes(*message), 11, page));

    clear(*contentRows_);
    if (form_->contentFolders().empty())
        contentRows_->addWidget(secondaryLabel(
            QStringLiteral("Contents are not read anywhere. Ulmaro searches names only."), 12,
            page));
    for (const auto& path : form_->contentFolders())
        contentRows_->addWidget(pathRow(
            path, nullptr, QStringLiteral("Stop reading contents in this folder"),
            [this, path] { form_->removeContentFolder(path); }, page));
    // Cloud suggestions come after the content folders, each with an Add button that hands the
    // whole suggestion to the form.
    for (const auto& folder : form_->cloudSuggestions()) {
        auto* row = new QWidget(page);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(secondaryLabel(PlainText::fromBytes(folder.name), 13, row), 1);
        auto* add = new QPushButton(QStringLiteral("Add"), row);
        connect(add, &QPushButton::clicked, this,
                [this, folder] { form_->addCloudFolder(folder); });
        layout->addWidget(add);
        contentRows_->addWidget(row);
    }
    if (const auto& message = form_->contentMessage())
        contentRows_->addWidget(secondaryLabel(PlainText::fromBytes(*message), 11, page));
    // The rows are made after the rest of the form, but Tab visits them where they stand.
    orderTabsAsLaidOut(*this);
}

} // namespace ulmaro
