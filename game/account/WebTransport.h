#pragma once

// How the account's requests reach the network: through a transport set by whoever owns
// the request (tests hand in one of their own), else the process-wide web client. Without
// either the request fails at once, as a network failure would.

#include <functional>

#include "engine/http/HttpClient.h"

namespace game {

using WebTransport =
    std::function<void(engine::HttpRequest request, engine::HttpClient::Handler onDone)>;

inline void SendWebRequest(const WebTransport& transport, engine::HttpRequest request,
                           engine::HttpClient::Handler onDone) {
    if (transport) {
        transport(std::move(request), std::move(onDone));
    } else if (engine::HttpClient::IsOpen()) {
        engine::HttpClient::Instance().Get(std::move(request), std::move(onDone));
    } else {
        engine::HttpResponse failed;
        failed.error = "no web client is open";
        onDone(failed);
    }
}

}  // namespace game
