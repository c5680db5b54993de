#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vx {

// One step that turns a list into another: `count` rows taken out at `first`, or put in there.
struct ListEdit {
    bool insert = false;
    int first = 0;
    int count = 0;

    bool operator==(const ListEdit&) const = default;
};

// The steps from the rows keyed `before` to the rows keyed `after`, each at the row it has when
// its turn comes: the rows that went, from the last one back, then the rows that came, from the
// first one on. None when a key repeats in either list or the kept rows changed their order; the
// caller replaces the whole list then.
std::optional<std::vector<ListEdit>> listEdits(const std::vector<std::string_view>& before,
                                               const std::vector<std::string_view>& after);

}  // namespace vx
