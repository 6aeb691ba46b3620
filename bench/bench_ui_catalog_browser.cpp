// The folder browser's list, offscreen, from a new listing to its painted rows and for a
// page of scrolling, in a folder of 100,000 children against one of 200, over the browser
// model on a catalog written to disk. Opening the folder times the model's sorted listing
// and what the view adds to it.
#include "PaintTiming.h"
#include "UiBenchMain.h"
#include "UlmaroAppKit/Catalogs/CatalogBrowserModel.h"
#include "UlmaroAppKit/Fakes/RecordingWorkspace.h"
#include "UlmaroAppKit/Text/UserLocale.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogBrowserView.h"
#include "tests/support/SyntheticIndex.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace ulmaro {
namespace {

/// A library of one catalog, "Camera", whose root holds "DCIM" of `count` photos with
/// synthetic names.
struct CameraLibrary {
    // Members are built in declaration order, so the temporary directory exists before the layout
    // takes its path and the layout exists before the library; reordering them would hand each an
    // unbuilt member. The directory is removed when the library is destroyed.
    QTemporaryDir dir;
    CatalogLayout layout{std::filesystem::path(dir.path().toStdString()) / "Catalogs"};
    CatalogLibrary library{layout};

    explicit CameraLibrary(std::size_t count) {
        CatalogInfo info;
        info.id = "camera";
        info.name = "Camera";
        info.volumeUUID = "uuid-camera";
        info.lastMountPath = "/media/Camera";
        info.rootRecordID = 0;
        IndexBuilder builder;
        // The root must be the first entry added, because DCIM names parent 0 and the info says
        // rootRecordID = 0.
        builder.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
        const std::uint32_t dcim = builder.addEntry("DCIM", 0, RecordFlags::isDirectory, 0);
        bench::SyntheticNames names(7);
        // Each photo gets attribute values that grow by one with i: i = 3 gives 2,400,003 and
        // 1,700,000,003.
        for (std::size_t i = 0; i < count; ++i)
            builder.setAttributes(builder.addEntry(names.fileName(), dcim, RecordFlags{}, 0),
                                  2'400'000 + i, 1'700'000'000u + std::uint32_t(i));
        // The index and then the info file must both be on disk before reloadAll, which makes the
        // library read the new catalog.
        IndexWriter::write(builder,
                           std::vector<VolumeEntry>{{info.volumeUUID, info.lastMountPath, 0, true}},
                           layout.indexURL(info.id));
        info.write(layout.infoURL(info.id));
        library.reloadAll();
    }
};

using bench::PaintCounter;
using bench::timeUntil;

// The camera comes before the model, which takes its library, and the workspace before the view.
struct Browser {
    CameraLibrary camera;
    CatalogBrowserModel model{camera.library};
    RecordingWorkspace workspace;
    CatalogBrowserView view{model, workspace, CatalogBrowserView::modelTexts()};
    PaintCounter counter;
    explicit Browser(std::size_t count) : camera(count) {
        model.select("camera");
        view.resize(900, 560);
        view.show();
        // The filter on the list's viewport makes the counter see every paint of the rows.
        view.list().viewport()->installEventFilter(&counter);
        QCoreApplication::processEvents();
    }
    // Opens the first item of the current listing, which is DCIM only while the model is at the
    // root, since the root holds nothing else.
    void openDCIM() { model.open(model.items.get().front()); }
};

void BM_OpenToPaintedList(benchmark::State& state) {
    const ScopedUserLocale locale("en_US");
    Browser browser(std::size_t(state.range(0)));
    for (auto _ : state) {
        // Each sample starts from the root so the open lists DCIM anew; processing events first
        // lets the root's own paints land before `before` is read.
        browser.model.goTo(0);
        QCoreApplication::processEvents();
        const int before = browser.counter.paints;
        // The sample ends at the first paint after the open; if timeUntil returns false the loop
        // stops.
        if (!timeUntil(
                state, [&] { browser.openDCIM(); }, [&] { return browser.counter.paints > before; },
                "the list never painted"))
            break;
    }
    state.counters["items"] = double(browser.model.items.get().size());
}

void BM_ScrollOnePage(benchmark::State& state) {
    const ScopedUserLocale locale("en_US");
    Browser browser(std::size_t(state.range(0)));
    browser.openDCIM();
    QCoreApplication::processEvents();
    QScrollBar& bar = *browser.view.list().verticalScrollBar();
    for (auto _ : state) {
        // Going back to the top when the next page would pass the maximum happens before the timer
        // starts, so it is not timed.
        if (bar.value() + bar.pageStep() > bar.maximum()) bar.setValue(0);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        bar.setValue(bar.value() + bar.pageStep());
        // repaint paints at once, so the time includes painting the rows of the new page.
        browser.view.list().viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

BENCHMARK(BM_OpenToPaintedList)
    ->Arg(200)
    ->Arg(100'000)
    ->Apply(bench::manualMilliseconds)
    ->Iterations(20);
BENCHMARK(BM_ScrollOnePage)
    ->Arg(200)
    ->Arg(100'000)
    ->Apply(bench::manualMilliseconds)
    ->Iterations(50);

} // namespace
} // namespace ulmaro

int main(int argc, char** argv) {
    return ulmaro::bench::runUiBenchmarks(argc, argv);
}
