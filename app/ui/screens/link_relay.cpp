/*
 * Opens a dialog's link through the system and shows the refusal text when there is no opener or
 * it turns the link down; only strictly parsed https addresses with a host get that far.
 */
#include "app/ui/screens/link_relay.h"

#include <QUrl>

#include "app/screen_models/screen_host.h"

namespace vx::ui {

LinkRelay::LinkRelay(QPointer<ShellServices> shell, std::shared_ptr<LinkOpener> links, QString refused)
    : _shell(std::move(shell)), _links(std::move(links)), _refused(std::move(refused)) {}

void LinkRelay::open(const QString& address) {
    const QUrl link(address, QUrl::StrictMode);
    if (!link.isValid() || link.scheme() != QStringLiteral("https") || link.host().isEmpty()) return;
    if (_links && _links->open(link)) return;
    if (_shell) _shell->snackBars().show({_refused, ScreenHost::kSnackShown, {}, {}, Qt::white, {}});
}

}  // namespace vx::ui
