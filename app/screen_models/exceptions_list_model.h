#pragma once

#include <string>
#include <vector>


#include "app/exceptions/vpn_exceptions_settings.h"
#include "app/screen_models/exceptions_screen_texts.h"
#include "app/screen_models/synced_list_model.h"

namespace vx {

// The rows of the exceptions screen's one scrolling list, in the screen's order: the notice, the
// master switch, the status panel, the catalog's caption and search field, the services that
// match (or the line that none does), the own sites' caption, tiles and add button, the own
// programs' caption, note, tiles and add button, the reset button and the footnote. A change is
// announced as the rows that came, went or changed, never as a new list, so that a view keeps
// the delegates of every other row. A row's kind is its name here ("site"); the fixed rows
// carry only their kind. UI thread only.
class ExceptionsListModel final : public SyncedListModel {
    Q_OBJECT

public:
    enum Kind {
        intro,
        master,
        status,
        servicesCaption,
        search,
        service,
        nothingFound,
        sitesCaption,
        site,
        addSite,
        programsCaption,
        programsNote,
        program,
        addProgram,
        reset,
        footnote,
    };
    Q_ENUM(Kind)
    enum Role { kindRole = Qt::UserRole + 1, keyRole, titleRole, isNewRole, linesRole, onRole, switchEnabledRole };

    struct Program {
        CustomApp app;
        bool missing = false;  // its file was looked for and not found

        bool operator==(const Program&) const = default;
    };
    // What the rows show.
    struct Shown {
        std::vector<ServiceTile> services;
        std::vector<CustomSite> sites;
        std::vector<Program> programs;
        bool masterOn = false;
    };

    explicit ExceptionsListModel(QObject* parent = nullptr) : SyncedListModel(parent) {}

    void show(Shown next);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void _showNothingFound(bool shown);
    // The whole range of own tiles, for a change of the master switch.
    void _ownSwitchesChanged();

    int _firstServiceRow() const { return search + 1; }
    int _sitesCaptionRow() const { return _firstServiceRow() + static_cast<int>(_services.size()) + (_nothingFound ? 1 : 0); }
    int _firstSiteRow() const { return _sitesCaptionRow() + 1; }
    int _addSiteRow() const { return _firstSiteRow() + static_cast<int>(_sites.size()); }
    int _firstProgramRow() const { return _addSiteRow() + 3; }
    int _addProgramRow() const { return _firstProgramRow() + static_cast<int>(_programs.size()); }
    Kind _kindAt(int row) const;

    std::vector<ServiceTile> _services;
    bool _nothingFound = true;
    std::vector<CustomSite> _sites;
    std::vector<Program> _programs;
    bool _masterOn = false;
};

}  // namespace vx
