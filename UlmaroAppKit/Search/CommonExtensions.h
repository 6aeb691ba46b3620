#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ulmaro {

class IndexStore;

/// The extensions most common among a store's files, judged from stretches of records spread
/// evenly over it: what the panel's first rows most likely show. Lower-cased as the icons
/// key them; directories and names without one left out. Reads a few dozen pieces of the
/// store, whichever way it reads.
namespace CommonExtensions {

/// Stretches read, and the records in each.
inline constexpr std::size_t stretches = 64, stretchLength = 32;

/// At most `count`, most common first (ties by name); an extension seen once is left out.
std::vector<std::string> of(const IndexStore& store, std::size_t count);

} // namespace CommonExtensions
} // namespace ulmaro
