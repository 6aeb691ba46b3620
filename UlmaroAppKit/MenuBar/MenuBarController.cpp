/*
 * Drives the tray status item from view models: each update sets the icon, the tooltip and a menu
 * that MenuBarMenuBuilder builds, and the view reports opening, closing and chosen items back
 * through the listener. Menus that arrive while the menu is open wait in `pending_` and are shown
 * once it closes. While it is open, the builder's timer retitles the health lines through
 * `retitleHealthLines`, which also updates `shown_`. A repeating timer steps the working glyph
 * through its animation phases.
 */
#include "UlmaroAppKit/MenuBar/MenuBarController.h"

#include <utility>

namespace ulmaro {

MenuBarController::MenuBarController(std::shared_ptr<StatusItemView> view,
                                     MenuBarMenuBuilder::Environment environment,
                                     MenuBarMenuBuilder::Callbacks callbacks)
    : view_(std::move(view)), timers_(environment.timers), clock_(environment.clock),
      menuBuilder_(std::move(environment), std::move(callbacks)) {
    // The lambda captures `this`. The builder is a member, so it and its refresh timer go no
    // further than this controller.
    menuBuilder_.onRetitleHealthLines = [this](const std::vector<std::string>& titles) {
        retitleHealthLines(titles);
    };
    view_->setListener(this);
    update(initialViewModel());
}

MenuBarController::~MenuBarController() {
    // Clears the listener so the view keeps no pointer to a controller that is going away.
    view_->setListener(nullptr);
}

MenuBarViewModel MenuBarController::initialViewModel() {
    return {.indexState = MenuBarViewModel::Loading{},
            .startAtLogin = LoginItemViewModel::DisplayState::off};
}

void MenuBarController::setHealthProvider(MenuBarMenuBuilder::HealthProvider provider) {
    menuBuilder_.healthProvider = std::move(provider);
}

void MenuBarController::update(const MenuBarViewModel& viewModel) {
    applyIconState(viewModel.iconState());
    view_->setToolTip(viewModel.summaryLine(clock_->now()));
    show(menuBuilder_.buildMenu(viewModel));
}

void MenuBarController::applyIconState(const MenuBarViewModel::IconState& state) {
    currentGlyph_ = state.glyph;
    // The phase resets only off the working glyph. Repeated updates while working therefore
    // continue the animation instead of restarting it at phase 0.
    if (state.glyph != Glyph::working) animationPhase_ = 0;
    accessibilityDescription_ = state.accessibilityDescription;
    view_->setIcon(state.glyph, animationPhase_, accessibilityDescription_);
    // An existing timer is kept rather than rescheduled, so updates while working don't disturb
    // its cadence.
    if (state.glyph != Glyph::working) {
        animationTimer_.reset();
    } else if (!animationTimer_) {
        animationTimer_ =
            timers_->scheduleRepeating(animationInterval, [this] { advanceAnimation(); });
    }
}

void MenuBarController::advanceAnimation() {
    // Guards against a tick that comes after the glyph has changed.
    if (currentGlyph_ != Glyph::working) return;
    // Wraps to 0 after phase `animationPhases - 1`.
    animationPhase_ = (animationPhase_ + 1) % animationPhases;
    view_->setIcon(Glyph::working, animationPhase_, accessibilityDescription_);
}

void MenuBarController::show(MenuSpec menu) {
    // The open menu is never swapped under the user. Only the latest menu is kept, and earlier
    // pending ones are dropped.
    if (menuOpen_) {
        pending_ = std::move(menu);
        return;
    }
    // Equal menus skip `setMenu`. `hasShownMenu_` makes the first menu reach the view even if it
    // equals a default `shown_`.
    if (hasShownMenu_ && menu == shown_) return;
    shown_ = std::move(menu);
    hasShownMenu_ = true;
    view_->setMenu(shown_);
}

void MenuBarController::menuWillOpen() {
    // Still closed: the menu built anew replaces the shown one before it opens.
    menuBuilder_.aboutToOpen();
    menuOpen_ = true;
    // The builder refreshes this many lines. Zero schedules no refresh timer.
    menuBuilder_.menuWillOpen(shown_.healthLineIndexes().size());
}

void MenuBarController::menuDidClose() {
    menuOpen_ = false;
    menuBuilder_.menuDidClose();
    // `exchange` clears `pending_` first, and `menuOpen_` is already false, so `show` applies the
    // menu instead of deferring it again.
    if (auto pending = std::exchange(pending_, std::nullopt)) show(std::move(*pending));
}

void MenuBarController::retitleHealthLines(const std::vector<std::string>& titles) {
    // The shown menu keeps what the item shows, so a later equal menu is still recognised.
    const auto indexes = shown_.healthLineIndexes();
    // Bounded by both sizes, so extra titles or extra lines are left alone.
    for (std::size_t i = 0; i < titles.size() && i < indexes.size(); ++i)
        shown_.items[indexes[i]].title = titles[i];
    view_->retitleHealthLines(titles);
}

void MenuBarController::perform(MenuAction action, const std::optional<std::string>& payload) {
    menuBuilder_.perform(action, payload);
}

} // namespace ulmaro
