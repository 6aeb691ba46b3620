/*
 * Chains the keyboard's Tab stops under a root widget in the order its layouts hold them, then
 * links each neighbouring pair with QWidget::setTabOrder. collectStops and collectLaidOut call
 * each other and append to one shared vector. A widget either becomes a stop or is opened up, in
 * one of these ways: a scroll area's page, a splitter's panes, a stack's pages, or its layout's
 * items in index order.
 */
#include "UlmaroAppKit/UI/Kit/TabOrder.h"

#include <QLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QWidget>
#include <vector>

namespace ulmaro {
namespace {

// Declared ahead because collectLaidOut and collectStops recurse into each other.
void collectStops(QWidget& widget, std::vector<QWidget*>& stops);

void collectLaidOut(QLayout& layout, std::vector<QWidget*>& stops) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (QWidget* widget = item->widget())
            collectStops(*widget, stops);
        else if (QLayout* inner = item->layout())
            collectLaidOut(*inner, stops);
    }
}

void collectStops(QWidget& widget, std::vector<QWidget*>& stops) {
    if (widget.focusPolicy() & Qt::TabFocus) {
        stops.push_back(&widget);
        return;
    }
    if (auto* scroll = qobject_cast<QScrollArea*>(&widget)) {
        if (QWidget* page = scroll->widget()) collectStops(*page, stops);
    } else if (auto* splitter = qobject_cast<QSplitter*>(&widget)) {
        for (int i = 0; i < splitter->count(); ++i)
            collectStops(*splitter->widget(i), stops);
    } else if (auto* stack = qobject_cast<QStackedWidget*>(&widget)) {
        for (int i = 0; i < stack->count(); ++i)
            collectStops(*stack->widget(i), stops);
    } else if (QLayout* layout = widget.layout()) {
        collectLaidOut(*layout, stops);
    }
}

} // namespace

void orderTabsAsLaidOut(QWidget& root) {
    std::vector<QWidget*> stops;
    collectStops(root, stops);
    // Starting at 1 links each stop to the one before it, so with zero or one stop nothing is
    // changed.
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

} // namespace ulmaro
