// The application module: a tray icon and a floating search panel, loaded by the launcher
// (main.cpp) once it has become the one copy of the user session.

#include "UlmaroApp/AppAssembly.h"
#include "UlmaroApp/AppWindows.h"
#include "UlmaroApp/ApplicationLaunch.h"
#include "UlmaroApp/PanelWiring.h"
#include "UlmaroApp/QuitSignals.h"
#include "UlmaroApp/SettingsDamageNotice.h"
#include "UlmaroApp/TestMode.h"
#include "UlmaroAppKit/Platform/JsonFileSettingsStore.h"
#include "UlmaroAppKit/Shell/AppCoordinator.h"
#include "UlmaroAppKit/Shell/AppDelegate.h"
#include "UlmaroAppKit/Shell/AppMainMenu.h"
#include "UlmaroAppKit/UI/Kit/AppMenuShortcut.h"
#include "UlmaroAppKit/UI/MenuBar/TrayStatusItem.h"
#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"
#include "UlmaroAppKit/UI/Panel/PanelKeyCallbacks.h"
#include "UlmaroAppKit/UI/Qt/QtMainQueue.h"
#include "UlmaroAppKit/UI/X11/SharedColormap.h"
#include "UlmaroKit/Platform/AddressSpaceKeeper.h"
#include "UlmaroKit/Platform/WorkerPool.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

/// The save at the end while the event loop runs; see `ulmaroApplicationMain`.
std::function<void()>* saveAtExit = nullptr;

} // namespace

extern "C" int ulmaroApplicationMain(int argc, char** argv, ulmaro::ApplicationLaunch* launch) {
    using namespace ulmaro;
    auto mainQueue = std::make_shared<QtMainQueue>();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ulmaro"));
    QApplication::setDesktopFileName(QStringLiteral("ulmaro"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ulmaro/ulmaro.svg")));
    QApplication::setQuitOnLastWindowClosed(false);
    SharedColormap::install();
    launch->summonQueue->attach(mainQueue);
    TestMode::mark("qt ready");

    AppAssembly assembly(mainQueue, std::move(launch->summons));
    AppWindows windows(assembly);
    TestMode::mark("assembled");

    AppDelegate::Factories factories;
    factories.makeCoordinator = [&] {
        auto coordinator = AppCoordinator::create(assembly.environment(), assembly.options());
        TestMode::mark("coordinator made");
        return coordinator;
    };
    factories.attachWindows = [&](const std::shared_ptr<AppCoordinator>& app) {
        windows.attach(app);
    };
    factories.installPanelKeys = [&](const std::shared_ptr<AppCoordinator>& app) {
        PanelKeyCallbacks::install(assembly.panel(), app);
        addQuitShortcut(assembly.panel());
    };
    factories.buildPanelContent = [&](const std::shared_ptr<AppCoordinator>& app) {
        PanelWiring::buildContent(assembly.panel(), app, assembly.environment().preferences);
        TestMode::mark("panel built");
        assembly.tray().show();
        TestMode::mark("tray shown");
    };
    factories.terminate = [] {};
    factories.flushSettings = [&] { assembly.settings().flush(); };
    AppDelegate delegate(std::move(factories));

    const std::vector<std::string> arguments(argv, argv + argc);
    // A later copy has summoned the first; it saves nothing and starts no event loop.
    if (!delegate.launch(arguments)) return 0;
    TestMode::mark("launched");
    if (const auto& damage = assembly.settings().damage())
        showSettingsDamageNotice(assembly.settings().damagedPath(), *damage,
                                 assembly.panel().isVisible() ? &assembly.panel() : nullptr);

    QuitSignals quitSignals([] { QCoreApplication::quit(); });
    // The kernel's freeing of the memory, long on a loaded machine after a large first index,
    // and its release of the watches are left to a keeper that ends just after this process.
    // Made first, it lets go of our other descriptors while the save runs.
    std::optional<AddressSpaceKeeper> keeper;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&delegate, &keeper] {
        TestMode::mark("quitting");
        if (!keeper) keeper.emplace();
        QuitSignals::markQuitting();
        delegate.saveBeforeImmediateExit();
        TestMode::mark("saved");
    });
    std::function<void()> save = [&delegate] {
        QuitSignals::markQuitting();
        delegate.willTerminate();
    };
    // When the X connection breaks (a logout that ends the X server) Qt calls exit() from
    // the event loop, with no aboutToQuit: the save then runs among exit's handlers, while
    // this frame still lives. The worker pool is made first so that it is destroyed after
    // the save has stopped the watcher, whose walk runs on it. Once saved, the process ends
    // at once, as a quit does: the rest of exit's handlers would run beside threads still at
    // work (a sanitizer's leak check stopping them faulted on their thread-local blocks). The
    // status exit() was given cannot be read; Qt gives it only for failures.
    WorkerPool::shared();
    saveAtExit = &save;
    std::atexit([] {
        if (auto* pending = std::exchange(saveAtExit, nullptr)) {
            (*pending)();
            std::fflush(nullptr);
            ::_exit(EXIT_FAILURE);
        }
    });
    const int status = QApplication::exec();
    saveAtExit = nullptr;
    // What is worth keeping is saved. The work still under way (a first fill of sizes and
    // dates, a content build, the watches' walk, a tray host's D-Bus teardown) is dropped
    // with the process instead of waited for: each is redone, or cleaned up, at the next
    // start. Destroying it all took seconds after a large first index.
    const pid_t kept = keeper ? keeper->waitUntilHolding() : 0;
    TestMode::probe("memory kept by " + std::to_string(kept));
    if (keeper) TestMode::probe("watches kept by it " + std::to_string(keeper->descriptorsKept()));
    TestMode::mark("exiting");
    std::fflush(nullptr);
    ::_exit(status);
}
