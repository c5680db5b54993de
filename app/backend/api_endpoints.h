#pragma once

#include <QUrl>

namespace vx {

// Where the backend API lives: its main HTTPS address and the direct origin (the same API by
// IPv4 address). The defaults come from the build's endpoint set; tests pass their own.
struct ApiEndpoints {
    QUrl mainAddress;
    QUrl directOrigin;

    static ApiEndpoints defaults();
};

// The API's own origins are exactly these two, compared by scheme, host (ignoring case) and port
// (443 when none is named), and only over HTTPS: nothing else may see the session.
bool isOwnApiHost(const ApiEndpoints& endpoints, const QUrl& address);
bool isDirectApiOrigin(const ApiEndpoints& endpoints, const QUrl& address);
// An own origin and a path that needs the session.
bool requiresSession(const ApiEndpoints& endpoints, const QUrl& address);

}  // namespace vx
