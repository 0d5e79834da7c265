/*
 * Runs the HTTP client against a local TLS server and checks what reaches the handler: outcome,
 * status, body, error text and the thread it runs on. A request goes out through Get, and its
 * reply waits on dispatcher_ until the test thread calls RunPending, which PumpUntil does in a
 * loop and Fetch wraps for a single request. The suite shares one set of certificates and one
 * temporary folder holding the CA file, while each test gets a fresh server and dispatcher.
 * Clients are created after the dispatcher they use and are gone before it is destroyed.
 */
#include "engine/http/HttpClient.h"

#include "TlsTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using engine::HttpClient;
using engine::HttpResponse;
using Outcome = engine::HttpResponse::Outcome;

namespace {

std::string Lower(std::string s) {
    // The lambda takes an unsigned char because passing a negative char value to std::tolower is
    // undefined.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

class HttpClientTest : public ::testing::Test {
 protected:
    // The certificates are made once for the suite and must exist before a fixture object is
    // built, since server_ is initialised from *certs_. mkdtemp fills in the X's of tmpl in place,
    // so dir_ can be taken from it only afterwards.
    static void SetUpTestSuite() {
        certs_ = new testing_tls::TestCertificates(testing_tls::TestCertificates::Make());
        std::string tmpl = (fs::temp_directory_path() / "quorlan-http-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = new fs::path(tmpl);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a client is pointed at it.
        std::ofstream(*dir_ / "ca.pem") << certs_->caPem;
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
        delete certs_;
    }

    engine::HttpSettings TrustingTestCa() const {
        engine::HttpSettings s;
        s.caBundlePath = (*dir_ / "ca.pem").string();
        return s;
    }

    // Runs the main thread's side until `done` holds; the bound only stops a broken test
    // from hanging, it is not a speed requirement.
    template <typename Pred>
    bool PumpUntil(Pred done) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            // Handlers run inside this call and therefore on the test's thread; without it no
            // reply would be delivered and the loop would run to its time limit.
            dispatcher_.RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // One GET, waited for.
    HttpResponse Fetch(HttpClient& client, engine::HttpRequest request) {
        std::optional<HttpResponse> got;
        client.Get(std::move(request), [&](const HttpResponse& r) { got = r; });
        // EXPECT is used because ASSERT needs a function that returns void. A timeout is recorded
        // as a failure and the caller gets a default HttpResponse.
        EXPECT_TRUE(PumpUntil([&] { return got.has_value(); }));
        return got.value_or(HttpResponse{});
    }
    HttpResponse Fetch(HttpClient& client, const std::string& url) {
        return Fetch(client, engine::HttpRequest{url, {}, {}});
    }

    static testing_tls::TestCertificates* certs_;
    static fs::path* dir_;
    // The second argument is the body size of /big, 65536 bytes: over the limit of 1000 set in
    // BadRequestsAndRepliesBecomeErrors, yet accepted by the client in SeveralInFlightAndCancel,
    // which keeps the default limit.
    testing_tls::TlsTestServer server_{*certs_, 64 * 1024};
    engine::Dispatcher dispatcher_;
};

testing_tls::TestCertificates* HttpClientTest::certs_ = nullptr;
fs::path* HttpClientTest::dir_ = nullptr;

TEST_F(HttpClientTest, HttpsGetTrustingTheTestCaSucceedsOnTheMainThread) {
    HttpClient client(dispatcher_, TrustingTestCa());
    std::optional<HttpResponse> got;
    std::thread::id ranOn;
    client.Get(server_.Url("/ok"), [&](const HttpResponse& r) {
        got = r;
        ranOn = std::this_thread::get_id();
    });
    EXPECT_FALSE(got.has_value());  // never inline
    EXPECT_EQ(client.InFlight(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(got->Ok()) << got->error;
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, R"({"status":"success","user_id":42})");
    EXPECT_TRUE(got->error.empty());
    EXPECT_EQ(client.InFlight(), 0u);
}

TEST_F(HttpClientTest, UntrustedCertificateIsReportedToTheHandler) {
    HttpClient client(dispatcher_);  // the system's store does not know the test CA
    HttpResponse r = Fetch(client, server_.Url("/ok"));
    // The TLS handshake fails before any HTTP reply exists, so there is no status or body to hand
    // over, only the error text.
    EXPECT_EQ(r.outcome, Outcome::NetworkError);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_NE(Lower(r.error).find("certificate"), std::string::npos) << r.error;
}

TEST_F(HttpClientTest, StatusFrom400IsAnErrorCarryingTheStatus) {
    HttpClient client(dispatcher_, TrustingTestCa());
    HttpResponse r = Fetch(client, server_.Url("/missing"));
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.outcome, Outcome::HttpError);
    EXPECT_EQ(r.status, 404);
    EXPECT_NE(r.error.find("404"), std::string::npos) << r.error;
}

TEST_F(HttpClientTest, RequestHeadersAreSentButNeverRedirected) {
    HttpClient client(dispatcher_, TrustingTestCa());
    engine::HttpRequest request{server_.Url("/header"), {{"X-Quorlan-Secret", "s3cr=t&"}}, {}};
    HttpResponse r = Fetch(client, request);
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.body, "s3cr=t&");

    // The server sends /redirect on to /header, which echoes the secret header. Had the client
    // followed with the header attached, the body would equal the secret; instead the 302 itself
    // comes back.
    request.url = server_.Url("/redirect");
    r = Fetch(client, request);
    EXPECT_EQ(r.status, 302);
    EXPECT_NE(r.body, "s3cr=t&");

    r = Fetch(client, server_.Url("/redirect"));  // without headers the redirect is followed
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.Ok()) << r.error;
}

// A request that never gets an answer holds up none of the others, and once cancelled its
// handler never runs.
TEST_F(HttpClientTest, SeveralInFlightAndCancel) {
    HttpClient client(dispatcher_, TrustingTestCa());
    bool hungCalled = false;
    auto hung = client.Get(server_.Url("/hang"), [&](const HttpResponse&) { hungCalled = true; });
    int done = 0;
    std::vector<long> statuses;
    for (const char* path : {"/ok", "/missing", "/big", "/ok"}) {
        client.Get(server_.Url(path), [&](const HttpResponse& r) {
            ++done;
            statuses.push_back(r.status);
        });
    }
    ASSERT_TRUE(PumpUntil([&] { return done == 4; }));
    // The four replies may finish in any order, so the statuses are sorted before they are
    // compared.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<long>{200, 200, 200, 404}));
    EXPECT_EQ(client.InFlight(), 1u);
    client.Cancel(hung);
    EXPECT_EQ(client.InFlight(), 0u);
    client.Cancel(hung);  // twice is harmless
    // Gives a callback still queued for the cancelled request its chance to run before the flag is
    // checked.
    dispatcher_.RunPending();
    EXPECT_FALSE(hungCalled);
}

TEST_F(HttpClientTest, DestroyingTheClientAbortsWithoutCallingHandlers) {
    bool called = false;
    {
        HttpClient client(dispatcher_, TrustingTestCa());
        client.Get(server_.Url("/hang"), [&](const HttpResponse&) { called = true; });
        // A reply already queued on the dispatcher when the client goes is dropped too. The
        // wait only looks at the queue: running it here could run that reply's handler.
        client.Get(server_.Url("/ok"), [&](const HttpResponse&) { called = true; });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!dispatcher_.HasPending() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(dispatcher_.HasPending());
    }
    // The dispatcher outlives the client and was seen to hold work before the client went, so this
    // would run the /ok handler if destruction had not cut it off.
    dispatcher_.RunPending();
    EXPECT_FALSE(called);
}

// Failures that never reach a server, or that a server causes, all come back as errors
// through the handler.
TEST_F(HttpClientTest, BadRequestsAndRepliesBecomeErrors) {
    struct Case {
        const char* name;
        std::function<engine::HttpRequest()> request;
        std::string errorFragment;
    };
    auto url = [&](const char* p) { return server_.Url(p); };
    const std::vector<Case> cases = {
        {"plain http refused",
         [&] {
             return engine::HttpRequest{"http://127.0.0.1:1/ok", {}, {}};
         },
         "protocol"},
        {"other scheme refused",
         [&] {
             return engine::HttpRequest{"file:///etc/passwd", {}, {}};
         },
         "protocol"},
        {"header injection",
         [&] {
             return engine::HttpRequest{url("/ok"), {{"X-A", "1\r\nX-B: 2"}}, {}};
         },
         "header"},
        {"bad header name",
         [&] {
             return engine::HttpRequest{url("/ok"), {{"X A", "1"}}, {}};
         },
         "header"},
        {"line break in address",
         [&] {
             return engine::HttpRequest{url("/ok") + "\r\nHost: x", {}, {}};
         },
         "address"},
        {"reply over the size limit",
         [&] {
             return engine::HttpRequest{url("/big"), {}, {}};
         },
         "larger than"},
        {"timeout",
         [&] {
             // The server's /hang timer lasts an hour, so the 200 ms limit is what ends this
             // request.
             return engine::HttpRequest{url("/hang"), {}, std::chrono::milliseconds(200)};
         },
         "timed out"},
        {"nothing listening",
         [&] {
             return engine::HttpRequest{"https://127.0.0.1:1/", {}, {}};
         },
         ""},
    };
    auto settings = TrustingTestCa();
    settings.maxBodyBytes = 1000;
    // One client serves the cases in turn, so a failed request must also leave it usable for the
    // next.
    HttpClient client(dispatcher_, settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse r = Fetch(client, c.request());
        EXPECT_EQ(r.outcome, Outcome::NetworkError);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.error.empty());
        // The error is lower-cased before the search, so fragments have to be written in lower
        // case.
        EXPECT_NE(Lower(r.error).find(c.errorFragment), std::string::npos) << r.error;
    }
}

TEST_F(HttpClientTest, SharedClientOpenAndClose) {
    // The shared client is process-wide state: this check needs it to be closed at the start, and
    // the Close below leaves it closed for later tests, before dispatcher_ is destroyed.
    EXPECT_THROW(HttpClient::Instance(), std::logic_error);
    HttpClient::Open(dispatcher_, TrustingTestCa());
    ASSERT_TRUE(HttpClient::IsOpen());
    HttpResponse r = Fetch(HttpClient::Instance(), server_.Url("/ok"));
    EXPECT_TRUE(r.Ok()) << r.error;
    HttpClient::Close();
    EXPECT_FALSE(HttpClient::IsOpen());
}

}  // namespace
