#include "UlmaroApp/PanelProbes.h"

#include "UlmaroApp/TestMode.h"
#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Shell/AppCoordinator.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingStepView.h"
#include "UlmaroAppKit/UI/Panel/OverlayHeader.h"
#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"
#include "UlmaroAppKit/UI/Panel/OverlayView.h"
#include "UlmaroAppKit/UI/Panel/PanelTrayMenu.h"
#include "UlmaroAppKit/UI/Panel/PreviewWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWindow>
#include <cmath>

namespace ulmaro::PanelProbes {
namespace {

const char* stepName(std::optional<OnboardingStep> step) {
    if (!step) return "none";
    switch (*step) {
    case OnboardingStep::welcome:
        return "welcome";
    case OnboardingStep::permission:
        return "permission";
    case OnboardingStep::externalDrives:
        return "externalDrives";
    case OnboardingStep::indexing:
        return "indexing";
    case OnboardingStep::ready:
        return "ready";
    case OnboardingStep::contentFolders:
        return "contentFolders";
    case OnboardingStep::howToSearch:
        return "howToSearch";
    case OnboardingStep::tryThese:
        return "tryThese";
    }
    return "unknown";
}

const char* stateName(const IndexCoordinator::State& state) {
    return std::visit(
        [](const auto& s) -> const char* {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, IndexCoordinator::Indexing>)
                return "indexing";
            else if constexpr (std::is_same_v<S, IndexCoordinator::Ready>)
                return "ready";
            else if constexpr (std::is_same_v<S, IndexCoordinator::Refreshing>)
                return "refreshing";
            else if constexpr (std::is_same_v<S, IndexCoordinator::Failed>)
                return "failed";
            else
                return "loading";
        },
        state);
}

/// Tells the step on screen and where its buttons are, once the page swap and its layout
/// are done and the window is exposed; nothing while the panel is hidden (its show tells it
/// again).
class StepProbe final : public QObject {
public:
    StepProbe(OverlayPanel& panel, OverlayView& view, OnboardingViewModel& flow)
        : QObject(&view), panel_(&panel), panelObject_(&panel), view_(&view), flow_(flow) {
        panel.installEventFilter(this);
        subscription_ = flow.step.subscribe([this](const auto&) { later(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == panelObject_ && event->type() == QEvent::Show) later();
        return false;
    }

private:
    void later() {
        QTimer::singleShot(0, this, [this] { tell(); });
    }

    void tell() {
        if (!panel_ || !panel_->isVisible()) return;
        // Told once the window is on screen, so what it says can be clicked.
        if (!panel_->windowHandle() || !panel_->windowHandle()->isExposed()) {
            QTimer::singleShot(20, this, [this] { tell(); });
            return;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto step = flow_.step.get();
        // One write, so that a reader never sees the step without its buttons.
        std::string lines = std::string("step ") + stepName(step);
        auto* stepView = view_->findChild<OnboardingStepView*>();
        if (step && stepView && stepView->page()) {
            for (const auto* button : stepView->page()->findChildren<QAbstractButton*>()) {
                if (!button->isVisible()) continue;
                const QPoint centre = button->mapTo(panel_, button->rect().center());
                lines +=
                    "\nbutton " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) +
                    " " +
                    button->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString();
            }
        }
        TestMode::probe(lines);
    }

    QPointer<OverlayPanel> panel_;
    // Compared, never used: the panel tells its last events while it is being destroyed,
    // when a QPointer to it would cast what is no longer one.
    const QObject* panelObject_;
    OverlayView* view_;
    OnboardingViewModel& flow_;
    Subscription subscription_;
};

/// Tells when the preview comes and goes, and what the timing pill says each time the
/// panel shows ("pill" alone for none).
class WindowProbe final : public QObject {
public:
    WindowProbe(OverlayPanel& panel, OverlayView& view)
        : QObject(&view), panelObject_(&panel), previewObject_(&panel.preview()), view_(view) {
        panel.installEventFilter(this);
        panel.preview().installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The application's own word that the panel has the keyboard: the window manager's
        // can come first, before the application has even seen its panel mapped.
        if (watched == panelObject_ && event->type() == QEvent::WindowActivate)
            TestMode::probe("keyboard in the panel");
        if (watched == panelObject_ && event->type() == QEvent::WindowDeactivate)
            TestMode::probe("keyboard out of the panel");
        const bool shown = event->type() == QEvent::Show;
        if (!shown && event->type() != QEvent::Hide) return false;
        if (watched == previewObject_)
            TestMode::probe(shown ? "preview shown" : "preview hidden");
        else if (watched == panelObject_ && shown)
            QTimer::singleShot(0, this, [this] {
                const QString pill = view_.header()->pillText();
                TestMode::probe(pill.isEmpty() ? "pill" : "pill " + pill.toStdString());
            });
        return false;
    }

private:
    // Compared only, as the step probe's.
    const QObject* panelObject_;
    const QObject* previewObject_;
    OverlayView& view_;
};

} // namespace

void install(OverlayPanel& panel, OverlayView& view, AppCoordinator& coordinator) {
    auto& model = coordinator.overlayViewModel();
    auto probes = std::make_shared<std::vector<Subscription>>();
    probes->push_back(model.state.subscribe([&model](const OverlayResultState& state) {
        if (const auto* results = state.resultsIfAny()) {
            TestMode::mark("engine " + std::to_string(std::llround(results->took * 1e6)));
            TestMode::probe("query " + model.queryText.get());
            TestMode::probe("results " + std::to_string(results->rows.size()));
        } else if (state.isNoMatches()) {
            TestMode::probe("query " + model.queryText.get());
            TestMode::probe("results 0");
        }
    }));
    auto searchable = [&model, told = std::make_shared<bool>(false)] {
        if (*told || !model.isSearchEnabled()) return;
        *told = true;
        TestMode::probe("searchable");
    };
    probes->push_back(model.modelChanged.subscribe(searchable));
    searchable();
    probes->push_back(model.actionFailure.subscribe([](const std::optional<std::string>& line) {
        if (line) TestMode::probe("failure " + *line);
    }));
    // The tray's menu from the panel, in one write: its items that keys reach ("menu item"),
    // its lines that only tell ("menu text"), in order.
    if (auto* trayMenu = view.header()->findChild<PanelTrayMenu*>())
        QObject::connect(trayMenu, &PanelTrayMenu::shown, trayMenu, [](QMenu* menu) {
            std::string lines = "menu shown";
            for (const QAction* action : menu->actions())
                if (!action->isSeparator())
                    lines += (action->isEnabled() ? "\nmenu item " : "\nmenu text ") +
                             action->text().toStdString();
            // Its size beside its screen's available area, in logical pixels.
            const QRect area = menu->screen()->availableGeometry();
            lines += "\nmenu size " + std::to_string(menu->width()) + " " +
                     std::to_string(menu->height()) + " of " + std::to_string(area.width()) + " " +
                     std::to_string(area.height());
            TestMode::probe(lines);
        });
    QObject::connect(&view, &QObject::destroyed, [probes] { probes->clear(); });

    // The shortcut's account once it can no longer change by itself: the launch's retries
    // are over, or the session has no global keys (nothing is retried there).
    const auto shortcutSettled = [](bool unavailable) {
        if (unavailable) TestMode::probe("shortcut unavailable");
    };
    probes->push_back(coordinator.hotKeyUnavailable.subscribe(shortcutSettled));
    shortcutSettled(coordinator.hotKeyUnavailable.get());
    const auto noGlobalKeys = [](const HotKeyStatus& status) {
        if (!status.canChange()) TestMode::probe("shortcut none");
    };
    probes->push_back(coordinator.hotKeyStatus.subscribe(noGlobalKeys));
    noGlobalKeys(coordinator.hotKeyStatus.get());

    auto& index = coordinator.indexCoordinator();
    auto told = std::make_shared<std::string>(stateName(index.state()));
    TestMode::probe("index " + *told);
    index.onUpdate = [told,
                      forward = std::move(index.onUpdate)](const IndexCoordinator::State& state,
                                                           const IndexCoordinator::Store& store) {
        if (forward) forward(state, store);
        if (*told == stateName(state)) return;
        *told = stateName(state);
        TestMode::probe("index " + *told);
    };

    new StepProbe(panel, view, coordinator.onboardingViewModel());
    new WindowProbe(panel, view);
    // Where the keyboard goes inside the panel: a button by its title, the search field, or
    // any other widget by its class (which no step should hold).
    // In the other windows (Settings, the catalog window): "focus in <title>: " and the
    // same words, a button without a title by its tooltip.
    QObject::connect(
        qApp, &QApplication::focusChanged, &view,
        [panelObject = static_cast<const QObject*>(&panel)](QWidget*, QWidget* now) {
            if (!now || now->window() == panelObject) return;
            std::string what = now->metaObject()->className();
            if (const auto* button = qobject_cast<QAbstractButton*>(now))
                what = "button " +
                       (button->text().isEmpty()
                            ? QTextDocumentFragment::fromHtml(button->toolTip()).toPlainText()
                            : QString(button->text())
                                  .replace(QStringLiteral("&&"), QStringLiteral("&")))
                           .toStdString();
            TestMode::probe("focus in " + now->window()->windowTitle().toStdString() + ": " + what);
        });
    QObject::connect(qApp, &QApplication::focusChanged, &view,
                     [panelObject = static_cast<const QObject*>(&panel)](QWidget*, QWidget* now) {
                         if (!now || now->window() != panelObject) return;
                         if (const auto* button = qobject_cast<QAbstractButton*>(now))
                             TestMode::probe("focus button " +
                                             button->text()
                                                 .replace(QStringLiteral("&&"), QStringLiteral("&"))
                                                 .toStdString());
                         else if (qobject_cast<QLineEdit*>(now))
                             TestMode::probe("focus field");
                         else
                             TestMode::probe(std::string("focus ") +
                                             now->metaObject()->className());
                     });
}

} // namespace ulmaro::PanelProbes
