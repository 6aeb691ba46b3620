#pragma once

// The index a scan of a folder makes, written and loaded back as the application would,
// with the scan's start recorded as given (the watcher and the catch-up read it).

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Scanning/DirectoryScanner.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace ulmaro::test {

inline std::shared_ptr<const IndexStore> scannedIndex(const std::filesystem::path& root,
                                                      std::uint64_t scanStart,
                                                      const std::filesystem::path& indexPath,
                                                      ScanPolicy policy = ScanPolicy({})) {
    DirectoryScanner scanner(std::move(policy), 3, 0, "/nonexistent-home");
    scanner.setUnenterableMountPoints({});
    ScanResult result = scanner.scan(root.string(), 0);
    if (result.rootError != 0) return nullptr;
    const std::vector<VolumeEntry> volumes{{"test", root.string(), scanStart, true}};
    IndexWriter::write(result.builder, volumes, indexPath);
    return loadIndex(indexPath).store;
}

} // namespace ulmaro::test
