/*
 * Checks how PreviewLoader::load turns a path and a size box into one of four kinds of content: an
 * image fitted to the box, repaired text, a sorted folder listing, or facts for everything else
 * and every failure. It also checks PreviewWindow, which asks its pathProvider for a path on
 * show() or reload() and shows the loaded result later, so the tests wait with qWaitFor until
 * shownPath() matches. The fixture writes test files into a TempDir that each test owns.
 */
#include "UlmaroAppKit/UI/Panel/PreviewLoader.h"
#include "UlmaroAppKit/UI/Panel/PreviewWindow.h"
#include "support/TempDir.h"

#include <QImage>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ulmaro {
namespace {

using PreviewKind = PreviewContent::Kind;

class PreviewLoaderTest : public ::testing::Test {
protected:
    // Writes the bytes verbatim in binary mode, so invalid UTF-8 and NUL bytes survive; the
    // temporary stream is flushed and closed at the end of the statement, so the file is complete
    // before the path is returned.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir.path() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    test::TempDir dir;
};

// 2000x1000 into an 800x600 box scales by min(800/2000, 600/1000) = 0.4, giving 800x400 with the
// aspect ratio kept.
TEST_F(PreviewLoaderTest, ImagesAreDecodedToFitTheWindowNeverEnlarged) {
    QImage big(2000, 1000, QImage::Format_RGB32);
    big.fill(Qt::red);
    const std::string bigPath = (dir.path() / "big.jpg").string();
    ASSERT_TRUE(big.save(QString::fromStdString(bigPath), "JPEG"));
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::blue);
    // Saved as PNG under a name without an extension, so only the file's bytes can identify it as
    // an image.
    const std::string smallPath = (dir.path() / "no-extension").string();
    ASSERT_TRUE(small.save(QString::fromStdString(smallPath), "PNG"));

    auto fitted = PreviewLoader::load(bigPath, QSize(800, 600));
    ASSERT_EQ(fitted.kind, PreviewKind::image);
    EXPECT_EQ(fitted.image.size(), QSize(800, 400));
    // 40x30 already fits the 800x600 box, so it keeps its size instead of being scaled up.
    auto kept = PreviewLoader::load(smallPath, QSize(800, 600));
    ASSERT_EQ(kept.kind, PreviewKind::image) << "recognised by its bytes, not its name";
    EXPECT_EQ(kept.image.size(), QSize(40, 30));
}

TEST_F(PreviewLoaderTest, TextIsTheRepairedStartOfTheFile) {
    // The valid two-byte "é" is kept and the stray 0xFF byte becomes U+FFFD (EF BF BD in UTF-8).
    auto plain = PreviewLoader::load(write("a.txt", "caf\xC3\xA9 \xFF ok\n"), QSize(800, 600));
    ASSERT_EQ(plain.kind, PreviewKind::text);
    EXPECT_EQ(plain.text, QString::fromUtf8("caf\xC3\xA9 \xEF\xBF\xBD ok\n"));

    // An "é" split by the 64 KiB cut is dropped, not shown as a replacement character.
    std::string longText(PreviewLoader::textPrefixBytes - 1, 'a');
    // The prefix limit falls after textPrefixBytes - 1 'a's plus the lead byte 0xC3; the lone lead
    // byte is dropped, so exactly textPrefixBytes - 1 characters remain.
    longText += "\xC3\xA9 and more";
    auto cut = PreviewLoader::load(write("long.txt", longText), QSize(800, 600));
    ASSERT_EQ(cut.kind, PreviewKind::text);
    EXPECT_EQ(cut.text.size(), qsizetype(PreviewLoader::textPrefixBytes - 1));
    EXPECT_FALSE(cut.text.contains(QChar(0xFFFD)));
}

TEST_F(PreviewLoaderTest, FoldersAreSortedListings) {
    const auto folder = dir.path() / "folder";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // Expected order file1, File2, file10 ignores case and compares the digits as numbers; the
    // name with byte 0xFF is shown with U+FFFD and sorts first on its leading "b".
    for (const char* name : {"file10", "File2", "file1", "bad\xFFname"})
        std::ofstream(folder / name) << "x";
    auto listing = PreviewLoader::load(folder.string(), QSize(800, 600));
    ASSERT_EQ(listing.kind, PreviewKind::listing);
    EXPECT_EQ(listing.listing,
              (QStringList{QString::fromUtf8("bad\xEF\xBF\xBDname"), "file1", "File2", "file10"}));
}

TEST_F(PreviewLoaderTest, AnythingElseAndEveryFailureShowFacts) {
    // One input with the reason printed on failure and whether the facts must include a size.
    struct Row {
        const char* what;
        std::string path;
        bool hasSize;
    };
    // Four bytes including a NUL, so the content is not taken as text.
    const std::string binary = write("blob.bin", std::string("\x01\x02\x00\x03", 4));
    // Starts with the PNG signature but cannot be decoded, so it must fall back to facts rather
    // than an image.
    const std::string brokenImage = write("broken.png", "\x89PNG\r\n\x1A\n garbage");
    const std::string fifo = (dir.path() / "fifo").string();
    // Opening a FIFO for reading would wait for a writer; the row expects facts without a size.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<Row> rows = {
        {"binary", binary, true},
        {"an image that does not decode", brokenImage, true},
        {"a FIFO is never opened", fifo, false},
        {"gone", (dir.path() / "gone\xFF").string(), false},
        {"an empty file has no text to show", write("empty", ""), true},
    };
    for (const Row& row : rows) {
        auto content = PreviewLoader::load(row.path, QSize(800, 600));
        EXPECT_EQ(content.kind, PreviewKind::facts) << row.what;
        EXPECT_FALSE(content.name.isEmpty()) << row.what;
        EXPECT_EQ(!content.size.isEmpty(), row.hasSize) << row.what;
    }
    // The facts for the four-byte file read "4 bytes" even with a 1x1 box, since facts do not
    // depend on the box.
    EXPECT_EQ(PreviewLoader::load(binary, QSize(1, 1)).size, "4 bytes");
}

// What the preview cannot show as a picture or as text shows the icon its row has, drawn,
// and its facts: never a blank page.
TEST_F(PreviewLoaderTest, TheWindowShowsTheIconAndFactsOfWhatItCannotShow) {
    const std::string binary = write("blob.bin", std::string("\x01\x02\x00\x03", 4));
    const std::string empty = write("empty.txt", "");
    std::string selected;
    PreviewWindow window;
    // Captures selected by reference, so each show() or reload() loads whatever path selected
    // holds at that moment.
    window.pathProvider = [&] { return std::optional(selected); };
    // The facts are three lines: name, size ("Zero KB" for the empty file) and a "Modified" line.
    for (const auto& [path, lines] : {std::pair(binary, QStringList{"blob.bin", "4 bytes"}),
                                      std::pair(empty, QStringList{"empty.txt", "Zero KB"})}) {
        SCOPED_TRACE(path);
        selected = path;
        // The first pass opens the window; later passes reload it in place.
        window.isVisible() ? window.reload() : window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.shownPath() == path; }, 10'000));
        const QStringList shown = window.shownFacts().split(QLatin1Char('\n'));
        ASSERT_EQ(shown.size(), 3) << window.shownFacts().toStdString();
        EXPECT_EQ(shown.mid(0, 2), lines);
        EXPECT_TRUE(shown[2].startsWith("Modified ")) << shown[2].toStdString();
        const QImage icon = window.shownFactsIcon();
        ASSERT_FALSE(icon.isNull());
        // Counts pixels with any alpha; more than a twentieth of the icon's area must be drawn.
        int drawn = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                drawn += qAlpha(icon.pixel(x, y)) > 0;
        EXPECT_GT(drawn, icon.width() * icon.height() / 20) << "the icon is drawn, not blank";
    }
    window.close();
}

TEST_F(PreviewLoaderTest, TheWindowShowsOnlyTheNewestSelection) {
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i)
        paths.push_back(write("file" + std::to_string(i) + ".txt", "text " + std::to_string(i)));
    std::size_t selected = 0;
    PreviewWindow window;
    window.pathProvider = [&] { return std::optional(paths[selected]); };
    window.show();
    // Nineteen reloads in a row without waiting for any result; only the last should end up shown.
    for (selected = 1; selected < paths.size(); ++selected)
        window.reload();
    // The loop leaves selected at paths.size(), one past the end; stepping back keeps later
    // pathProvider calls in range.
    --selected;
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.shownPath() == paths.back(); }, 10'000));
    // Nothing older arrives afterwards.
    QTest::qWait(50);
    EXPECT_EQ(window.shownPath(), paths.back());
    window.close();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace ulmaro
