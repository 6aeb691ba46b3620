// A data folder on a disk too full to build the index: the user reads why, in the panel and
// on the log, and is never sent to the command-line tool.
#include "AppCoordinatorFixture.h"
#include "UlmaroAppKit/Onboarding/OnboardingPage.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "support/SmallTmpfs.h"

#include <cstring>
#include <gmock/gmock.h>

namespace ulmaro::test {
namespace {

using ::testing::HasSubstr;

TEST(AppCoordinatorDiskSpace, ANearlyFullDataFolderSaysWhyThereIsNoIndex) {
    SmallTmpfs data(64 << 20); // 64 MB free, the guard wants 500 MB
    if (!data.mounted())
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(data.error());
    AppFixture f;
    f.completeOnboarding();
    f.options.indexPath = data / "Ulmaro" / "index.bin";
    f.options.scanRoot = f.home.string();
    std::filesystem::create_directories(f.home);
    auto app = f.make();
    f.main->drain();

    const auto* failed = std::get_if<IndexCoordinator::Failed>(&app->indexCoordinator().state());
    ASSERT_NE(failed, nullptr);
    const std::string said = failed->message;
    EXPECT_THAT(said, ::testing::MatchesRegex("Not enough free disk space to build the index\\. "
                                              "524\\.3 MB needed, [0-9.]+ MB free\\."))
        << "no index to rebuild, nor to search meanwhile";

    const auto& panel = app->overlayViewModel().state.get();
    EXPECT_EQ(panel, OverlayResultState::failed(said));
    EXPECT_THAT(f.errors, ::testing::ElementsAre("Ulmaro: " + said));
    // Dismissed and shown again, it still says why, not that it is getting ready.
    app->summon();
    app->dismissOverlay();
    app->summon();
    EXPECT_EQ(app->overlayViewModel().state.get(), OverlayResultState::failed(said));

    // Asked again (Refresh), the same reason is not said twice.
    app->indexCoordinator().rebuildNow();
    f.main->drain();
    EXPECT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(app->overlayViewModel().state.get(), OverlayResultState::failed(said));
}

// The first run on such a disk: the card that would count the files found says why none are
// being found, with what the index needs and what there is.
TEST(AppCoordinatorDiskSpace, TheFirstRunsCardSaysWhyNoIndexIsBeingBuilt) {
    SmallTmpfs data(64 << 20);
    if (!data.mounted())
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(data.error());
    AppFixture f;
    f.options.indexPath = data / "Ulmaro" / "index.bin";
    f.options.scanRoot = f.home.string();
    std::filesystem::create_directories(f.home);
    auto app = f.make();
    app->setupOnboarding(true, std::nullopt);
    auto& onboarding = app->onboardingViewModel();
    onboarding.advanceFromWelcome();
    f.main->drain();

    ASSERT_EQ(onboarding.step.get(), OnboardingStep::indexing);
    const auto* failed = std::get_if<IndexCoordinator::Failed>(&app->indexCoordinator().state());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(onboarding.indexingProblem.get(), failed->message);
    EXPECT_THAT(failed->message, HasSubstr("to build the index. 524.3 MB needed, "));
    EXPECT_EQ(OnboardingPage::title(onboarding), OnboardingPage::indexingStoppedTitle);
}

} // namespace
} // namespace ulmaro::test
