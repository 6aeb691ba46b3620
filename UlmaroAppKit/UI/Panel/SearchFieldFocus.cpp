/*
 * Holds a keyboard-focus claim on a search field that may be disabled when the claim is made.
 * `claim` either focuses the field at once or marks the claim waiting. One event filter, on both
 * the window and the field, completes a waiting claim when the field is enabled or drops it when
 * the window hides.
 */
#include "UlmaroAppKit/UI/Panel/SearchFieldFocus.h"

#include <QEvent>
#include <QLineEdit>
#include <QWidget>

namespace ulmaro {

SearchFieldFocus::SearchFieldFocus(QWidget& window) : QObject(&window), window_(window) {
    window_.installEventFilter(this);
}

void SearchFieldFocus::setField(QLineEdit* field) {
    // Taking the filter off the old field keeps its enable changes from completing a claim meant
    // for the new one.
    if (field_) field_->removeEventFilter(this);
    field_ = field;
    waiting_ = false;
    if (field_) field_->installEventFilter(this);
}

bool SearchFieldFocus::claim() {
    if (!field_) return false;
    waiting_ = !field_->isEnabled();
    if (!waiting_) give();
    return true;
}

void SearchFieldFocus::give() {
    waiting_ = false;
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
}

bool SearchFieldFocus::eventFilter(QObject* watched, QEvent* event) {
    // An ancestor's change (the first run's header) reaches the field as its own.
    if (watched == field_ && event->type() == QEvent::EnabledChange && waiting_ &&
        field_->isEnabled())
        give();
    else if (watched == &window_ && event->type() == QEvent::Hide)
        waiting_ = false;
    return false;
}

} // namespace ulmaro
