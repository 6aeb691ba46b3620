/*
 * Previews whatever `pathProvider` names, loading it on a one-thread pool and applying the result
 * on the GUI thread. A generation counter ties each load to the request that started it. `reload`
 * and `close` advance the counter, and both the task and `apply` drop any result whose generation
 * is no longer the current one. Keys reach `handleKey` from the window itself and, through the
 * event filter, from the text view. Losing activation to any window but the companion closes the
 * preview.
 */
#include "UlmaroAppKit/UI/Panel/PreviewWindow.h"

#include "UlmaroAppKit/Panel/PanelPlacement.h"
#include "UlmaroAppKit/Panel/QuickLookKeyAction.h"
#include "UlmaroAppKit/UI/Panel/PreviewLoader.h"
#include "UlmaroAppKit/UI/Qt/QtIconSource.h"
#include "UlmaroAppKit/UI/Qt/QtKeyPress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ulmaro {
namespace {

constexpr int factsIconSize = 96;

} // namespace

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Preview"));
    resize(int(PanelPlacement::previewWidth), int(PanelPlacement::previewHeight));
    // A single worker, so loads run one at a time, in the order they were started.
    pool_.setMaxThreadCount(1);

    stack_ = new QStackedWidget(this);
    image_ = new QLabel(stack_);
    image_->setAlignment(Qt::AlignCenter);
    text_ = new QPlainTextEdit(stack_);
    text_->setReadOnly(true);
    // The text view would otherwise get the keys first; the filter sends them to `handleKey`.
    text_->installEventFilter(this);
    auto* facts = new QWidget(stack_);
    factsIcon_ = new QLabel(facts);
    factsIcon_->setAlignment(Qt::AlignCenter);
    factsText_ = new QLabel(facts);
    factsText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    factsText_->setTextFormat(Qt::PlainText);
    auto* factsLayout = new QVBoxLayout(facts);
    factsLayout->addStretch();
    factsLayout->addWidget(factsIcon_);
    factsLayout->addWidget(factsText_);
    factsLayout->addStretch();
    stack_->addWidget(image_);
    stack_->addWidget(text_);
    stack_->addWidget(facts);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
}

PreviewWindow::~PreviewWindow() {
    // Queued loads are dropped and the running one is awaited before the members are destroyed,
    // because the task uses `this`.
    pool_.clear();
    pool_.waitForDone();
}

void PreviewWindow::show() {
    QWidget::show();
    raise();
    activateWindow();
    reload();
}

void PreviewWindow::reload() {
    // Nothing loads while the window is hidden; `show` calls this after showing it.
    if (!QWidget::isVisible()) return;
    auto path = pathProvider ? pathProvider() : std::nullopt;
    // Advanced even when there is no path, so a load still running for the previous selection is
    // never applied.
    const std::uint64_t generation = ++generation_;
    if (!path) return;
    // Before the first layout the stack's size may be invalid, and then the window's size serves
    // as the bounds.
    const QSize bounds = stack_->size().isValid() ? stack_->size() : size();
    pool_.clear(); // a request not started yet is already stale
    pool_.start([this, generation, path = std::move(*path), bounds]() mutable {
        // A task that starts after a newer request was made skips the read altogether.
        if (generation != generation_.load()) return;
        PreviewContent content = PreviewLoader::load(path, bounds);
        // The window outlives this task: its destructor waits for the pool.
        QMetaObject::invokeMethod(
            this,
            [this, generation, path = std::move(path), content = std::move(content)]() mutable {
                apply(generation, std::move(path), std::move(content));
            },
            Qt::QueuedConnection);
    });
}

void PreviewWindow::apply(std::uint64_t generation, std::string path, PreviewContent content) {
    // A result from an older request, or one that arrives after the window has closed, is dropped.
    if (generation != generation_.load() || !QWidget::isVisible()) return;
    shownPath_ = std::move(path);
    // Content with an empty name titles the window "Preview".
    setWindowTitle(content.name.isEmpty() ? QStringLiteral("Preview") : content.name);
    switch (content.kind) {
    case PreviewContent::Kind::image:
        image_->setPixmap(QPixmap::fromImage(std::move(content.image)));
        stack_->setCurrentWidget(image_);
        break;
    case PreviewContent::Kind::text:
        text_->setPlainText(content.text);
        stack_->setCurrentWidget(text_);
        break;
    case PreviewContent::Kind::listing:
        // A folder's names show in the same text view, one name per line.
        text_->setPlainText(content.listing.join(QLatin1Char('\n')));
        stack_->setCurrentWidget(text_);
        break;
    case PreviewContent::Kind::facts: {
        // The icon its row shows, by type, drawn large.
        QtIconSource icons(factsIconSize);
        const QIcon icon = QtIconSource::qIcon(content.isFolder ? icons.iconForFolder(shownPath_)
                                                                : icons.iconForFile(shownPath_));
        // Drawn at 96 pixels, scaled by the screen's pixel ratio.
        factsIcon_->setPixmap(
            icon.pixmap(QSize(factsIconSize, factsIconSize), devicePixelRatioF()));
        QStringList lines{content.name};
        if (!content.size.isEmpty()) lines << content.size;
        if (!content.date.isEmpty()) lines << content.date;
        factsText_->setText(lines.join(QLatin1Char('\n')));
        // The facts page is the labels' parent widget, and `shownFacts` and `shownFactsIcon` test
        // for it the same way.
        stack_->setCurrentWidget(factsText_->parentWidget());
        break;
    }
    }
    Q_EMIT contentShown();
}

QString PreviewWindow::shownFacts() const {
    return stack_->currentWidget() == factsText_->parentWidget() ? factsText_->text() : QString();
}

QImage PreviewWindow::shownFactsIcon() const {
    return stack_->currentWidget() == factsIcon_->parentWidget() ? factsIcon_->pixmap().toImage()
                                                                 : QImage();
}

void PreviewWindow::close() {
    // Advancing the generation discards any result still on its way.
    ++generation_;
    hide();
}

bool PreviewWindow::handleKey(QKeyEvent* key) {
    const QuickLookKeyAction action = QuickLookKeyAction::classify(panelKeyPress(*key));
    switch (action.kind()) {
    case QuickLookKeyAction::Kind::close:
        // When the owner's hook is set, it closes the window instead, so that it can give the
        // keyboard back first.
        if (onCloseKey)
            onCloseKey();
        else
            close();
        return true;
    case QuickLookKeyAction::Kind::move:
        if (onMoveKey) onMoveKey(action.step());
        // Reloads after the move, so the preview follows the new selection.
        reload();
        return true;
    case QuickLookKeyAction::Kind::passThrough:
        return false;
    }
    return false;
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
    // The text view would take Space and Ctrl+Y for itself.
    if (event->type() == QEvent::ShortcutOverride) {
        auto action = QuickLookKeyAction::classify(panelKeyPress(*static_cast<QKeyEvent*>(event)));
        if (action.kind() != QuickLookKeyAction::Kind::passThrough) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool PreviewWindow::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
    // Only a shown window reacts to losing activation.
    if (event->type() == QEvent::WindowDeactivate && QWidget::isVisible()) {
        QWidget* now = QApplication::activeWindow();
        // Activation moving to the companion panel keeps the preview open; moving to any other
        // window, or to none, closes it and tells the owner.
        if (now != this && (!companion || now != companion)) {
            close();
            if (onFocusLeft) onFocusLeft();
        }
    }
    return QWidget::event(event);
}

} // namespace ulmaro
