/*
 * Backs the exceptions screen: it copies the source's view, turns it into a panel and list rows,
 * and sends the user's edits back. Each source callback runs _refresh(), which replaces _view and
 * then emits signals, so an edit shows once the source reports it. Edits run as spawned coroutines
 * whose failures go to the log and, while the screen is there, to the user. The shared flag _alive
 * turns false when the screen is left or the model destroyed, and code after an await tests it
 * before touching the model.
 */
#include "app/screen_models/exceptions_screen_model.h"

#include <utility>

#include "app/exceptions_runtime/file_dialog_unavailable.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/text/text_trim.h"

namespace vx {

namespace {

void logFailure(std::string_view what, const std::exception_ptr& error) {
    logLine(log_tags::kScreensV1, "exceptions: " + std::string(what) + ": " + describeException(error));
}

QString q(const std::string& text) { return QString::fromStdString(text); }

QString colourName(PanelColour colour) {
    switch (colour) {
        case PanelColour::cyan: return QStringLiteral("cyan");
        case PanelColour::green: return QStringLiteral("green");
        case PanelColour::amber: return QStringLiteral("amber");
        case PanelColour::grey: break;
    }
    return QStringLiteral("grey");
}

QVariantList ownTiles(const std::vector<OwnTile>& tiles) {
    QVariantList out;
    for (const OwnTile& tile : tiles) {
        out.append(QVariantMap{{"id", q(tile.id)},
                               {"title", q(tile.title)},
                               {"subtitle", q(tile.subtitle)},
                               {"on", tile.on},
                               {"switchEnabled", tile.switchEnabled}});
    }
    return out;
}

}  // namespace

ExceptionsScreenModel::ExceptionsScreenModel(std::shared_ptr<ExceptionsScreenSource> source,
                                             std::shared_ptr<ScreenHost> host, QObject* parent)
    : QObject(parent), _source(std::move(source)), _host(std::move(host)), _list(new ExceptionsListModel(this)) {
    // Held weakly, because the source may keep this callback after the model is gone; the flag is
    // read as well, so that nothing refreshes once the screen is left.
    _source->onChange([this, alive = std::weak_ptr<bool>(_alive)] {
        if (const auto live = alive.lock(); live && *live) _refresh();
    });
    _leavingWatch = _host->leaving().onCancel([this] { _left(); });
    _refresh();
}

void ExceptionsScreenModel::_refresh() {
    // Taken before _view is replaced, so that the comparisons below see the old values.
    const bool wasLoaded = loaded();
    const bool wasEligible = eligible();
    const bool wasMasterOn = masterOn();
    _view = _source->view();
    if (loaded() != wasLoaded || eligible() != wasEligible) emit loadedChanged();
    if (masterOn() != wasMasterOn) emit masterOnChanged();
    // Has to follow the new _view, since panelValue() reads it.
    if (ExceptionsPanel next = panelValue(); next != _panel) {
        _panel = std::move(next);
        emit panelChanged();
    }
    _showList();
    emit changed();
}

void ExceptionsScreenModel::_showList() {
    ExceptionsListModel::Shown shown{.sites = _view.settings.sites, .masterOn = masterOn()};
    for (const CatalogService* service :
         exceptions_texts::visibleServices(_source->catalog(), _view.settings, _search)) {
        shown.services.push_back(exceptions_texts::serviceTile(*service, _view.settings, _view.newIds));
    }
    shown.programs.reserve(_view.settings.apps.size());
    for (const CustomApp& app : _view.settings.apps) {
        // A program counts as missing only after the installed check has run; before that, an id
        // absent from installed proves nothing.
        shown.programs.push_back({app, _view.installedChecked && _view.installed.count(app.id) == 0});
    }
    _list->show(std::move(shown));
}

void ExceptionsScreenModel::_setRefusal(std::optional<std::string> refusal) {
    if (refusal == _siteRefusal) return;
    _siteRefusal = std::move(refusal);
    emit siteRefusalChanged();
}

ExceptionsScreenModel::~ExceptionsScreenModel() {
    // Cancelled first, so that _left() does not run on a model being torn down. The flag then
    // stops coroutines still waiting, which hold their own reference to it.
    _leavingWatch.cancel();
    *_alive = false;
}

void ExceptionsScreenModel::_left() {
    // Takes effect once; clearing the flag also silences later refreshes and whatever coroutines
    // would do after their awaits.
    if (!*_alive) return;
    *_alive = false;
    const std::string draft = std::exchange(_siteDraft, std::string());
    // A blank draft needs no message; any other is reported as not added, and the dialog is told
    // it is done.
    if (trimmedText(draft).empty()) return;
    _host->snack(exceptions_texts::siteNotAdded(draft));
    emit siteDialogDone();
}

// Mixes the cached _view with connection state and rules read live from the source, so _view must
// be renewed before the call.
ExceptionsPanel ExceptionsScreenModel::panelValue() const {
    const VpnState state = _source->vpnState();
    return exceptions_texts::panel({.applying = _view.applying,
                                    .mode = state.mode,
                                    .connection = state.connection,
                                    .desired = _source->desiredRules(),
                                    .applied = _source->appliedRules(),
                                    .held = _view.settings.held,
                                    .lastOutcome = _view.lastOutcome});
}

std::vector<ServiceTile> ExceptionsScreenModel::serviceTiles() const {
    // Reads the source afresh and not _view, so the result can be ahead of the list rows until the
    // next refresh.
    const ExceptionsScreenView view = _source->view();
    std::vector<ServiceTile> tiles;
    for (const CatalogService* service : exceptions_texts::visibleServices(_source->catalog(), view.settings, _search)) {
        tiles.push_back(exceptions_texts::serviceTile(*service, view.settings, view.newIds));
    }
    return tiles;
}

std::vector<OwnTile> ExceptionsScreenModel::siteTiles() const {
    const ExceptionsScreenView view = _source->view();
    std::vector<OwnTile> tiles;
    for (const CustomSite& site : view.settings.sites) tiles.push_back(exceptions_texts::siteTile(site, view.settings));
    return tiles;
}

std::vector<OwnTile> ExceptionsScreenModel::programTiles() const {
    const ExceptionsScreenView view = _source->view();
    std::vector<OwnTile> tiles;
    for (const CustomApp& app : view.settings.apps) {
        tiles.push_back(exceptions_texts::programTile(app, view.settings, view.installed, view.installedChecked));
    }
    return tiles;
}

QVariantMap ExceptionsScreenModel::panel() const {
    // An absent line or button becomes an empty string in the map.
    const ExceptionsPanel& p = _panel;
    return {{"title", q(p.title)},
            {"colour", colourName(p.colour)},
            {"reconnectLine", q(p.reconnectLine.value_or(""))},
            {"outcomeLine", q(p.outcomeLine.value_or(""))},
            {"button", q(p.button.value_or(""))}};
}

QVariantList ExceptionsScreenModel::services() const {
    QVariantList out;
    for (const ServiceTile& tile : serviceTiles()) {
        QStringList lines;
        for (const std::string& line : tile.lines) lines.append(q(line));
        out.append(QVariantMap{{"id", q(tile.id)},
                               {"title", q(tile.title)},
                               {"isNew", tile.isNew},
                               {"lines", lines},
                               {"on", tile.on},
                               {"switchEnabled", tile.switchEnabled}});
    }
    return out;
}

QVariantList ExceptionsScreenModel::sites() const { return ownTiles(siteTiles()); }
QVariantList ExceptionsScreenModel::programs() const { return ownTiles(programTiles()); }

// The search is local: the list is filtered again from the cached _view, with no edit sent to the
// source. Unchanged text emits nothing.
void ExceptionsScreenModel::setSearch(const QString& text) {
    std::string next = text.toStdString();
    if (next == _search) return;
    _search = std::move(next);
    emit searchChanged();
    _showList();
    emit changed();
}

// Not wrapped in runSave(), so a failed load brings no save-failed snack; applyNow() works the
// same way.
void ExceptionsScreenModel::start() { spawn(_source->load(), "exceptions load"); }
void ExceptionsScreenModel::setMaster(bool on) {
    // The source's task goes through runSave(), which reports a failure; the setters below take
    // the same path. Success needs no step here, because the new state comes back through the
    // source's callback.
    spawn(runSave(_source->setMasterOn(on), "master"), "exceptions master");
}
void ExceptionsScreenModel::setService(const QString& id, bool on) {
    spawn(runSave(_source->setServiceOn(id.toStdString(), on), "service"), "exceptions service");
}
void ExceptionsScreenModel::hideService(const QString& id) {
    spawn(runSave(_source->removeService(id.toStdString()), "hide"), "exceptions hide");
}
void ExceptionsScreenModel::setSite(const QString& domain, bool on) {
    spawn(runSave(_source->setSiteOn(domain.toStdString(), on), "site"), "exceptions site");
}
void ExceptionsScreenModel::deleteSite(const QString& domain) {
    spawn(runSave(_source->removeSite(domain.toStdString()), "site delete"), "exceptions site delete");
}
void ExceptionsScreenModel::setProgram(const QString& id, bool on) {
    spawn(runSave(_source->setAppOn(id.toStdString(), on), "program"), "exceptions program");
}
void ExceptionsScreenModel::deleteProgram(const QString& id) {
    spawn(runSave(_source->removeApp(id.toStdString()), "program delete"), "exceptions program delete");
}
// A refusal left from an earlier attempt must not greet a newly opened dialog.
void ExceptionsScreenModel::openSiteDialog() { _setRefusal(std::nullopt); }
void ExceptionsScreenModel::submitSite(const QString& typed) {
    // Passed as parameters and not captured: the lambda object dies with this statement, while
    // parameters live on in the coroutine frame.
    spawn([](ExceptionsScreenModel* self, std::shared_ptr<bool> alive, std::string text) -> QCoro::Task<> {
        const bool added = co_await self->runSubmitSite(std::move(text));
        // added can be true although the model is gone, so the flag is tested before self is used.
        if (added && *alive) emit self->siteDialogDone();
    }(this, _alive, typed.toStdString()),
          "exceptions add site");
}
void ExceptionsScreenModel::addProgram() { spawn(runAddProgram(), "exceptions add program"); }
void ExceptionsScreenModel::resetToDefaults() { spawn(runReset(), "exceptions reset"); }
void ExceptionsScreenModel::applyNow() { spawn(_source->apply(), "exceptions apply"); }

// Answers true when the site was added. Otherwise the refusal is the source's own text, or
// kSaveFailed when the call threw, and it is kept in _siteRefusal while the screen is there.
QCoro::Task<bool> ExceptionsScreenModel::runSubmitSite(std::string typed) {
    const std::shared_ptr<bool> alive = _alive;
    const std::shared_ptr<ExceptionsScreenSource> source = _source;
    Outcome<std::optional<std::string>> answer = co_await settle(source->addSite(std::move(typed)));
    std::optional<std::string> refusal;
    if (answer.failed()) {
        logFailure("add site", answer.error());
        refusal = kSaveFailed;
    } else {
        refusal = answer.take();
    }
    // The model may be gone by now, so only locals are read.
    if (!*alive) co_return !refusal;
    _setRefusal(std::move(refusal));
    co_return !_siteRefusal;
}

QCoro::Task<> ExceptionsScreenModel::runAddProgram() {
    const std::shared_ptr<bool> alive = _alive;
    const std::shared_ptr<ExceptionsScreenSource> source = _source;
    std::optional<std::string> picked;
    // Only an unavailable file dialog is handled here; another exception leaves through the task.
    try {
        picked = co_await source->pickProgram();
    } catch (const FileDialogUnavailable& failure) {
        vx::logLine(log_tags::kScreensV1, std::string("program picker unavailable: ") + failure.what());
        if (*alive) _host->snack(exceptions_texts::kProgramPickerUnavailable);
        co_return;
    }
    if (!picked || !*alive) co_return;  // cancelled, or its screen is gone
    Outcome<std::optional<std::string>> answer = co_await settle(source->addProgram(*picked));
    // Logged before the flag is tested, so a failure is on record even when nobody is left to see
    // a snack.
    if (answer.failed()) logFailure("add program", answer.error());
    if (!*alive) co_return;
    const std::optional<std::string> refusal =
        answer.failed() ? std::optional<std::string>(kSaveFailed) : answer.take();
    if (refusal) _host->snack(*refusal);
}

QCoro::Task<> ExceptionsScreenModel::runReset() {
    const std::shared_ptr<bool> alive = _alive;
    const std::shared_ptr<ExceptionsScreenSource> source = _source;
    const bool answer = co_await _host->confirm({.title = kResetTitle, .text = kResetText, .confirmLabel = kResetConfirm});
    // The screen can be left while the question is open, and then even a yes resets nothing.
    if (!*alive || !answer) co_return;
    co_await runSave(source->reset(), "reset");
}

// Awaits one save and reports its failure. The flag and the host are copied first, and what is
// taken by value, since the model can be destroyed during the await. The log line is written
// either way, the snack only while the screen is there.
QCoro::Task<> ExceptionsScreenModel::runSave(QCoro::Task<> change, std::string what) {
    const std::shared_ptr<bool> alive = _alive;
    const std::shared_ptr<ScreenHost> host = _host;
    Outcome<void> stored = co_await settle(std::move(change));
    if (!stored.failed()) co_return;
    logFailure(what, stored.error());
    if (*alive) host->snack(kSaveFailed);
}

}  // namespace vx
