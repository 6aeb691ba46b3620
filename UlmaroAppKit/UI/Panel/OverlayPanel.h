#pragma once

#include "UlmaroAppKit/Panel/OverlayPanelWindow.h"
#include "UlmaroAppKit/UI/Panel/WindowManagerMove.h"

#include <QImage>
#include <QMargins>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QAction;
class QLineEdit;
class QVBoxLayout;

namespace ulmaro {

class PreviewWindow;
class SearchFieldFocus;

/// The search panel's window: frameless, above other windows, translucent with rounded
/// corners, off the task bar. It keeps no search state: what touches results goes out
/// through the closures the shell installs (an unset one makes its key or action do
/// nothing). One event filter, on the window and on the search field, applies the panel's
/// key rules before the field sees a key. Its preview window comes with it. GUI thread only.
class OverlayPanel final : public QWidget, public OverlayPanelWindow {
    Q_OBJECT
public:
    OverlayPanel();
    ~OverlayPanel() override;

    /// The selection's path as raw bytes, none when nothing is selected.
    std::function<std::optional<std::string>()> previewURLProvider;
    std::function<void()> onFindCopies;
    /// True when a path was copied.
    std::function<bool()> onCopyPath;
    /// True when the field holds a selection of the user's own (`fieldSelectionIsDeliberate`).
    std::function<bool()> fieldHasSelectedText;
    std::function<void()> onOpenTerminal;
    std::function<void()> onOpenSettings;
    std::function<void()> onToggleCheatSheet;
    std::function<void(int)> onQuickLookMove;
    std::function<bool()> isBrowsingResults = [] { return false; };
    /// Ctrl with "0" to "9", whether or not a filter has the digit.
    std::function<void(char)> onFilterDigit;
    std::function<void()> onReveal;
    /// F10 or the Menu key: the tray's menu, from the panel.
    std::function<void()> onOpenMenu;

    /// Puts `content` in the window (taking it); its first editable line edit is the field.
    /// A content with a fixed vertical size policy sets the window's height: the window
    /// follows each change of its height, keeping the top edge.
    void setContent(QWidget* content);
    /// The transparent margin around the panel that holds its shadow: only where a
    /// compositing manager can show translucent pixels; else 0 and the panel is opaque.
    int shadowMargin() const { return shadowMargin_; }
    /// The first editable line edit in `view`'s tree, depth first.
    static QLineEdit* firstTextField(QWidget* view);
    /// The time stamp of the X11 event that summoned the panel (the hot key's press), for the
    /// next activation; 0 for none.
    void setActivationTimestamp(std::uint32_t timestamp) { activationTimestamp_ = timestamp; }
    /// Applies `frame`, keeping the top edge when only the height changes, and raised as far
    /// as it must be for its bottom edge to stay on its screen's available area.
    void setFrame(const PanelRect& frame);
    /// `wanted` moved up onto the available area of the screen under its top edge.
    PanelRect raisedIntoView(const PanelRect& wanted) const;
    /// The top-left corner where the X server shows the panel now; none while it is not on
    /// screen (hidden, or mapped but not yet shown by the window manager).
    std::optional<PanelPoint> shownTopLeft() const;

    PreviewWindow& preview() { return *preview_; }

    // The window menu's actions.
    void copyPathSelected();
    void quickLookSelected();
    void findCopiesSelected();
    void openTerminalAtSelected();
    void openSettingsFromPanel();
    void toggleCheatSheet();

    // OverlayPanelWindow
    bool isVisible() const override { return QWidget::isVisible(); }
    PanelRect frame() const override;
    std::optional<PanelPoint> movedTopLeft() const override;
    void restorePositionOrCenter(std::optional<PanelPoint> savedTopLeft) override;
    void centerOnActiveScreen() override;
    void makeKeyAndOrderFront() override;
    void focusSearchField() override;
    void orderOut() override;
    void setOnResignKey(std::function<void()> handler) override {
        onResignKey_ = std::move(handler);
    }
    bool previewIsOnScreen() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool handleKey(QKeyEvent* key);
    bool isPanelShortcut(const QKeyEvent& key) const;
    void moveTopLeft(PanelPoint topLeft);
    /// Puts the panel back where it was placed when the window manager has shown it
    /// elsewhere, unless the user moved it.
    void keepPlace();
    void checkPlaceSoon();
    /// The keyboard is the panel's, Qt's focus window is the panel, yet the widgets were not
    /// activated: Qt took a quick return of the keyboard for no change.
    void takeSwallowedActivation();
    /// Once a drag by the window manager is over: focus that has not come back is a loss.
    void systemMoveEnded();
    void followContentSize();
    void givePreviewBackKeyboard();
    /// Beside the panel, on the screen that shows it; false where there is no room beside it.
    bool placePreview();
    /// Moves the window on the X server (logical pixels given), past Qt's lagging idea of it.
    void moveOnServer(PanelPoint topLeft);
    void keepDraggedPlaceOnScreen();
    /// No compositing manager on X11: an opaque window whose corners are cut by a shape.
    bool isShaped() const;

    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    PreviewWindow* preview_;
    SearchFieldFocus* fieldFocus_;
    std::vector<QAction*> actions_;
    std::function<void()> onResignKey_;
    std::uint32_t activationTimestamp_ = 0;
    std::optional<QPoint> dragOffset_;
    /// Where the panel was last placed, and whether the user has moved it since.
    std::optional<PanelPoint> placedAt_;
    /// The window manager's frame around the preview, as last seen.
    QMargins previewDecoration_;
    bool userMoved_ = false;
    /// Centred by the last placement, worked out for the height before the show laid the
    /// content out: the first other height, unless a key came first, is centred afresh (the
    /// first run's card on a short screen). Later changes keep the top edge.
    bool centredUntilUsed_ = false;
    double placedHeight_ = 0;
    /// A place the window manager put the panel again after it was put back from there: it
    /// insists, and is not fought.
    std::optional<PanelPoint> putBackFrom_;
    bool placeCheckPending_ = false;
    WindowManagerMove systemMove_{*this, [this] { systemMoveEnded(); }};
    int shadowMargin_ = 0;
    bool heightPending_ = false;
    QImage shadow_;
};

} // namespace ulmaro
