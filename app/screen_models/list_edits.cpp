/*
 * Works out which runs of rows to remove and insert to turn one keyed list into another. Both
 * lists are indexed by key, the kept rows are checked for order, and then the runs missing from
 * either side become the steps.
 */
#include "app/screen_models/list_edits.h"

#include <unordered_map>

namespace vx {
namespace {

// Each key's place; none when one repeats.
std::optional<std::unordered_map<std::string_view, int>> places(const std::vector<std::string_view>& keys) {
    // The map holds views, so the caller's key strings must stay alive until listEdits returns.
    std::unordered_map<std::string_view, int> out;
    out.reserve(keys.size());
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        if (!out.emplace(keys[i], i).second) return std::nullopt;
    }
    return out;
}

// The runs of rows of `keys` that `other` does not hold, as (first, count).
std::vector<std::pair<int, int>> runsMissingFrom(const std::vector<std::string_view>& keys,
                                                 const std::unordered_map<std::string_view, int>& other) {
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        if (other.count(keys[i]) != 0) continue;
        // A row right behind the last run extends it: missing rows 1, 2 and 4 give (1, 2) and (4,
        // 1).
        if (!runs.empty() && runs.back().first + runs.back().second == i) {
            ++runs.back().second;
        } else {
            runs.emplace_back(i, 1);
        }
    }
    return runs;
}

}  // namespace

std::optional<std::vector<ListEdit>> listEdits(const std::vector<std::string_view>& before,
                                               const std::vector<std::string_view>& after) {
    const auto was = places(before);
    const auto is = places(after);
    if (!was || !is) return std::nullopt;
    int last = -1;
    for (const std::string_view key : before) {
        const auto found = is->find(key);
        if (found == is->end()) continue;
        // Kept rows must rise in the new list. From a, b, c to c, a: a is found at 1, then c at 0,
        // so the result is none.
        if (found->second < last) return std::nullopt;
        last = found->second;
    }
    std::vector<ListEdit> edits;
    const std::vector<std::pair<int, int>> went = runsMissingFrom(before, *is);
    // From a, b, c, d to a, c, e this removes row 3, then row 1, then inserts at 2. Going
    // backwards, a removal leaves the places of earlier runs unmoved.
    for (auto run = went.rbegin(); run != went.rend(); ++run) edits.push_back({false, run->first, run->second});
    for (const auto& [first, count] : runsMissingFrom(after, *was)) edits.push_back({true, first, count});
    return edits;
}

}  // namespace vx
