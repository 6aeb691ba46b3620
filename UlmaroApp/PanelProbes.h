#pragma once

namespace ulmaro {

class AppCoordinator;
class OverlayPanel;
class OverlayView;

/// The probe file's lines about the panel, for the end-to-end tests (`TestMode::probe`):
/// "results N" per result list, after "query <text>", the text they answer; "searchable" once;
/// "index <state>" per change of the index's state (loading, indexing, refreshing, ready, failed);
/// and, while the panel shows, "step <name>" per first-run step on screen ("step none" once the
/// flow is over), each followed by "button <x> <y> <title>" for the step's buttons, their centres
/// in the panel window's coordinates; with times asked for (`TestMode::probeTimes`), "engine <µs>"
/// (the search's own time) before each "results N"; where the keyboard goes, "focus …" in the
/// panel and "focus in <window title>: …" in the other windows. GUI thread only.
namespace PanelProbes {

/// Installs them for as long as `view` lives; the coordinator must outlive it.
void install(OverlayPanel& panel, OverlayView& view, AppCoordinator& coordinator);

} // namespace PanelProbes
} // namespace ulmaro
