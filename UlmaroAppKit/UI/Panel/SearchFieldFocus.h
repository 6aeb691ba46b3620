#pragma once

#include <QObject>
#include <QPointer>

class QLineEdit;
class QWidget;

namespace ulmaro {

/// The search field's claim on the keyboard after the panel shows. While the index is still
/// being built the field is disabled, and a disabled widget refuses the focus; Qt does not
/// hand it over once the field is enabled, so the panel would stay shown and active with no
/// widget taking the typed keys. A claim the field cannot take at once waits for the field
/// to be enabled, until the window is hidden. GUI thread only.
class SearchFieldFocus final : public QObject {
public:
    explicit SearchFieldFocus(QWidget& window);

    /// The field that takes the claims; none drops a waiting one.
    void setField(QLineEdit* field);
    /// Puts the focus in the field, its text selected so typing replaces it: now when the
    /// field is enabled, else as soon as it is. False when there is no field.
    bool claim();
    /// A claim is waiting for the field to be enabled.
    bool isWaiting() const { return waiting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void give();

    QWidget& window_;
    QPointer<QLineEdit> field_;
    bool waiting_ = false;
};

} // namespace ulmaro
