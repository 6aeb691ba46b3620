/*
 * Picks an icon for each path by its suffix and name alone. Desktop entries use their own `Icon`
 * key and are cached per path. AppImages and `.app` paths share the generic application icon.
 * Every other file gets the icon of the MIME type guessed from its name, with a two-step theme
 * fallback that ends at a bundled symbol.
 */
#include "UlmaroAppKit/UI/Qt/QtIconSource.h"

#include "UlmaroAppKit/Panel/DesktopEntryIcon.h"
#include "UlmaroAppKit/Platform/SmallFile.h"
#include "UlmaroAppKit/UI/Kit/Symbols.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"

#include <QMimeDatabase>

namespace ulmaro {
namespace {

QIcon bundled(std::string_view symbol, int size) {
    return Symbols::icon(symbol, Theme::text(Theme::Level::secondary), size);
}

std::shared_ptr<const IconImage> image(QIcon icon) {
    return std::make_shared<QtIconImage>(std::move(icon));
}

QIcon themed(const QString& name, const QIcon& fallback) {
    if (name.isEmpty()) return fallback;
    return QIcon::fromTheme(name, fallback);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

std::shared_ptr<const IconImage> QtIconSource::iconForFile(const std::string& path) {
    if (endsWith(path, ".desktop")) return desktopEntryIcon(path);
    if (endsWith(path, ".AppImage") || endsWith(path, ".app")) return genericApplicationIcon();
    // Only the last path component is matched, so a dot in a folder name cannot sway the type; for
    // example, "/a.b/report.pdf" is looked up as "report.pdf".
    const auto slash = path.rfind('/');
    const QString name =
        QString::fromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The fallback chain runs from the type's own icon, to its generic icon, to the bundled "doc"
    // symbol.
    const QIcon generic = themed(type.genericIconName(), bundled("doc", bundledSize_));
    return image(themed(type.iconName(), generic));
}

// A list of folders or AppImages would otherwise look each row up in the theme, with its
// fallback drawn anew, every time it is painted.
std::shared_ptr<const IconImage> QtIconSource::iconForFolder(const std::string&) {
    if (!folder_)
        folder_ = image(themed(QStringLiteral("folder"), bundled("folder", bundledSize_)));
    return folder_;
}

std::shared_ptr<const IconImage> QtIconSource::genericApplicationIcon() {
    if (!application_)
        application_ = image(
            themed(QStringLiteral("application-x-executable"), bundled("app.badge", bundledSize_)));
    return application_;
}

std::shared_ptr<const IconImage> QtIconSource::desktopEntryIcon(const std::string& path) {
    if (auto it = desktopEntries_.find(path); it != desktopEntries_.end()) return it->second;
    const auto file = SmallFile::read(path, 256 * 1024);
    std::optional<std::string> name;
    // Any status other than `read` leaves `name` empty, so the entry gets the generic application
    // icon; that result is cached as well, so the file is not read again.
    if (file.status == SmallFile::Status::read) name = ulmaro::desktopEntryIcon(file.bytes);
    QIcon icon;
    // A name starting with '/' is loaded as an image file path; any other name is looked up in the
    // icon theme.
    if (name && name->starts_with('/'))
        icon = QIcon(QString::fromStdString(*name));
    else if (name)
        icon = QIcon::fromTheme(QString::fromStdString(*name));
    auto result = icon.isNull() ? genericApplicationIcon() : image(std::move(icon));
    desktopEntries_.emplace(path, result);
    return result;
}

QIcon QtIconSource::qIcon(const std::shared_ptr<const IconImage>& image) {
    if (auto* qt = dynamic_cast<const QtIconImage*>(image.get())) return qt->icon();
    return {};
}

} // namespace ulmaro
