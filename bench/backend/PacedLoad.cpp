// Open-loop load at a fixed request rate over keep-alive HTTP/1.1 connections on loopback.
// Each request has a planned send time; its latency is counted from that time, so a slow
// reply that delays the following requests shows in their latencies too (wrk alone cannot
// hold a rate, and counts only from the moment it actually sends).
//   quorlan-backend-load <port> <target> <requests/s> <seconds> [header line]
// Each "{n}" in the target becomes the request's sequence number, so that a write changes
// the stored value every time.
// Prints "<achieved requests/s> <p50 ms> <p99 ms> <errors>".
#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Totals {
    std::vector<double> latenciesMs;
    long errors = 0;
};

// The request with its "{n}" places filled with a number that grows by one per request.
// All connections run on one thread, so the counter needs no lock.
class RequestText {
 public:
    explicit RequestText(std::string text) {
        size_t from = 0;
        for (size_t at; (at = text.find("{n}", from)) != std::string::npos; from = at + 3) {
            parts_.push_back(text.substr(from, at - from));
        }
        parts_.push_back(text.substr(from));
    }
    std::string Next() const {
        ++sequence_;
        std::string out = parts_[0];
        for (size_t i = 1; i < parts_.size(); ++i) out += std::to_string(sequence_) + parts_[i];
        return out;
    }

 private:
    std::vector<std::string> parts_;
    mutable long sequence_ = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
    Connection(asio::io_context& io, tcp::endpoint endpoint, const RequestText& request,
               Clock::time_point first, Clock::duration interval, Clock::time_point end,
               Totals& totals)
        : socket_(io),
          timer_(io),
          endpoint_(endpoint),
          requestText_(request),
          next_(first),
          interval_(interval),
          end_(end),
          totals_(totals) {}

    void Start() {
        socket_.async_connect(endpoint_, [self = shared_from_this()](auto ec) {
            if (ec) {
                ++self->totals_.errors;
                return;
            }
            self->socket_.set_option(tcp::no_delay(true));
            self->Schedule();
        });
    }

 private:
    void Schedule() {
        if (next_ >= end_) return;
        timer_.expires_at(next_);
        timer_.async_wait([self = shared_from_this()](auto) { self->Send(); });
    }

    void Send() {
        planned_ = next_;
        next_ += interval_;
        request_ = requestText_.Next();
        asio::async_write(socket_, asio::buffer(request_),
                          [self = shared_from_this()](auto ec, size_t) {
                              if (ec) return self->Fail();
                              self->buffer_.clear();
                              self->ReadHead();
                          });
    }

    void ReadHead() {
        asio::async_read_until(socket_, asio::dynamic_buffer(buffer_), "\r\n\r\n",
                               [self = shared_from_this()](auto ec, size_t headEnd) {
                                   if (ec) return self->Fail();
                                   self->OnHead(headEnd);
                               });
    }

    void OnHead(size_t headEnd) {
        std::string head = buffer_.substr(0, headEnd);
        ok_ = head.rfind("HTTP/1.1 200", 0) == 0;
        size_t length = 0;
        auto pos = head.find("Content-Length: ");
        if (pos != std::string::npos) length = std::stoul(head.substr(pos + 16));
        size_t have = buffer_.size() - headEnd;
        if (have >= length) return Done();
        asio::async_read(socket_, asio::dynamic_buffer(buffer_),
                         asio::transfer_exactly(length - have),
                         [self = shared_from_this()](auto ec, size_t) {
                             if (ec) return self->Fail();
                             self->Done();
                         });
    }

    void Done() {
        auto latency = std::chrono::duration<double, std::milli>(Clock::now() - planned_).count();
        if (ok_) {
            totals_.latenciesMs.push_back(latency);
        } else {
            ++totals_.errors;
        }
        Schedule();
    }

    void Fail() { ++totals_.errors; }

    tcp::socket socket_;
    asio::steady_timer timer_;
    tcp::endpoint endpoint_;
    const RequestText& requestText_;
    std::string request_;
    std::string buffer_;
    Clock::time_point next_, planned_;
    Clock::duration interval_;
    Clock::time_point end_;
    Totals& totals_;
    bool ok_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr
            << "usage: quorlan-backend-load <port> <target> <requests/s> <seconds> [header]\n";
        return 2;
    }
    auto port = static_cast<unsigned short>(std::stoi(argv[1]));
    std::string target = argv[2];
    double rate = std::stod(argv[3]);
    double seconds = std::stod(argv[4]);
    std::string header = argc > 5 ? std::string(argv[5]) + "\r\n" : "";
    RequestText request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + header + "\r\n");

    // Enough connections that each has 10 ms between its planned requests: a connection
    // carries one request at a time, so with fewer, a server whose replies take a few
    // milliseconds (a write waiting for its commit) would be held to the connections'
    // pace and the queue would grow in the load generator instead of the server.
    int connections = std::clamp(static_cast<int>(rate / 100), 4, 1024);
    auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(connections / rate));
    asio::io_context io;
    Totals totals;
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    auto start = Clock::now() + std::chrono::milliseconds(200);
    auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int i = 0; i < connections; ++i) {
        // Spread the connections' send times evenly over one interval.
        auto first = start + interval * i / connections;
        std::make_shared<Connection>(io, endpoint, request, first, interval, end, totals)->Start();
    }
    io.run();
    auto& l = totals.latenciesMs;
    if (l.empty()) {
        std::printf("0 0 0 %ld\n", totals.errors);
        return 1;
    }
    std::sort(l.begin(), l.end());
    auto at = [&](double q) {
        return l[std::min(l.size() - 1, static_cast<size_t>(q * static_cast<double>(l.size())))];
    };
    std::printf("%.0f %.3f %.3f %ld\n", static_cast<double>(l.size()) / seconds, at(0.50), at(0.99),
                totals.errors);
    return 0;
}
