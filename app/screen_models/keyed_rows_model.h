#pragma once

#include <string>
#include <vector>

#include <QVariantMap>

#include "app/screen_models/synced_list_model.h"

namespace vx {

// A list of rows from outside data (cards, events, locations) for a view that makes only the rows
// on screen: each row is a map of what it shows, under a key that tells it from the others. A new
// list is announced as the rows that came, went or changed. A QML delegate reads its row as
// `row`. UI thread only.
class KeyedRowsModel final : public SyncedListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Row {
        std::string key;
        QVariantMap shown;

        bool operator==(const Row&) const = default;
    };
    enum Role { rowRole = Qt::UserRole + 1, keyRole };

    explicit KeyedRowsModel(QObject* parent = nullptr) : SyncedListModel(parent) {}

    void show(std::vector<Row> next);
    // Rows without a key of their own, each keyed by what it shows (and, for a repeat, by how
    // many came before it): a row that changes goes and comes anew.
    void showKeyedByContent(const std::vector<QVariantMap>& next);
    const std::vector<Row>& rows() const { return _rows; }
    int count() const { return static_cast<int>(_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    std::vector<Row> _rows;
};

}  // namespace vx
