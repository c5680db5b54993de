/*
 * Holds the rows of a QML list and announces a new list as changes to the old one. Both ways in
 * end in show(), which gives the old and new rows to the base class together with a function that
 * reads a row's key.
 */
#include "app/screen_models/keyed_rows_model.h"

#include <map>

namespace vx {

void KeyedRowsModel::show(std::vector<Row> next) {
    const int before = count();
    _sync(_rows, std::move(next), 0, [](const Row& row) -> std::string_view { return row.key; });
    // Replacing one row by another keeps the number, so no count signal goes out.
    if (count() != before) emit countChanged();
}

void KeyedRowsModel::showKeyedByContent(const std::vector<QVariantMap>& next) {
    std::vector<Row> rows;
    rows.reserve(next.size());
    std::map<std::string, int> seen;
    for (const QVariantMap& shown : next) {
        std::string key;
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            const QByteArray value = it.value().toString().toUtf8();
            // Each part with its length: no two maps share a key.
            key += std::to_string(value.size()) + ':' + value.toStdString() + ';';
        }
        // Values "ab" and "c" give "2:ab;1:c;"; the first such row becomes "2:ab;1:c;#0" and its
        // repeat "2:ab;1:c;#1".
        const int repeat = seen[key]++;
        rows.push_back({key + '#' + std::to_string(repeat), shown});
    }
    show(std::move(rows));
}

int KeyedRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant KeyedRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const Row& row = _rows[static_cast<std::size_t>(index.row())];
    if (role == rowRole) return row.shown;
    if (role == keyRole) return QString::fromStdString(row.key);
    return {};
}

QHash<int, QByteArray> KeyedRowsModel::roleNames() const { return {{rowRole, "row"}, {keyRole, "key"}}; }

}  // namespace vx
