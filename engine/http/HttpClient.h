#pragma once

// Asynchronous web requests. Every request runs on one worker thread that drives libcurl's
// multi interface, so any number may be in flight and none ever blocks a frame; each
// completion is queued on the Dispatcher and its handler runs on the main thread at the
// frame loop's next pass. Server certificates are always validated; a private CA bundle
// (for our own local services) can be given in the settings.
//
// Handlers never run inline from Get(), never after Cancel() of their request, and never
// after the client was destroyed. Destroying the client aborts what is still in flight.

#include "engine/core/Dispatcher.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string url;
    // Extra request headers, for example the per-user secret that backend writes require.
    // Redirects are followed (over HTTPS, at most 5) only for requests without extra headers,
    // so a header never travels to a server it was not meant for.
    std::vector<HttpHeader> headers;
    // Limit for the whole request; zero takes the client's setting.
    std::chrono::milliseconds timeout{0};
};

struct HttpResponse {
    enum class Outcome {
        Success,       // a reply with a status below 400 arrived
        NetworkError,  // no usable reply: address, connection, TLS, timeout, size limit...
        HttpError,     // the server answered with status 400 or higher
    };

    Outcome outcome = Outcome::NetworkError;
    // The HTTP status of the final reply; 0 when no reply arrived.
    long status = 0;
    // The reply body as received (also kept for HTTP errors).
    std::string body;
    // Human-readable reason for a failure; empty on success.
    std::string error;

    bool Ok() const { return outcome == Outcome::Success; }
};

struct HttpSettings {
    // PEM file of the certificate authorities to trust instead of the system's store; empty
    // for the system store.
    std::string caBundlePath;
    std::chrono::milliseconds connectTimeout{15'000};
    // Limit for a whole request; zero for none (a stalled transfer still ends, see below).
    std::chrono::milliseconds timeout{0};
    // A transfer that moves less than one byte a second for this long is abandoned.
    std::chrono::seconds stallTimeout{60};
    // Replies larger than this are refused, so a faulty server cannot exhaust memory.
    std::size_t maxBodyBytes = 8 * 1024 * 1024;
    // Plain http:// is refused unless this is set (local development only).
    bool allowPlainHttp = false;
    std::string userAgent = "quorlan";
};

class HttpClient {
 public:
    using Handler = std::function<void(const HttpResponse&)>;
    using RequestId = std::uint64_t;

    // `dispatcher` must outlive the client.
    explicit HttpClient(Dispatcher& dispatcher, HttpSettings settings = {});
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Main thread. Starts a GET; `onDone` runs exactly once on the main thread unless the
    // request is cancelled or the client destroyed first.
    RequestId Get(std::string url, Handler onDone);
    RequestId Get(HttpRequest request, Handler onDone);

    // Main thread. Aborts the request; its handler will not run. Unknown ids are ignored.
    void Cancel(RequestId id);

    // Main thread. Requests whose handler has neither run nor been cancelled.
    std::size_t InFlight() const;

    const HttpSettings& Settings() const { return settings_; }

    // The process-wide client that game code reaches statically. Open() creates (or
    // replaces) it on the app's dispatcher, Instance() returns it and throws
    // std::logic_error before Open(), Close() destroys it, aborting what is in flight.
    static HttpClient& Open(Dispatcher& dispatcher, HttpSettings settings = {});
    static HttpClient& Instance();
    static bool IsOpen();
    static void Close();

 private:
    struct Worker;
    struct Handlers;

    HttpSettings settings_;
    Dispatcher& dispatcher_;
    std::shared_ptr<Handlers> handlers_;
    std::unique_ptr<Worker> worker_;
    RequestId nextId_ = 1;
};

}  // namespace engine
