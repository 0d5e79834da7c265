/*
 * Runs GET requests in the background with libcurl and hands each result back through the
 * dispatcher. Get() stores the handler under a fresh id and queues the job; the worker thread
 * starts it, drives it to its end and posts a completion, which looks the id up again and calls
 * the handler. Handlers and their map are touched only by the client's methods and by posted
 * completions, so they need no lock, while the job and cancel queues cross threads under the
 * worker's mutex. A handler missing from the map means its request was cancelled, and that alone
 * is enough to silence a late completion.
 */
#include "engine/http/HttpClient.h"

#include "engine/log/Log.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace engine {

namespace {

// Holds the process-wide client in a function-local static, so it exists from the first use on and
// is empty until Open() fills it.
std::unique_ptr<HttpClient>& Shared() {
    static std::unique_ptr<HttpClient> client;
    return client;
}

// Must run before other curl calls; call_once keeps a second client, or one opened after Close(),
// from repeating the global set-up.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The explicit length 3 keeps the NUL in the search set; built from the bare literal, the string
// would end before it. A line break would let a value start a header line of its own, and a NUL
// would cut the text short at c_str().
bool HasLineBreakOrNul(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A header name is a token (RFC 9110): no separators, spaces or control characters.
bool IsValidHeaderName(const std::string& name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        // Leaves the visible ASCII characters 33 to 126 minus the separators: "X-Key" passes, "X
        // Key" fails on the space (32) and "X:Key" fails on the list.
        return u > 32 && u < 127 &&
               std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
    });
}

}  // namespace

// Handlers stay on the main thread; the worker only knows request ids. The map outlives
// the client through the completions still queued on the dispatcher, which find it marked
// closed and drop themselves.
struct HttpClient::Handlers {
    std::unordered_map<RequestId, Handler> byId;
    bool closed = false;
};

// Owns the thread and all curl state. Submit() and Cancel() only queue work and wake the thread;
// Start(), Finish(), Release() and Run() work on the curl handles there, with the destructor
// taking over once the thread has ended.
struct HttpClient::Worker {
    struct Job {
        RequestId id;
        HttpRequest request;
    };

    // One running request. Curl keeps raw pointers to this object, its errorText and its header
    // list, so it must stay at one address until Release() has run; the map therefore holds it by
    // unique_ptr.
    struct Transfer {
        RequestId id = 0;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        std::string body;
        std::size_t maxBody = 0;
        bool tooLarge = false;
        char errorText[CURL_ERROR_SIZE] = {};
    };

    Worker(const HttpSettings& s, Dispatcher& d, std::shared_ptr<Handlers> h)
        : settings(s), dispatcher(d), handlers(std::move(h)) {
        GlobalInit();
        multi = curl_multi_init();
        if (!multi) throw std::runtime_error("curl_multi_init failed");
        // Started last, when each member is built and multi is known to be valid, because Run()
        // uses them at once.
        thread = std::thread([this] { Run(); });
    }

    // The order matters: the thread must have ended before transfers is touched here, and the easy
    // handles must leave the multi handle before that is cleaned up. Jobs still queued are dropped
    // without a completion.
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        curl_multi_wakeup(multi);
        thread.join();
        for (auto& [id, t] : transfers) Release(*t);
        curl_multi_cleanup(multi);
    }

    void Submit(RequestId id, HttpRequest request) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back({id, std::move(request)});
        }
        // Ends the worker's wait in curl_multi_poll, so the job starts at once and not up to a
        // second later. A wakeup sent while the worker is busy is kept for its next poll.
        curl_multi_wakeup(multi);
    }

    void Cancel(RequestId id) {
        {
            std::lock_guard lock(mutex);
            cancels.push_back(id);
        }
        curl_multi_wakeup(multi);
    }

    // Curl calls this for each piece of the body, and a return value other than the piece's size
    // fails the transfer. With a limit of 100 and 90 bytes stored, a piece of 10 is accepted and a
    // piece of 11 is refused whole. The stored body never exceeds the limit, so a refused piece is
    // never empty and 0 always signals the failure.
    static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::size_t n = size * count;
        if (t->body.size() + n > t->maxBody) {
            t->tooLarge = true;
            return 0;  // makes curl abort the transfer with a write error
        }
        t->body.append(data, n);
        return n;
    }

    // Turns a queued job into a curl transfer, or delivers a NetworkError if that fails. Curl
    // copies the string options, so the job may go away afterwards; the header list is not copied
    // and stays with the Transfer.
    void Start(Job& job) {
        auto t = std::make_unique<Transfer>();
        t->id = job.id;
        t->maxBody = settings.maxBodyBytes;
        t->easy = curl_easy_init();
        if (!t->easy) {
            Deliver(job.id, {HttpResponse::Outcome::NetworkError, 0, {}, "out of memory"});
            return;
        }
        CURL* e = t->easy;
        const char* protocols = settings.allowPlainHttp ? "https,http" : "https";
        curl_easy_setopt(e, CURLOPT_URL, job.request.url.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
        // Redirects get the same protocol list, so an https address cannot lead to plain http
        // unless the settings allow it.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        // Extra headers carry secrets meant for one server; a redirect could hand them to
        // another, so requests with headers do not follow redirects.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, job.request.headers.empty() ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings.caBundlePath.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, settings.caBundlePath.c_str());
        // Keeps curl from using signals for its timeouts, which does not go together with threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_USERAGENT, settings.userAgent.c_str());
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(settings.connectTimeout.count()));
        // A request's own positive limit wins; zero falls back to the setting, and if that is zero
        // too, curl applies no overall limit.
        auto timeout = job.request.timeout.count() > 0 ? job.request.timeout : settings.timeout;
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(settings.stallTimeout.count()));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Worker::OnData);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        for (const auto& h : job.request.headers) {
            std::string line = h.name + ": " + h.value;
            t->headers = curl_slist_append(t->headers, line.c_str());
        }
        if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            Release(*t);
            Deliver(job.id, {HttpResponse::Outcome::NetworkError, 0, {}, "cannot start request"});
            return;
        }
        transfers[job.id] = std::move(t);
    }

    // Frees the curl side of a transfer. The handle leaves multi before it is cleaned up, and the
    // header list goes last because the handle refers to it. The pointers are reset, so a second
    // call does no harm.
    void Release(Transfer& t) {
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        curl_slist_free_all(t.headers);
        t.headers = nullptr;
    }

    // Sorts the result into one of three outcomes. Needs the easy handle alive, so it runs before
    // Release(). A redirect that was not followed, say status 302 on a request with extra headers,
    // counts as a Success with that status.
    void Finish(Transfer& t, CURLcode code) {
        HttpResponse r;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK) {
            r.outcome = HttpResponse::Outcome::NetworkError;
            // Checked first, because curl knows the size limit only as a failed write and its own
            // text would not name the cause.
            if (t.tooLarge)
                r.error = "reply larger than " + std::to_string(t.maxBody) + " bytes";
            else
                r.error = t.errorText[0] ? t.errorText : curl_easy_strerror(code);
            // A status may have arrived before the transfer broke off; it is dropped along with
            // the partial body, so a NetworkError carries neither.
            r.status = 0;
        } else if (status >= 400) {
            r.outcome = HttpResponse::Outcome::HttpError;
            r.status = status;
            r.error = "HTTP error " + std::to_string(status);
            r.body = std::move(t.body);
        } else {
            r.outcome = HttpResponse::Outcome::Success;
            r.status = status;
            r.body = std::move(t.body);
        }
        Deliver(t.id, std::move(r));
    }

    // Called on the worker thread; the posted function does the rest on the main thread. It holds
    // its own share of the handler map, so it can still run after the client is gone.
    void Deliver(RequestId id, HttpResponse response) {
        dispatcher.Post([h = handlers, id, response = std::move(response)] {
            if (h->closed) return;
            auto it = h->byId.find(id);
            if (it == h->byId.end()) return;  // cancelled
            // Moved out and erased before the call, so the handler may itself call Get() or
            // Cancel(), or destroy the client, without disturbing the map entry in use.
            Handler handler = std::move(it->second);
            h->byId.erase(it);
            if (handler) handler(response);
        });
    }

    void Run() {
        for (;;) {
            std::vector<Job> newJobs;
            std::vector<RequestId> newCancels;
            {
                std::lock_guard lock(mutex);
                if (stop) return;
                // Both queues are taken in one step and worked on without the lock, so the main
                // thread never waits for curl.
                newJobs.swap(jobs);
                newCancels.swap(cancels);
            }
            // Jobs come before cancels: a request made and cancelled within the same pass is then
            // found in transfers and aborted. The other way round it would run to its end for
            // nobody.
            for (auto& job : newJobs) Start(job);
            for (RequestId id : newCancels) {
                auto it = transfers.find(id);
                // The transfer may have finished already, or its job may never have started.
                if (it == transfers.end()) continue;
                Release(*it->second);
                transfers.erase(it);
            }

            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
                CURLcode code = msg->data.result;  // read before the handle is removed
                Finish(*t, code);
                // Copied because erase() destroys the Transfer that t points to.
                RequestId id = t->id;
                Release(*t);
                transfers.erase(id);
            }
            // Sleeps until a socket is ready, a curl timer is due or a wakeup arrives, for one
            // second at most.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    // Refers to the client's settings_, which stays unchanged after construction, so the worker
    // reads it without a lock.
    const HttpSettings& settings;
    Dispatcher& dispatcher;
    std::shared_ptr<Handlers> handlers;
    CURLM* multi = nullptr;
    std::thread thread;

    // Guards jobs, cancels and stop.
    std::mutex mutex;
    std::vector<Job> jobs;
    std::vector<RequestId> cancels;
    bool stop = false;

    // Worker thread only.
    std::map<RequestId, std::unique_ptr<Transfer>> transfers;
};

// The worker starts running inside this constructor and refers to settings_, so that member has to
// be declared, and thus built, before worker_.
HttpClient::HttpClient(Dispatcher& dispatcher, HttpSettings settings)
    : settings_(std::move(settings)),
      dispatcher_(dispatcher),
      handlers_(std::make_shared<Handlers>()),
      worker_(std::make_unique<Worker>(settings_, dispatcher_, handlers_)) {}

// Marks the map closed first, so completions already queued, or posted while the worker is being
// joined, do nothing when they run.
HttpClient::~HttpClient() {
    handlers_->closed = true;
    handlers_->byId.clear();
    worker_.reset();
}

HttpClient::RequestId HttpClient::Get(std::string url, Handler onDone) {
    HttpRequest request;
    request.url = std::move(url);
    return Get(std::move(request), std::move(onDone));
}

HttpClient::RequestId HttpClient::Get(HttpRequest request, Handler onDone) {
    RequestId id = nextId_++;
    // Stored before anything is queued, so a completion finds its handler. Ids count up from 1 and
    // are not reused, which keeps a late completion from reaching another request.
    handlers_->byId[id] = std::move(onDone);

    std::string problem;
    if (request.url.empty() || HasLineBreakOrNul(request.url)) problem = "malformed address";
    for (const auto& h : request.headers) {
        if (!IsValidHeaderName(h.name) || HasLineBreakOrNul(h.value))
            problem = "malformed request header \"" + h.name + "\"";
    }
    if (!problem.empty()) {
        // Reported like any other failure: later, on the main thread, never inline.
        dispatcher_.Post([h = handlers_, id, problem] {
            if (h->closed) return;
            auto it = h->byId.find(id);
            if (it == h->byId.end()) return;
            Handler handler = std::move(it->second);
            h->byId.erase(it);
            HttpResponse r;
            // Outcome and status keep their defaults, NetworkError and 0.
            r.error = problem;
            if (handler) handler(r);
        });
        return id;
    }
    worker_->Submit(id, std::move(request));
    return id;
}

// Wakes the worker only if the handler was still waiting. If the completion is already queued,
// erasing the handler is what stops it.
void HttpClient::Cancel(RequestId id) {
    if (handlers_->byId.erase(id) != 0) worker_->Cancel(id);
}

std::size_t HttpClient::InFlight() const {
    return handlers_->byId.size();
}

// The old client is fully shut down before the new one is built, so references to it from earlier
// calls become invalid. If construction throws, no client is open.
HttpClient& HttpClient::Open(Dispatcher& dispatcher, HttpSettings settings) {
    Close();
    Shared() = std::make_unique<HttpClient>(dispatcher, std::move(settings));
    return *Shared();
}

HttpClient& HttpClient::Instance() {
    if (!Shared())
        throw std::logic_error("HttpClient::Instance() used before HttpClient::Open() was called");
    return *Shared();
}

bool HttpClient::IsOpen() {
    return Shared() != nullptr;
}

// Blocks until the worker thread has ended. Call it while the dispatcher still exists, since the
// worker may post to it until then.
void HttpClient::Close() {
    Shared().reset();
}

}  // namespace engine
