#pragma once

#include "UlmaroAppKit/Platform/Observable.h"
#include "UlmaroAppKit/Settings/SettingsForm.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QScrollArea;
class QVBoxLayout;

namespace ulmaro {

class ShortcutRow;

/// The settings form: five sections (this computer, folders to skip, folders whose text is
/// read, the shortcut, results), each control writing its change at once. The lists and the
/// suggestions are rebuilt when the form is shown, after a change made in it and on every
/// change notice of the settings (also one made elsewhere). GUI thread only.
class SettingsView final : public QWidget {
public:
    explicit SettingsView(std::shared_ptr<SettingsForm> form, QWidget* parent = nullptr);

    SettingsForm& form() { return *form_; }
    QCheckBox& searchThisComputer() { return *searchThisComputer_; }
    QCheckBox& showPaths() { return *showPaths_; }
    QComboBox& resultLimit() { return *resultLimit_; }
    ShortcutRow& shortcutRow() { return *shortcutRow_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshControls();
    void rebuildLists();
    /// A form that showed whole grows its window, within the screen, rather than scroll
    /// when it gets taller (a message under the shortcut, a new row).
    void fitTaller();

    std::shared_ptr<SettingsForm> form_;
    QScrollArea* scroll_;
    QWidget* page_;
    /// The form showed whole at the last look: no scroll bar.
    bool showedWhole_ = false;
    /// Looks again for a window not yet on the screen, a while only: a minimised one is not.
    int waitsForTheScreen_ = 0;
    QCheckBox* searchThisComputer_;
    QCheckBox* showPaths_;
    QComboBox* resultLimit_;
    ShortcutRow* shortcutRow_;
    QVBoxLayout* exclusionRows_;
    QVBoxLayout* contentRows_;
    Subscription preferenceChanges_;
    Subscription listChanges_;
};

} // namespace ulmaro
