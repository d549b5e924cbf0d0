#pragma once

#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::boardsdk::test {

// Stands for the HTTP service: records what the API classes ask for and answers with scripted envelopes (or
// throws a scripted failure), so that requests and reply mappings are checked without a network.
class RecordingHttpService : public HttpService {
public:
    struct Call {
        QByteArray method;
        QString path;
        std::optional<Json> body;
        RequestExtras extras;
        std::optional<std::chrono::milliseconds> receiveTimeout;
    };

    static std::shared_ptr<RecordingHttpService> make()
    {
        return std::shared_ptr<RecordingHttpService>(new RecordingHttpService());
    }

    // The next reply, as the real service would hand it over (already an envelope).
    void reply(Json envelope)
    {
        answers.push_back([envelope]() -> Json { return envelope; });
    }
    template <typename E> void fail(E error)
    {
        answers.push_back([error]() -> Json { throw error; });
    }

    Task<Json> getRequest(QString path, RequestExtras extra = {}) override
    {
        calls.push_back({"GET", path, std::nullopt, extra, std::nullopt});
        co_return next();
    }
    Task<Json> postRequest(QString path, Json body, RequestExtras extra = {},
                           std::optional<std::chrono::milliseconds> receiveTimeout = std::nullopt) override
    {
        calls.push_back({"POST", path, body, extra, receiveTimeout});
        co_return next();
    }

    QList<Call> calls;

private:
    RecordingHttpService() : HttpService(Options{}) {}
    Json next()
    {
        if (answers.empty())
            throw NetworkException(QStringLiteral("no scripted answer"));
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer();
    }
    std::deque<std::function<Json()>> answers;
};

} // namespace vesk::boardsdk::test
