#pragma once

#include "UlmaroAppKit/Shell/AppEnvironment.h"

#include <filesystem>
#include <memory>

namespace ulmaro {

class InMemorySettingsStore;
class ManualClock;
class ManualMainQueue;
class ManualSerialQueueFactory;
class Preferences;

/// The environment tests and benchmarks build the real coordinator over, each seam a fake
/// that does nothing or writes down what it was asked: main queue, clock, timers and serial
/// queues driven by hand, settings in memory, full disk access, a panel never on screen, no
/// frontmost application, login item, catalog prompt, drive or catalog, a tray that records.
/// A caller replaces what it exercises; a field added to `AppEnvironment` gets its still
/// default here once.
struct StillAppEnvironment {
    explicit StillAppEnvironment(std::filesystem::path home);

    std::shared_ptr<ManualMainQueue> mainQueue;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<ManualSerialQueueFactory> queues;
    std::shared_ptr<InMemorySettingsStore> settings;
    std::shared_ptr<Preferences> preferences;
    /// Over the fakes above.
    AppEnvironment environment;
};

} // namespace ulmaro
