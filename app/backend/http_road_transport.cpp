/*
 * Adapts the HTTP client to the road interface. send copies the request's fields into an
 * HttpRequest, waits for the complete answer and wraps its body in a WholeBody, which hands it out
 * as a single chunk.
 */
#include "app/backend/http_road_transport.h"

#include <utility>

namespace vx {
namespace {

class WholeBody final : public RoadBody {
public:
    explicit WholeBody(std::string body) : _body(std::move(body)) {}

    QCoro::Task<std::optional<std::string>> next() override {
        // An empty body still yields one empty chunk before the end is reported.
        if (_given) co_return std::nullopt;
        _given = true;
        co_return std::move(_body);
    }

private:
    std::string _body;
    bool _given = false;
};

class HttpRoadTransport final : public RoadTransport {
public:
    HttpRoadTransport(std::shared_ptr<HttpClient> client, Clock::Duration receiveLimit)
        : _client(std::move(client)), _receiveLimit(receiveLimit) {}

    QCoro::Task<RoadResponse> send(RoadRequest request) override {
        HttpRequest http;
        http.path = std::move(request.path);
        http.query = std::move(request.query);
        http.headers = std::move(request.headers);
        http.cancelToken = request.token;
        http.validateStatus = acceptEveryStatus;
        http.followRedirects = false;
        http.responseType = HttpResponseType::bytes;  // decoded strictly by the downloader
        http.receiveTimeout = _receiveLimit;
        // A local owner keeps the client alive during the wait; the code after it uses no members.
        const std::shared_ptr<HttpClient> client = _client;
        HttpResponse response = co_await client->fetch(std::move(http));
        RoadResponse answer;
        // A status of 0 or below is passed on as none.
        if (response.statusCode > 0) answer.status = response.statusCode;
        answer.headers = std::move(response.headers);
        // The body has fully arrived here, so next() never waits; the receive limit is set on the
        // request instead.
        answer.body = std::make_shared<WholeBody>(std::move(response.body));
        co_return answer;
    }

private:
    std::shared_ptr<HttpClient> _client;
    Clock::Duration _receiveLimit;
};

}  // namespace

std::shared_ptr<RoadTransport> httpRoadTransport(std::shared_ptr<HttpClient> client, Clock::Duration receiveLimit) {
    return std::make_shared<HttpRoadTransport>(std::move(client), receiveLimit);
}

}  // namespace vx
