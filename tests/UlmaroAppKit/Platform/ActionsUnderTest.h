#pragma once

#include "UlmaroAppKit/Fakes/InMemoryPasteboard.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Platform/SystemResultActions.h"

#include <memory>
#include <optional>

namespace ulmaro::test {

/// What `ActionsUnderTest::outcome` gives for an action that was told to have worked.
inline const std::optional<ActionFailure> toldSuccess = ActionFailure{};

/// `SystemResultActions` over queues the test drains by hand.
struct ActionsUnderTest {
    std::shared_ptr<InMemoryPasteboard> pasteboard = std::make_shared<InMemoryPasteboard>();
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualSerialQueue> queue =
        std::make_shared<ManualSerialQueue>("app.ulmaro.result-actions", QueueQuality::utility);
    std::shared_ptr<ManualSerialQueue> examining =
        std::make_shared<ManualSerialQueue>("app.ulmaro.content-types", QueueQuality::utility);
    SystemResultActions actions{pasteboard, main, queue, examining};

    /// Asks one action through `ask` (given the `ActionDone` to pass on), runs the queues and
    /// returns what it told; none when it told nothing.
    template <class Ask>
    std::optional<ActionFailure> outcome(Ask ask) {
        std::optional<ActionFailure> told;
        ask([&told](const ActionFailure& failure) { told = failure; });
        queue->drain();
        main->drain();
        return told;
    }
};

} // namespace ulmaro::test
