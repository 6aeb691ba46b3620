#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class QMenu;

namespace ulmaro {

class AppCoordinator;
class MenuSpecFiller;
class OverlayHeader;
class OverlayPanel;

/// The tray's menu from the panel, for desktops that show no tray: the header's menu
/// button (shown only there) and F10 or the Menu key (always) pop up the menu the tray
/// shows, filled by the tray's own filler from the coordinator's menu, and a chosen item
/// goes to the coordinator as chosen in the panel. Lives as long as the header. GUI thread
/// only.
class PanelTrayMenu final : public QObject {
    Q_OBJECT
public:
    PanelTrayMenu(OverlayPanel& panel, OverlayHeader& header, std::weak_ptr<AppCoordinator> app);
    ~PanelTrayMenu() override;

    /// Pops the menu up under the header's right end; nothing while one is open.
    void popup();
    /// The menu on screen, none while it is closed.
    QMenu* openMenu() const;

signals:
    /// The menu popped up.
    void shown(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showButtonWhereNoTray();

    // Compared, never used: the panel tells its last events while it is being destroyed,
    // when a QPointer to it would cast what is no longer one.
    const QObject* panelObject_;
    OverlayHeader& header_;
    std::weak_ptr<AppCoordinator> app_;
    std::unique_ptr<MenuSpecFiller> filler_;
    QPointer<QMenu> menu_;
};

} // namespace ulmaro
