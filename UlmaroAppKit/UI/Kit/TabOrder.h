#pragma once

class QWidget;

namespace ulmaro {

/// Tab visits the widgets under `root` that take the keyboard by Tab in the order their
/// layouts hold them (a scroll area's page, a splitter's panes and a stack's pages
/// included), whatever order they were made in: rows rebuilt later take their place in the
/// form rather than the end of the chain. A widget that takes Tab is one stop, its insides
/// its own. GUI thread only.
void orderTabsAsLaidOut(QWidget& root);

} // namespace ulmaro
