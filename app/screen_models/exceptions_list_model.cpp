/*
 * Lays fixed rows, service tiles, own sites and own programs out as one flat list and tells views
 * which rows changed. show() takes a whole new state and syncs it group by group. rowCount() and
 * data() work out what a row is from the current group sizes, with no stored row table. The order
 * of Kind is therefore also the order of the rows, and fixed rows get their kind by arithmetic on
 * it.
 */
#include "app/screen_models/exceptions_list_model.h"

#include <string_view>

#include <QMetaEnum>
#include <utility>


namespace vx {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QString joinedLines(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& line : lines) out << q(line);
    return out.join(QLatin1Char('\n'));
}

}  // namespace

void ExceptionsListModel::show(Shown next) {
    const bool masterChanged = next.masterOn != _masterOn;
    // Set before the syncs, since a view may call data() during them and own tiles are built from
    // _masterOn.
    _masterOn = next.masterOn;
    _sync(_services, std::move(next.services), _firstServiceRow(),
          [](const ServiceTile& tile) -> std::string_view { return tile.id; });
    // The groups go from top to bottom: each start row depends on the sizes of the groups above
    // it, which must already be the new ones.
    _showNothingFound(_services.empty());
    _sync(_sites, std::move(next.sites), _firstSiteRow(),
          [](const CustomSite& site) -> std::string_view { return site.domain; });
    _sync(_programs, std::move(next.programs), _firstProgramRow(),
          [](const Program& program) -> std::string_view { return program.app.id; });
    if (masterChanged) _ownSwitchesChanged();
}

void ExceptionsListModel::_showNothingFound(bool shown) {
    if (shown == _nothingFound) return;
    // Right after the services, which are already synced. The flag has to flip between the begin
    // and end calls, because rowCount() counts it.
    const int row = _firstServiceRow() + static_cast<int>(_services.size());
    if (shown) {
        beginInsertRows({}, row, row);
        _nothingFound = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        _nothingFound = false;
        endRemoveRows();
    }
}

// The stored sites and programs do not hold the master switch, so its change has to be announced
// apart from theirs. The ranges are inclusive, and the empty tests keep them from running
// backwards, as 7 to 6 would with no services and no sites.
void ExceptionsListModel::_ownSwitchesChanged() {
    const QList<int> roles{switchEnabledRole};
    if (!_sites.empty()) emit dataChanged(index(_firstSiteRow()), index(_addSiteRow() - 1), roles);
    if (!_programs.empty()) emit dataChanged(index(_firstProgramRow()), index(_addProgramRow() - 1), roles);
}

int ExceptionsListModel::rowCount(const QModelIndex& parent) const {
    // The add-program row and the two fixed rows after it. With 3 services, 2 sites and 1 program,
    // the sites caption is row 8, add-site 11, the program 14 and add-program 15, so there are 18
    // rows.
    return parent.isValid() ? 0 : _addProgramRow() + 1 + (footnote - addProgram);
}

ExceptionsListModel::Kind ExceptionsListModel::_kindAt(int row) const {
    if (row < _firstServiceRow()) return static_cast<Kind>(row);
    if (row < _firstServiceRow() + static_cast<int>(_services.size())) return service;
    // Between the services and the sites caption there is at most the nothing-found row.
    if (row < _sitesCaptionRow()) return nothingFound;
    if (row == _sitesCaptionRow()) return sitesCaption;
    if (row < _addSiteRow()) return site;
    if (row < _firstProgramRow()) return static_cast<Kind>(addSite + (row - _addSiteRow()));
    if (row < _addProgramRow()) return program;
    return static_cast<Kind>(addProgram + (row - _addProgramRow()));
}

QVariant ExceptionsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const int row = index.row();
    const Kind kind = _kindAt(row);
    if (role == kindRole) return QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(kind));
    if (kind == service) {
        const ServiceTile& tile = _services[static_cast<std::size_t>(row - _firstServiceRow())];
        switch (role) {
            case keyRole: return q(tile.id);
            case titleRole: return q(tile.title);
            case isNewRole: return tile.isNew;
            case linesRole: return joinedLines(tile.lines);
            case onRole: return tile.on;
            case switchEnabledRole: return tile.switchEnabled;
            default: return {};
        }
    }
    if (kind != site && kind != program) {
        // Typed empty values, since an invalid QVariant would reach QML as undefined.
        if (role == isNewRole || role == onRole || role == switchEnabledRole) return false;
        if (role == keyRole || role == titleRole || role == linesRole) return QString();
        return {};
    }
    // The own tiles' texts are made for the rows a view asks for, never for the whole list.
    const OwnTile tile =
        kind == site ? exceptions_texts::siteTile(_sites[static_cast<std::size_t>(row - _firstSiteRow())], _masterOn)
                     : exceptions_texts::programTile(_programs[static_cast<std::size_t>(row - _firstProgramRow())].app,
                                                     _masterOn,
                                                     _programs[static_cast<std::size_t>(row - _firstProgramRow())].missing);
    switch (role) {
        case keyRole: return q(tile.id);
        case titleRole: return q(tile.title);
        case isNewRole: return false;
        case linesRole: return q(tile.subtitle);
        case onRole: return tile.on;
        case switchEnabledRole: return tile.switchEnabled;
        default: return {};
    }
}

QHash<int, QByteArray> ExceptionsListModel::roleNames() const {
    return {{kindRole, "kind"},   {keyRole, "key"}, {titleRole, "title"},
            {isNewRole, "isNew"}, {linesRole, "lines"}, {onRole, "on"}, {switchEnabledRole, "switchEnabled"}};
}

}  // namespace vx
