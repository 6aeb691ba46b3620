/*
 * Paints result rows for the list and sizes each item. sizeHint and rowRect split an item the same
 * way: padding above the first row, a gap above the others, padding below the last, and the row
 * itself. paint reads the selection from the view model and the opacity from the ResultListView,
 * then hands off to the static paintRow. paintRow is also used by the warmUp functions on
 * off-screen images, so fonts and icons are loaded before the first keystroke. nameLayout turns
 * emphasizedName's runs into one bold-formatted, ellipsised line.
 */
#include "UlmaroAppKit/UI/Panel/ResultRowView.h"

#include "UlmaroAppKit/Panel/IconResolver.h"
#include "UlmaroAppKit/Panel/NameEmphasis.h"
#include "UlmaroAppKit/Panel/OverlayLayout.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Panel/ResultListModel.h"
#include "UlmaroAppKit/UI/Panel/ResultListView.h"
#include "UlmaroAppKit/UI/Qt/QtIconSource.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>

namespace ulmaro {
namespace {

constexpr int padding = int(OverlayLayout::resultListPadding);
constexpr int gap = int(OverlayLayout::resultRowSpacing);

} // namespace

ResultRowView::ResultRowView(std::shared_ptr<OverlayViewModel> model,
                             std::shared_ptr<IconResolver> icons, std::function<bool()> showsPaths,
                             QObject* parent)
    : QStyledItemDelegate(parent), model_(std::move(model)), icons_(std::move(icons)),
      showsPaths_(std::move(showsPaths)) {}

// With three rows, row 0 gets padding on top, row 1 the gap, and row 2 the gap plus padding below.
// A single row gets padding on both sides. This matches sizeHint.
QRect ResultRowView::rowRect(const QRect& itemRect, int row, int rowCount) {
    return itemRect.adjusted(padding, row == 0 ? padding : gap, -padding,
                             row == rowCount - 1 ? -padding : 0);
}

QSize ResultRowView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Assumes the view's model is a ResultListModel.
    const auto& model = *static_cast<const ResultListModel*>(index.model());
    const int count = model.rowCount();
    // The row's own height plus the same top and bottom insets that rowRect removes.
    const int height =
        int(OverlayLayout::rowHeight(model.row(index.row()).contentMatch.has_value())) +
        (index.row() == 0 ? padding : gap) + (index.row() == count - 1 ? padding : 0);
    return {option.rect.width(), height};
}

void ResultRowView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const auto& model = *static_cast<const ResultListModel*>(index.model());
    const RankedRow& row = model.row(index.row());
    const bool selected =
        model_->selectedID.get() == row.id || model_->extraSelectedIDs.get().count(row.id) > 0;
    // Saved and restored, so the list's opacity does not leak into other items.
    painter->save();
    // For any other widget qobject_cast yields null and the row paints fully opaque.
    if (auto* list = qobject_cast<const ResultListView*>(option.widget))
        painter->setOpacity(list->opacity());
    paintRow(*painter, rowRect(option.rect, index.row(), model.rowCount()), row, selected,
             QtIconSource::qIcon(icons_->icon(row)), !showsPaths_ || showsPaths_());
    painter->restore();
}

void ResultRowView::warmUp(IconResolver& icons) {
    // Every printable ASCII character, in each face a row uses: their glyphs are rendered
    // once, and kept.
    std::string glyphs;
    // From ' ' to '~' there are 95 characters.
    for (char c = ' '; c <= '~'; ++c)
        glyphs += c;
    // Off-screen target, never displayed; only the painting's side effects matter.
    QImage image(1200, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // 95 / 2 gives 47, so the ranges cover parts of the name with emphasis and leave the rest
    // plain, drawing both faces.
    const auto half = static_cast<std::int64_t>(glyphs.size() / 2);
    RankedRow file{.name = glyphs + ".txt",
                   .path = "/" + glyphs + "/a.txt",
                   .matchRanges = {{0, half}, {half + 1, half + 2}}};
    // A match with a non-empty preview makes paintRow draw the third line, using both monospaced
    // fonts.
    file.contentMatch = ContentSearcher::Hit{.path = file.path, .line = 1, .preview = glyphs};
    const QIcon fileIcon = QtIconSource::qIcon(icons.icon(file));
    paintRow(painter, image.rect(), file, false, fileIcon);
    const RankedRow other{.name = glyphs, .path = "/a", .matchRanges = {{half, 2 * half}}};
    paintRow(painter, image.rect(), other, false, fileIcon);
    // Painted as selected, so the accent fill path is exercised too.
    const RankedRow folder{.name = "a", .path = "/a", .isDirectory = true};
    paintRow(painter, image.rect(), folder, true, QtIconSource::qIcon(icons.icon(folder)));
}

void ResultRowView::warmUp(IconResolver& icons, const std::string& extension) {
    // Paints a single file row to load that extension's type and icon.
    QImage image(600, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const RankedRow file{.name = "a." + extension, .path = "/a." + extension};
    paintRow(painter, image.rect(), file, false, QtIconSource::qIcon(icons.icon(file)));
}

std::unique_ptr<QTextLayout> ResultRowView::nameLayout(const RankedRow& row, const QFont& font,
                                                       int width) {
    auto layout = std::make_unique<QTextLayout>();
    QString text;
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // text.size() counts UTF-16 units, so each bold range starts where its run lands in the
    // QString.
    for (const EmphasisRun& run : emphasizedName(row)) {
        const QString part = QString::fromStdString(run.text);
        if (run.bold) formats.append({int(text.size()), int(part.size()), bold});
        text += part;
    }
    // One line at most: cut at the tail with an ellipsis, judged with the bold face so the
    // cut never falls short.
    QFont boldFont = font;
    boldFont.setWeight(QFont::Bold);
    // The bold face is wider, so text elided against it still fits when only parts are bold.
    const QString elided = QFontMetrics(boldFont).elidedText(text, Qt::ElideRight, width);
    if (elided != text) {
        // kept is the number of units before the ellipsis. For "abcdefgh" elided to "abcd…", kept
        // is 4.
        const int kept = int(elided.size()) - 1;
        for (auto& range : formats)
            range.length = std::max(0, std::min(range.start + range.length, kept) - range.start);
        // Rebuilt from the original text plus U+2026, so the clipped ranges line up with it.
        text = text.left(kept) + QChar(0x2026);
    }
    layout->setText(text);
    layout->setFont(font);
    layout->setFormats(formats);
    // One unwrapped line, exactly `width` wide.
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) line.setLineWidth(width);
    layout->endLayout();
    return layout;
}

void ResultRowView::paintRow(QPainter& painter, const QRect& rect, const RankedRow& row,
                             bool isSelected, const QIcon& icon, bool showsFolder) {
    // Restored at the end, so fonts, pens and render hints stay local to the row.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isSelected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect), 6, 6);
        painter.fillPath(shape, Theme::accent(0.18));
    }
    // The 28-pixel icon sits 10 px from the left, centred vertically.
    icon.paint(&painter, QRect(rect.x() + 10, rect.y() + (rect.height() - 28) / 2, 28, 28));

    const QFont nameFont = Theme::font(13);
    const QFont folderFont = Theme::font(11);
    const QFont badgeFont = Theme::font(10, Theme::Weight::semibold);
    const QFont lineFont = Theme::font(10, Theme::Weight::medium, Theme::Design::monospaced);
    const QFont previewFont = Theme::font(11, Theme::Weight::regular, Theme::Design::monospaced);
    const QFontMetrics name(nameFont), folder(folderFont), badge(badgeFont), line(lineFont),
        preview(previewFont);
    const auto& match = row.contentMatch;
    // A match with an empty preview paints two lines, even though its item is sized for three.
    const bool thirdLine = match && !match->preview.empty();
    const int badgeHeight = badge.height() + 2;
    // An offline row's second line is at least as tall as its badge.
    const int secondHeight = std::max(folder.height(), row.isOffline() ? badgeHeight : 0);
    const int thirdHeight = thirdLine ? 1 + std::max(line.height(), preview.height()) : 0;
    // Height of the whole text block, which is centred vertically in the row at the next line but
    // one.
    const int total = name.height() + 1 + secondHeight + (thirdLine ? 1 + thirdHeight : 0);
    const int left = rect.x() + 48;
    // Text starts 48 px in, past the icon, and stops 10 px before the right edge.
    const int width = rect.right() - 10 - left;
    int y = rect.y() + (rect.height() - total) / 2;

    painter.setPen(Theme::text(Theme::Level::primary));
    nameLayout(row, nameFont, width)->draw(&painter, QPointF(left, y));
    y += name.height() + 1;

    int x = left;
    // The badge sits before the folder text and shifts x, which narrows the folder's width.
    if (const auto label = row.offlineLabel()) {
        const QString text = QString::fromStdString(*label);
        const int badgeWidth = badge.horizontalAdvance(text) + 12;
        const QRectF capsule(x, y + (secondHeight - badgeHeight) / 2.0, badgeWidth, badgeHeight);
        QPainterPath shape;
        shape.addRoundedRect(capsule, badgeHeight / 2.0, badgeHeight / 2.0);
        painter.fillPath(shape, Theme::primaryTint(0.08));
        painter.setFont(badgeFont);
        painter.setPen(Theme::text(Theme::Level::secondary));
        painter.drawText(capsule, Qt::AlignCenter, text);
        x += badgeWidth + 6;
    }
    // "/a/b.txt" gives "/a". For "/b.txt" the slash is at 0, max(0,1) keeps "/". Without a slash
    // the folder is empty.
    const auto slash = row.path.rfind('/');
    const std::string parent = slash == std::string::npos
                                   ? std::string()
                                   : row.path.substr(0, std::max<std::size_t>(slash, 1));
    painter.setFont(folderFont);
    painter.setPen(Theme::text(Theme::Level::secondary));
    const int folderWidth = rect.right() - 10 - x;
    // y still advances below, so hiding the folder keeps the row's height.
    if (showsFolder)
        painter.drawText(QRect(x, y, folderWidth, secondHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         folder.elidedText(QString::fromStdString(repairUtf8(parent)),
                                           Qt::ElideRight, folderWidth));
    y += secondHeight + 1;

    if (thirdLine) {
        y += 1;
        // The line number is drawn in the tertiary colour; the preview follows 6 px later.
        const QString number = QString::number(match->line);
        painter.setFont(lineFont);
        painter.setPen(Theme::text(Theme::Level::tertiary));
        const int numberWidth = line.horizontalAdvance(number);
        painter.drawText(QRect(left, y, numberWidth, thirdHeight - 1),
                         Qt::AlignLeft | Qt::AlignVCenter, number);
        const int previewLeft = left + numberWidth + 6;
        const int previewWidth = rect.right() - 10 - previewLeft;
        painter.setFont(previewFont);
        painter.setPen(Theme::text(Theme::Level::secondary));
        painter.drawText(QRect(previewLeft, y, previewWidth, thirdHeight - 1),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         preview.elidedText(QString::fromStdString(match->preview), Qt::ElideRight,
                                            previewWidth));
    }
    painter.restore();
}

} // namespace ulmaro
