/*
 * A single-line text field that stays in step with the view model through SearchFieldCoordinator.
 * User edits go to coordinator_.edited. Model changes run syncFromModel, which asks
 * coordinator_.update for the text, selection, caret visibility, enabled state and placeholder,
 * and applies them. event lets the panel's Ctrl shortcuts through. keyPressEvent turns a few keys
 * into coordinator commands and leaves the rest to QLineEdit. CaretStyle hides the caret by
 * reporting a zero cursor width.
 */
#include "UlmaroAppKit/UI/Panel/SearchField.h"

#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"
#include "UlmaroAppKit/UI/Panel/PreviewWindow.h"

#include <QKeyEvent>
#include <QProxyStyle>
#include <algorithm>

namespace ulmaro {

/// The caret is drawn zero pixels wide while hidden.
class SearchField::CaretStyle final : public QProxyStyle {
public:
    // Set by syncFromModel, which then repaints the field.
    bool hidden = false;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth && hidden) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

namespace {

using Command = SearchFieldCoordinator::Command;

// The panel's own Ctrl keys, which the field must not claim for itself.
bool isPanelShortcut(const QKeyEvent& key) {
    // The keypad modifier is ignored; any extra modifier, as in Ctrl+Shift+C, means the key is not
    // a panel shortcut.
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
    const int k = key.key();
    return (k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_C || k == Qt::Key_Y ||
           k == Qt::Key_D || k == Qt::Key_T || k == Qt::Key_Comma || k == Qt::Key_Slash ||
           k == Qt::Key_Return || k == Qt::Key_Enter;
}

std::optional<Command> commandOf(const QKeyEvent& key) {
    // With the keypad modifier stripped, the keypad's Enter acts like Return.
    const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
    switch (key.key()) {
    case Qt::Key_Down:
        if (modifiers == Qt::NoModifier) return Command::moveDown;
        break;
    case Qt::Key_Up:
        if (modifiers == Qt::NoModifier) return Command::moveUp;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return alone maps to insertNewline and Alt+Return to insertLineBreak. Other modifier
        // combinations fall through to QLineEdit.
        if (modifiers == Qt::NoModifier) return Command::insertNewline;
        if (modifiers == Qt::AltModifier) return Command::insertLineBreak;
        break;
    case Qt::Key_Escape:
        if (modifiers == Qt::NoModifier) return Command::cancelOperation;
        break;
    case Qt::Key_Backspace:
        if (modifiers == Qt::ControlModifier) return Command::deleteToBeginningOfLine;
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace

SearchField::SearchField(std::shared_ptr<OverlayViewModel> model, std::function<void()> onDismiss,
                         QWidget* parent)
    : QLineEdit(parent), model_(model), coordinator_(std::move(model), std::move(onDismiss)),
      caretStyle_(new CaretStyle) {
    // QWidget::setStyle takes no ownership, so the field parents the style itself.
    caretStyle_->setParent(this);
    setStyle(caretStyle_);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(Theme::font(24));
    setFixedHeight(32);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    // textEdited fires only on user edits, not on setText, so syncFromModel's writes never echo
    // back into the coordinator.
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString& text) { coordinator_.edited(text.toStdString()); });
    auto follow = [this](const auto&) { syncFromModel(); };
    subscriptions_.push_back(model_->queryText.subscribe(follow));
    subscriptions_.push_back(model_->inlineCompletion.subscribe(follow));
    subscriptions_.push_back(model_->isBrowsingResults.subscribe(follow));
    subscriptions_.push_back(model_->modelChanged.subscribe([this] { syncFromModel(); }));
    const auto placeholder = [this](const auto&) {
        setPlaceholderText(QString::fromStdString(coordinator_.placeholder()));
    };
    // The placeholder also depends on the state and the indexed count.
    subscriptions_.push_back(model_->state.subscribe(placeholder));
    subscriptions_.push_back(model_->totalIndexedCount.subscribe(placeholder));
    // Brings the field up to date with the model before any change arrives.
    syncFromModel();
}

SearchField::~SearchField() = default;

bool SearchField::isCaretHidden() const {
    return caretStyle_->hidden;
}

void SearchField::syncFromModel() {
    const auto wanted = coordinator_.update(text().toStdString());
    if (wanted.text) setText(QString::fromStdString(*wanted.text));
    // setSelection takes a start and a length: a start of 3 and an end of 7 select 4 characters.
    if (wanted.selectionStart && wanted.selectionEnd)
        setSelection(*wanted.selectionStart, *wanted.selectionEnd - *wanted.selectionStart);
    if (wanted.caretHidden != caretStyle_->hidden) {
        caretStyle_->hidden = wanted.caretHidden;
        update();
    }
    setEnabled(wanted.enabled);
    setPlaceholderText(QString::fromStdString(wanted.placeholder));
}

bool SearchField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride &&
        isPanelShortcut(*static_cast<QKeyEvent*>(event))) {
        // Ignoring ShortcutOverride leaves the key to the shortcut system rather than to the
        // field.
        event->ignore();
        return true;
    }
    return QLineEdit::event(event);
}

void SearchField::keyPressEvent(QKeyEvent* event) {
    const auto command = commandOf(*event);
    if (!command) return QLineEdit::keyPressEvent(event);
    // Moving the selection changes which row an open preview should show.
    if (coordinator_.perform(*command)) {
        if (*command == Command::moveDown || *command == Command::moveUp) reloadPreview();
        return;
    }
    // When the coordinator leaves Ctrl+Backspace unhandled, the field deletes locally.
    if (*command == Command::deleteToBeginningOfLine) deleteToLineStart();
}

void SearchField::reloadPreview() {
    // Null when the field is not inside an OverlayPanel.
    auto* panel = qobject_cast<OverlayPanel*>(window());
    if (panel && panel->preview().isVisible()) panel->preview().reload();
}

// All the text before the caret, not Qt's word: the way Ctrl+Backspace's command reads.
void SearchField::deleteToLineStart() {
    // A selection reaching past the caret is deleted too. For "abcdef" with 2..5 selected, end is
    // 5 and "f" remains.
    const int end =
        hasSelectedText() ? std::max(cursorPosition(), selectionEnd()) : cursorPosition();
    if (end == 0) return;
    QString rest = text();
    rest.remove(0, end);
    setText(rest);
    setCursorPosition(0);
    // setText emits no textEdited, so the coordinator is told explicitly.
    coordinator_.edited(rest.toStdString());
}

} // namespace ulmaro
