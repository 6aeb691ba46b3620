// A data folder on a disk too full to build the index: the user reads why, in the panel and
// on the log, and is never sent to the command-line tool.
#include "AppCoordinatorFixture.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "support/SmallTmpfs.h"

#include <cstring>
#include <gmock/gmock.h>

namespace ulmaro::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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
    EXPECT_THAT(said, HasSubstr("Not enough free disk space to rebuild the index. 524.3 MB "
                                "needed, "));
    EXPECT_THAT(said, HasSubstr(" free."));
    EXPECT_THAT(said, Not(HasSubstr("Search still works"))) << "there is no index to search";

    const auto& panel = app->overlayViewModel().state.get();
    EXPECT_EQ(panel, OverlayResultState::failed(said));
    EXPECT_THAT(f.errors, ::testing::ElementsAre("Ulmaro: " + said));

    // Asked again (Refresh), the same reason is not said twice.
    app->indexCoordinator().rebuildNow();
    f.main->drain();
    EXPECT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(app->overlayViewModel().state.get(), OverlayResultState::failed(said));
}

} // namespace
} // namespace ulmaro::test
