/*
 * Runs HTTP requests as coroutines over Qt's network manager. A request is completed from the
 * client's options, then each hop passes the request interceptors and one transfer, during which
 * TransferWatch applies the time limits, the size limit and cancellation. A redirect within the
 * same origin starts another hop. The last answer goes through the response interceptors and then
 * the status check. A failed hop or a rejected status reaches the error interceptors before it is
 * thrown to the caller.
 */
#include "app/http/http_client.h"

#include <QCoro/QCoroSignal>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <chrono>
#include <cstdint>
#include <string>

namespace vx {

bool defaultStatusCheck(int status) { return status >= 200 && status <= 299; }
bool acceptEveryStatus(int) { return true; }

// The default hooks finish at once, so an interceptor overrides just the ones it needs.
QCoro::Task<> HttpInterceptor::onRequest(HttpRequest&) { co_return; }
QCoro::Task<> HttpInterceptor::onResponse(HttpResponse&) { co_return; }
QCoro::Task<> HttpInterceptor::onError(HttpException&) { co_return; }

// Each running request holds a shared pointer to this, so the client may be destroyed while its
// requests are in flight.
struct HttpClient::State {
    std::shared_ptr<HttpEnvironment> environment;
    HttpOptions options;
    std::vector<std::shared_ptr<HttpInterceptor>> interceptors;
};

namespace {

using Interceptors = std::vector<std::shared_ptr<HttpInterceptor>>;

// Guarded: a reply goes with its manager when the network is shut down under a transfer that
// never resumed.
class ReplyPtr {
public:
    explicit ReplyPtr(QNetworkReply* reply) : _reply(reply) {}
    ReplyPtr(const ReplyPtr&) = delete;
    ReplyPtr& operator=(const ReplyPtr&) = delete;
    ~ReplyPtr() {
        if (!_reply) return;
        // Disconnected first, because the handlers point at a watch that is destroyed just before
        // this. The deletion is deferred since the coroutine may have been resumed from one of the
        // reply's own signals.
        _reply->disconnect();
        _reply->deleteLater();
    }
    QNetworkReply* get() const { return _reply.data(); }
    QNetworkReply* operator->() const { return _reply.data(); }

private:
    QPointer<QNetworkReply> _reply;
};

std::string millisText(Clock::Duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// Runs the phase timers of one transfer, collects its body within the size limit and remembers
// why it was aborted.
class TransferWatch {
public:
    // The clock, the reply and the request are only referenced and must outlive the watch;
    // transfer declares them before it.
    TransferWatch(Clock& clock, QNetworkReply* reply, const HttpRequest& request, std::int64_t maxBytes)
        : _clock(clock), _reply(reply), _request(request), _maxBytes(maxBytes) {}

    void start() {
        // Tells a fresh connection from a kept one, which _connectTimeUp needs to know.
        QObject::connect(_reply, &QNetworkReply::socketStartedConnecting, _reply, [this] { _newConnection = true; });
        // Plain HTTP has no such signal; there the phase moves on with requestSent or the first
        // sign of an answer.
        QObject::connect(_reply, &QNetworkReply::encrypted, _reply, [this] { _connected(); });
        QObject::connect(_reply, &QNetworkReply::requestSent, _reply, [this] { _sent(); });
        QObject::connect(_reply, &QNetworkReply::metaDataChanged, _reply, [this] { _headersArrived(); });
        QObject::connect(_reply, &QNetworkReply::readyRead, _reply, [this] { _bodyArrived(); });
        QObject::connect(_reply, &QNetworkReply::downloadProgress, _reply, [this] { _received(); });
        if (_request.connectTimeout) {
            _limit = *_request.connectTimeout;
            _timer = _clock.singleShot(*_request.connectTimeout, [this] { _connectTimeUp(); });
        }
    }

    void stop() { _timer.cancel(); }
    void cancel() { _abort(HttpFailureKind::cancel); }

    std::optional<HttpFailureKind> abortedBy() const { return _abortedBy; }
    bool overLimit() const { return _overLimit; }
    Clock::Duration limit() const { return _limit; }
    std::int64_t maxBytes() const { return _maxBytes; }
    // Everything that arrived, once the transfer has finished.
    QByteArray takeBody() {
        // Picks up what is still unread in the reply, then moves the buffer out, so this is meant
        // to be called once.
        _body += _reply->readAll();
        return std::move(_body);
    }

private:
    // Goes forward only. Sending is skipped for a request without a body, and any progress in the
    // answer leads straight to receiving.
    enum class Phase { connecting, sending, receiving };

    void _abort(HttpFailureKind kind) {
        // The first reason wins: a cancel that follows a timeout does not change the reported
        // kind.
        if (_abortedBy) return;
        _abortedBy = kind;
        _timer.cancel();
        // A reply that Qt has already ended with an error finishes by itself: aborting it too
        // would end it a second time.
        if (_reply->isFinished() || _reply->error() != QNetworkReply::NoError) return;
        // Aborting reports progress once more; the handlers ignore it from here on, so the limit
        // the failure text names stays the one that ran out.
        _reply->abort();
    }
    void _arm(const std::optional<Clock::Duration>& limit, HttpFailureKind kind) {
        // The old timer goes even when the new phase has no limit, since the phase it measured is
        // over.
        _timer.cancel();
        if (!limit) return;
        _limit = *limit;
        _timer = _clock.singleShot(*limit, [this, kind] { _abort(kind); });
    }
    void _connectTimeUp() {
        if (_abortedBy) return;
        // The connect limit stands if a connection attempt was seen, or if there is no receive
        // limit to take over.
        if (_newConnection || !_request.receiveTimeout) {
            _abort(HttpFailureKind::connectionTimeout);
            return;
        }
        // No new connection was opened: the request went out on a kept one and all this time was
        // spent waiting for the answer, which the receive limit bounds.
        _phase = Phase::receiving;
        // The time already waited counts towards the receive limit. With 10 s to connect and 30 s
        // to receive, 20 s remain and a failure names 30 s; with 5 s to receive, the limit has
        // already passed and the transfer is aborted at once.
        const Clock::Duration waited = _limit;
        if (*_request.receiveTimeout <= waited) {
            _limit = *_request.receiveTimeout;
            _abort(HttpFailureKind::receiveTimeout);
            return;
        }
        const Clock::Duration full = *_request.receiveTimeout;
        _timer = _clock.singleShot(full - waited, [this, full] {
            _limit = full;
            _abort(HttpFailureKind::receiveTimeout);
        });
    }
    void _connected() {
        if (_abortedBy || _phase != Phase::connecting) return;
        // An empty body counts as none: there is nothing to send, so the wait for the answer
        // starts here.
        if (_request.body && !_request.body->empty()) {
            _phase = Phase::sending;
            _arm(_request.sendTimeout, HttpFailureKind::sendTimeout);
        } else {
            _phase = Phase::receiving;
            _arm(_request.receiveTimeout, HttpFailureKind::receiveTimeout);
        }
    }
    void _sent() {
        // Once the answer is being received, a late signal must not restart the timer.
        if (_abortedBy || _phase == Phase::receiving) return;
        _phase = Phase::receiving;
        _arm(_request.receiveTimeout, HttpFailureKind::receiveTimeout);
    }
    void _received() {
        if (_abortedBy) return;
        // Any piece of the answer also proves the request went out; the receive limit counts the
        // pause since the last piece.
        _phase = Phase::receiving;
        _arm(_request.receiveTimeout, HttpFailureKind::receiveTimeout);
    }
    void _headersArrived() {
        if (_abortedBy) return;
        // Refuses an announced excess before the body is collected. The header may be missing, as
        // in a chunked answer, so _bodyArrived counts the bytes as well.
        const QVariant announced = _reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > _maxBytes) {
            _refuseBody();
            return;
        }
        _received();
    }
    void _bodyArrived() {
        if (_abortedBy) return;
        // Taken as it comes, so the limit counts what was inflated, not what the wire carried.
        _body += _reply->readAll();
        // A body of exactly _maxBytes is accepted; one byte more is refused.
        if (_body.size() > _maxBytes) {
            _refuseBody();
            return;
        }
        _received();
    }
    void _refuseBody() {
        // Set before the abort, which may finish the reply at once; transfer then reads this flag
        // to tell an oversized body from a timeout.
        _overLimit = true;
        _body.clear();
        _abort(HttpFailureKind::badResponse);
    }

    Clock& _clock;
    QNetworkReply* _reply;
    const HttpRequest& _request;
    std::int64_t _maxBytes;
    Phase _phase = Phase::connecting;
    bool _newConnection = false;
    bool _overLimit = false;
    TimerHandle _timer;
    // The limit that a timeout failure names in its text.
    Clock::Duration _limit{};
    std::optional<HttpFailureKind> _abortedBy;
    QByteArray _body;
};

std::string timeoutMessage(HttpFailureKind kind, Clock::Duration limit) {
    switch (kind) {
    case HttpFailureKind::connectionTimeout: return "the connection was not up within " + millisText(limit);
    case HttpFailureKind::sendTimeout: return "the request was not sent within " + millisText(limit);
    // Stands for the receive timeout: transfer deals with cancellation and the size limit before
    // it asks for this text.
    default: return "no data arrived for " + millisText(limit);
    }
}

// Completes a request: what it sets itself wins, and the options fill in the rest. The later steps
// rely on this, as transfer dereferences maxResponseBytes and runRequest calls validateStatus
// without a check.
HttpRequest prepare(const HttpOptions& options, HttpRequest request) {
    const QUrl target = QUrl(QString::fromStdString(request.path));
    // A relative path resolves as a link does: "users" against a base path of "/api/" gives
    // "/api/users", but against "/api" it gives "/users". An absolute URL ignores the base.
    QUrl url = target.isRelative() ? options.baseUrl.resolved(target) : target;
    if (!request.query.empty()) {
        // Starts from the query already in the URL, so the request's parameters are added to it
        // and do not replace it.
        QUrlQuery query(url);
        for (const auto& [name, value] : request.query)
            query.addQueryItem(QString::fromStdString(name), QString::fromStdString(value));
        url.setQuery(query);
    }
    request.url = url;
    // The client's headers form the base, and the request's own are set over them.
    HttpHeaders merged = options.headers;
    for (const auto& [name, value] : request.headers.fields()) merged.set(name, value);
    request.headers = std::move(merged);
    if (!request.connectTimeout) request.connectTimeout = options.connectTimeout;
    if (!request.sendTimeout) request.sendTimeout = options.sendTimeout;
    if (!request.receiveTimeout) request.receiveTimeout = options.receiveTimeout;
    if (!request.responseType) request.responseType = options.responseType;
    if (!request.validateStatus) request.validateStatus = options.validateStatus;
    if (!request.validateStatus) request.validateStatus = defaultStatusCheck;
    if (!request.followRedirects) request.followRedirects = options.followRedirects;
    if (!request.maxResponseBytes) request.maxResponseBytes = options.maxResponseBytes;
    return request;
}

// Sorts failures in which no status arrived. Network, host and proxy errors count as connection
// errors, and whatever is not listed stays unknown.
HttpFailureKind failureKindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError: return HttpFailureKind::badCertificate;
    case QNetworkReply::OperationCanceledError: return HttpFailureKind::cancel;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpFailureKind::connectionError;
    default: return HttpFailureKind::unknown;
    }
}

// The errors Qt derives from the status line itself: the status check decides about those. Any
// other error came from the transfer.
bool isStatusError(QNetworkReply::NetworkError error, int status) {
    // Below 400 the status line causes no error in Qt, so an error beside a 200 means that the
    // transfer itself broke.
    if (status < 400) return false;
    // The ranges rely on Qt numbering its content and server errors in unbroken blocks. The errors
    // for 400 and 407 lie outside those blocks and are named singly.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           error == QNetworkReply::ProxyAuthenticationRequiredError;
}

// Carries out one hop. The parameters are taken by value because the coroutine's frame must own
// them while it is suspended. A status such as 404 is returned as a normal response; exceptions
// stand for transfers that failed or were stopped.
QCoro::Task<HttpResponse> transfer(std::shared_ptr<HttpEnvironment> environment, HttpRequest request) {
    // Checked before a reply exists, so a request cancelled beforehand sends nothing.
    if (request.cancelToken.isCancelled())
        throw HttpException(HttpFailureKind::cancel, "the request was cancelled", request.url);
    if (environment->isShutDown())
        throw HttpException(HttpFailureKind::cancel, "the network is shut down", request.url);

    QNetworkRequest qRequest(request.url);
    for (const auto& [name, value] : request.headers.fields())
        qRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    // Qt must not follow redirects itself, because runRequest checks the origin and runs the
    // interceptors for each hop.
    qRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    qRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qRequest.setSslConfiguration(environment->tls());

    const QByteArray body = request.body ? QByteArray::fromStdString(*request.body) : QByteArray();
    // The order of these locals matters, as they are destroyed in reverse: first the
    // subscriptions, then the watch their callbacks point to, then the reply.
    ReplyPtr reply(environment->network().sendCustomRequest(qRequest, QByteArray::fromStdString(request.method), body));
    TransferWatch watch(environment->clock(), reply.get(), request, *request.maxResponseBytes);
    watch.start();
    const Subscription onCancel = request.cancelToken.onCancel([&watch] { watch.cancel(); });
    const Subscription inFlight = environment->enterTransfer([&watch] { watch.cancel(); });

    // A reply that is already done, for instance after an abort from a callback registered above,
    // does not emit finished again, and waiting for it would never end.
    if (!reply->isFinished()) {
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    }
    watch.stop();

    // Comes before Qt's own error, which reports every abort as a cancelled operation and would
    // hide a timeout or an oversized body.
    if (const auto aborted = watch.abortedBy()) {
        if (*aborted == HttpFailureKind::cancel)
            throw HttpException(HttpFailureKind::cancel, "the request was cancelled", request.url);
        if (watch.overLimit()) {
            throw HttpException(HttpFailureKind::badResponse,
                                "the answer is longer than " + std::to_string(watch.maxBytes()) + " bytes",
                                request.url);
        }
        throw HttpException(*aborted, timeoutMessage(*aborted, watch.limit()), request.url);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const HttpFailureKind kind = failureKindOf(reply->error());
        throw HttpException(kind, reply->errorString().toStdString(), request.url);
    }

    // A status line is no answer yet: a body cut short or one that cannot be inflated fails the
    // whole request, whatever the status said.
    if (reply->error() != QNetworkReply::NoError && !isStatusError(reply->error(), status.toInt()))
        throw HttpException(HttpFailureKind::connectionError, reply->errorString().toStdString(), request.url);

    HttpResponse response;
    response.statusCode = status.toInt();
    response.url = request.url;
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.add(name.toStdString(), value.toStdString());
    const QByteArray data = watch.takeBody();
    // Plain text is decoded as UTF-8 and encoded again, so invalid bytes become replacement
    // characters; other types keep their bytes unchanged.
    if (request.responseType == HttpResponseType::plain) {
        response.body = QString::fromUtf8(data).toStdString();
    } else {
        response.body = data.toStdString();
    }
    co_return response;
}

// Any other 3xx status, such as 304, goes on to the status check as an ordinary answer.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    // An HTTPS URL without a port equals one with port 443. One default serves both sides, since
    // differing schemes fail the comparison anyway.
    const int defaultPort = a.scheme() == "https" ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

// Where the next hop goes, or none when the answer is no redirect to follow. A hop to another
// origin, a plain-text one from HTTPS included, is never taken: what it would carry (a code in a
// body, a query) and what would come back are not the origin's.
std::optional<QUrl> redirectTarget(const HttpRequest& request, const HttpResponse& response) {
    if (!request.followRedirects.value_or(true) || !isRedirect(response.statusCode)) return std::nullopt;
    const auto location = response.headers.get("Location");
    if (!location || location->empty()) return std::nullopt;
    // The header may hold a relative address: "next" seen from "/a/b" leads to "/a/next".
    const QUrl next = request.url.resolved(QUrl(QString::fromStdString(*location)));
    if (!next.isValid() || (next.scheme() != "https" && next.scheme() != "http")) return std::nullopt;
    if (!sameOrigin(request.url, next)) return std::nullopt;
    return next;
}

// The interceptors run in the order they were added and share one error object, so each sees the
// changes of those before it, and the caller gets the result.
QCoro::Task<> runErrorInterceptors(const Interceptors& interceptors, HttpException& error) {
    for (const auto& interceptor : interceptors) co_await interceptor->onError(error);
}

QCoro::Task<HttpResponse> runRequest(std::shared_ptr<HttpClient::State> state, HttpRequest request) {
    // A copy, so that an interceptor added while this request is suspended cannot disturb the
    // loops below.
    const Interceptors interceptors = state->interceptors;
    HttpRequest current = prepare(state->options, std::move(request));
    std::optional<HttpException> failure;
    std::optional<HttpResponse> response;
    for (int hop = 0;; ++hop) {
        try {
            // Runs again for every hop, on a request that still carries what the interceptors
            // changed for the previous one.
            for (const auto& interceptor : interceptors) co_await interceptor->onRequest(current);
            response = co_await transfer(state->environment, current);
        } catch (const HttpException& error) {
            // Stored for later because C++ does not allow co_await inside a catch block.
            // Exceptions of other types pass straight to the caller.
            failure = error;
        }
        if (failure) break;

        const auto next = redirectTarget(current, *response);
        if (!next) break;
        // With a maxRedirects of 2, two redirects are followed and a third redirect answer fails;
        // with 0 the first one does.
        if (hop >= current.maxRedirects) {
            failure = HttpException(HttpFailureKind::badResponse, "too many redirects", current.url, response);
            break;
        }
        current.url = *next;
        // The transfer goes by url alone; path follows it and query is emptied, because the new
        // address already contains its own query.
        current.path = next->toString().toStdString();
        current.query.clear();
        // A 303, and a 301 or 302 after a POST, continue as a GET without a body. A 307 or 308
        // repeats the method and body, as does a 301 after a PUT.
        if (response->statusCode == 303 ||
            ((response->statusCode == 301 || response->statusCode == 302) && current.method == "POST")) {
            current.method = "GET";
            current.body.reset();
            current.headers.remove("Content-Type");
        }
    }

    if (!failure) {
        // These run before the status check, so they also see, and may change, an answer that is
        // then rejected.
        for (const auto& interceptor : interceptors) co_await interceptor->onResponse(*response);
        if (!current.validateStatus(response->statusCode)) {
            failure = HttpException(HttpFailureKind::badResponse,
                                    "the server answered HTTP " + std::to_string(response->statusCode),
                                    current.url, response);
        }
    }
    if (failure) {
        co_await runErrorInterceptors(interceptors, *failure);
        throw *failure;
    }
    co_return std::move(*response);
}

}  // namespace

HttpClient::HttpClient(std::shared_ptr<HttpEnvironment> environment, HttpOptions options)
    : _state(std::make_shared<State>(State{std::move(environment), std::move(options), {}})) {}

const HttpOptions& HttpClient::options() const { return _state->options; }
HttpEnvironment& HttpClient::environment() const { return *_state->environment; }

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
    // Reaches requests started from now on; those already running keep the list they began with.
    _state->interceptors.push_back(std::move(interceptor));
}

const std::vector<std::shared_ptr<HttpInterceptor>>& HttpClient::interceptors() const {
    return _state->interceptors;
}

QCoro::Task<HttpResponse> HttpClient::fetch(HttpRequest request) const { return runRequest(_state, std::move(request)); }

QCoro::Task<HttpResponse> HttpClient::get(std::string path, HttpRequest request) const {
    // The method and path given here replace whatever the passed request held in those fields.
    request.method = "GET";
    request.path = std::move(path);
    return fetch(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::post(std::string path, HttpRequest request) const {
    request.method = "POST";
    request.path = std::move(path);
    return fetch(std::move(request));
}

}  // namespace vx
