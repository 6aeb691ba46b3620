#include "UlmaroKit/Scanning/IndexedFolders.h"

#include "UlmaroKit/Index/AttributeCarryForward.h"
#include "UlmaroKit/Index/IndexStore.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace ulmaro {
namespace {

// Folder path → record, built on the first question (the walk's first folder), so the
// coordinator that asks for it does not wait.
class IndexedFolderTable {
public:
    IndexedFolderTable(std::shared_ptr<const IndexStore> store, std::uint64_t trustedBefore)
        : store_(std::move(store)), trustedBefore_(trustedBefore) {}

    bool childFolders(const std::string& path, const WatchedFolder& found,
                      std::vector<std::string>& out) {
        if (found.changedAt >= trustedBefore_) return false;
        std::call_once(built_, [this] { build(); });
        const auto it = folders_.find(path);
        if (it == folders_.end()) return false;
        for (std::uint32_t child : csr_.ids(it->second))
            if (isFolderRecord(child)) out.emplace_back(store_->nameBytes(child));
        return true;
    }

private:
    bool isFolderRecord(std::uint32_t id) const {
        const RecordFlags flags = (*store_)[id].flags;
        return flags.contains(RecordFlags::isDirectory) && !flags.contains(RecordFlags::isSymlink);
    }

    static std::string joined(const std::string& folder, std::string_view name) {
        std::string path = folder;
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(name);
        return path;
    }

    void build() {
        csr_ = AttributeCarryForward::CSR::build(store_->recordSpan(), true);
        std::vector<std::pair<std::uint32_t, std::string>> pending;
        for (std::uint32_t id = 0; id < store_->count() && pending.empty(); ++id)
            if ((*store_)[id].parentID == FileRecord::rootParentID && store_->nameBytes(id).empty())
                pending.emplace_back(id, "/");
        // Down to the scanned root by names; the folders above it were not listed whole.
        std::string_view rest = store_->header().volumes.front().mountPath;
        while (!pending.empty()) {
            rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
            if (rest.empty()) break;
            const std::string_view part = rest.substr(0, rest.find('/'));
            rest.remove_prefix(part.size());
            auto [id, path] = std::move(pending.back());
            pending.clear();
            for (std::uint32_t child : csr_.ids(id))
                if (store_->nameBytes(child) == part && isFolderRecord(child))
                    pending.emplace_back(child, joined(path, part));
        }
        while (!pending.empty()) {
            auto [id, path] = std::move(pending.back());
            pending.pop_back();
            const auto children = csr_.ids(id);
            if (children.empty()) continue;
            for (std::uint32_t child : children)
                if (isFolderRecord(child))
                    pending.emplace_back(child, joined(path, store_->nameBytes(child)));
            folders_.emplace(std::move(path), id);
        }
    }

    std::shared_ptr<const IndexStore> store_;
    std::uint64_t trustedBefore_;
    std::once_flag built_;
    AttributeCarryForward::CSR csr_;
    std::unordered_map<std::string, std::uint32_t> folders_;
};

} // namespace

InotifyTree::KnownFolders IndexedFolders::of(std::shared_ptr<const IndexStore> store,
                                             double slackSeconds) {
    if (!store || store->header().volumes.empty()) return {};
    const std::uint64_t scanStart = store->header().volumes.front().lastEventID;
    const auto slack = static_cast<std::uint64_t>(std::clamp(slackSeconds, 0.0, 86400.0) * 1e9);
    if (scanStart <= slack) return {};
    auto table = std::make_shared<IndexedFolderTable>(std::move(store), scanStart - slack);
    return [table](const std::string& path, const WatchedFolder& found,
                   std::vector<std::string>& childFolders) {
        return table->childFolders(path, found, childFolders);
    };
}

} // namespace ulmaro
