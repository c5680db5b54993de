#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <QAbstractListModel>

#include "app/screen_models/list_edits.h"

namespace vx {

// A list model whose parts change by the rows that came, went or changed, never by a new list, so
// that a view keeps the delegates of every other row.
class SyncedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Makes `rows`, shown from row `first` on, into `next`: rows are told apart by `keyOf`, and a
    // kept row that differs is announced as changed. Repeated or reordered keys replace the part.
    template <typename Row, typename KeyOf>
    void _sync(std::vector<Row>& rows, std::vector<Row> next, int first, KeyOf keyOf);
};

template <typename Row, typename KeyOf>
void SyncedListModel::_sync(std::vector<Row>& rows, std::vector<Row> next, int first, KeyOf keyOf) {
    std::optional<std::vector<ListEdit>> edits;
    {
        std::vector<std::string_view> before;
        std::vector<std::string_view> after;
        before.reserve(rows.size());
        after.reserve(next.size());
        for (const Row& row : rows) before.push_back(keyOf(row));
        for (const Row& row : next) after.push_back(keyOf(row));
        edits = listEdits(before, after);
    }
    if (!edits) {
        if (!rows.empty()) {
            beginRemoveRows({}, first, first + static_cast<int>(rows.size()) - 1);
            rows.clear();
            endRemoveRows();
        }
        if (!next.empty()) {
            beginInsertRows({}, first, first + static_cast<int>(next.size()) - 1);
            rows = std::move(next);
            endInsertRows();
        }
        return;
    }
    for (const ListEdit& edit : *edits) {
        const auto at = rows.begin() + edit.first;
        if (edit.insert) {
            beginInsertRows({}, first + edit.first, first + edit.first + edit.count - 1);
            rows.insert(at, next.begin() + edit.first, next.begin() + edit.first + edit.count);
            endInsertRows();
        } else {
            beginRemoveRows({}, first + edit.first, first + edit.first + edit.count - 1);
            rows.erase(at, at + edit.count);
            endRemoveRows();
        }
    }
    int runStart = -1;
    const auto endRun = [&](int end) {
        if (runStart < 0) return;
        emit dataChanged(index(first + runStart), index(first + end - 1));
        runStart = -1;
    };
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[i] == next[i]) {
            endRun(i);
            continue;
        }
        rows[i] = std::move(next[i]);
        if (runStart < 0) runStart = i;
    }
    endRun(static_cast<int>(rows.size()));
}

}  // namespace vx
