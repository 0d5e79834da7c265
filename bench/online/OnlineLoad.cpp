// quorlan-online-load: many online seats in one process, against a running quorlan-rooms.
//
//   quorlan-online-load --rooms ws://127.0.0.1:PORT/ --ticket-secret-file FILE --matches N
//                       [--seconds 60] [--warmup 10] [--speed 20] [--workers 4]
//                       [--server-pid PID] [--ca FILE] [--seed 1]
//
// Every seat is a real room client that logs in with a signed ticket, publishes its
// player's properties, and creates or joins its match's private room by code as the game
// does. The matches are whole matches played by the game's own match code (quorlan-sim's
// PlayMatch); each seat sends its seat's messages (the game's encoders) at the game's pace
// at --speed, and a seat sends its next action only once it has handled everything before
// it, as a phone does. Every received message is handled on its client's main thread, a
// dispatcher run by one of --workers threads, and its latency is the time from the sender's
// RaiseEvent to that handling; the send times are kept in a table beside each match, never
// on the wire. A seat's record of a match (what it sent and handled) is compared with the
// others': any difference is a desync. Each of the N rooms plays match after match until
// --seconds have passed; latencies count from --warmup on.
//
// Prints one line of key=value figures (bench/online/run.sh makes the table of a ramp).

#include <unistd.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/common/ProcessStats.h"
#include "engine/core/Dispatcher.h"
#include "engine/log/Log.h"
#include "engine/roomclient/RoomClient.h"
#include "game/account/UserLoginController.h"
#include "game/online/MatchMessages.h"
#include "game/online/MultiplayerController.h"
#include "game/online/RoomServiceController.h"
#include "services/rooms/Ticket.h"
#include "tools/sim/MessageScript.h"
#include "tools/sim/Simulator.h"

namespace {

namespace rc = engine::roomclient;
using Clock = std::chrono::steady_clock;
using sim::ScriptedMessage;
using Script = std::vector<ScriptedMessage>;

constexpr int kSeats = 4;

std::int64_t Micros(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// A main thread: runs the dispatcher its seats' clients report through, and the seats'
// timed actions, with nothing else to do in between.
class Worker {
 public:
    engine::Dispatcher dispatcher;
    std::vector<std::uint32_t> latencies;  // microseconds, this thread only
    long long stale = 0;                   // messages sent before the warm-up ended

    // This thread only.
    void At(Clock::time_point when, std::function<void()> action) {
        timers_.push({when, order_++, std::move(action)});
    }

    void Run(const std::atomic<bool>& stop) {
        while (!stop.load(std::memory_order_relaxed)) {
            const Clock::time_point now = Clock::now();
            while (!timers_.empty() && timers_.top().when <= now) {
                std::function<void()> action = timers_.top().action;
                timers_.pop();
                action();
            }
            dispatcher.RunPending();
            auto wait = std::chrono::milliseconds(20);
            if (!timers_.empty()) {
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                          timers_.top().when - Clock::now()));
            }
            if (wait.count() > 0) dispatcher.WaitForPending(wait);
        }
    }

 private:
    struct Timer {
        Clock::time_point when;
        std::uint64_t order;
        std::function<void()> action;
        bool operator>(const Timer& o) const {
            return when != o.when ? when > o.when : order > o.order;
        }
    };
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::uint64_t order_ = 0;
};

struct Settings {
    rc::ConnectionSettings connection;
    rc::NetworkThreads* network = nullptr;  // null: a network thread per client
    // Several load processes may play on one service: user ids and room codes of this one.
    std::string userPrefix;
    int codeBase = 0;
    std::string ticketSecret;
    double speed = 20;
    Clock::time_point measureFrom;
    Clock::time_point stopAt;
};

// Logins under way at once. The service lets one address hold only a few connections that
// have not logged in yet, and every seat here comes from the same address.
class LoginGate {
 public:
    explicit LoginGate(int limit) : free_(limit) {}

    // Runs `login` on the worker now or once an earlier login has ended.
    void Enter(Worker& worker, std::function<void()> login) {
        std::lock_guard lock(mutex_);
        if (free_ > 0) {
            --free_;
            worker.dispatcher.Post(std::move(login));
        } else {
            waiting_.push({&worker, std::move(login)});
        }
    }
    void Leave() {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            ++free_;
            return;
        }
        auto [worker, login] = std::move(waiting_.front());
        waiting_.pop();
        worker->dispatcher.Post(std::move(login));
    }

 private:
    std::mutex mutex_;
    int free_;
    std::queue<std::pair<Worker*, std::function<void()>>> waiting_;
};

struct Totals {
    LoginGate logins{8};
    std::atomic<long long> played{0};
    std::atomic<long long> desyncs{0};
    std::atomic<long long> lost{0};  // connections that ended without being asked to
    std::atomic<long long> refused{0};
};

class Match;

// One player: a room client on a worker. Every method runs on that worker's thread.
class Seat {
 public:
    Seat(Match& match, int joinIndex, Worker& worker, const Settings& settings, Totals& totals)
        : match_(match),
          joinIndex_(joinIndex),
          worker_(worker),
          settings_(settings),
          totals_(totals),
          client_(settings.network != nullptr ? rc::RoomClient(worker.dispatcher, *settings.network)
                                              : rc::RoomClient(worker.dispatcher)) {}

    Worker& worker() { return worker_; }
    const std::vector<ScriptedMessage>& record() const { return record_; }

    void Connect(const std::string& user, int userId);
    void CreateRoom(const std::string& code);
    void JoinRoom(const std::string& code);
    void Leave();

 private:
    void OnRoomChanged();
    void OnEvent(std::uint8_t code, const game::Payload& payload, int senderActor);
    void Handled(Clock::time_point at);
    void SendNext();
    int PositionOf(int actor) const;

    Match& match_;
    int joinIndex_;
    Worker& worker_;
    const Settings& settings_;
    Totals& totals_;
    rc::RoomClient client_;
    const Script* script_ = nullptr;
    int position_ = -1;  // turn-order position, once the room is full
    std::vector<ScriptedMessage> record_;
    bool mismatched_ = false;
    bool done_ = false;
    bool loggedIn_ = false;
};

// The four seats of one room, playing match after match. Seats report here from their
// own workers; what one seat asks of another is posted to that seat's worker.
class Match {
 public:
    Match(int index, const std::vector<Script>& scripts, const Settings& settings, Totals& totals,
          std::vector<std::unique_ptr<Worker>>& workers)
        : index_(index), scripts_(scripts), settings_(settings), totals_(totals) {
        for (int i = 0; i < kSeats; ++i) {
            // A match's seats on different workers, as they would be on different phones.
            Worker& w = *workers[static_cast<std::size_t>(index * kSeats + i) % workers.size()];
            seats_[static_cast<std::size_t>(i)] =
                std::make_unique<Seat>(*this, i, w, settings, totals);
        }
    }

    void Start() {
        for (int i = 0; i < kSeats; ++i) {
            totals_.logins.Enter(seat(i).worker(), [this, i] {
                seat(i).Connect(
                    settings_.userPrefix + std::to_string(index_) + "-" + std::to_string(i),
                    index_ * kSeats + i + 1);
            });
        }
    }

    const Script& script() const { return *script_; }
    // The sender's clock at each message of the match under way, microseconds; 0: unsent.
    void MarkSent(std::size_t at, Clock::time_point when) {
        sentAt_[at].store(Micros(when), std::memory_order_release);
    }
    std::int64_t SentAt(std::size_t at) const {
        return sentAt_[at].load(std::memory_order_acquire);
    }
    Clock::time_point FirstSendAt() const { return firstSendAt_; }

    void SeatReady() {
        std::lock_guard lock(mutex_);
        if (++ready_ == kSeats) NextRound();
    }
    void SeatInRoom(int joinIndex) {
        if (joinIndex != 0) return;
        for (int i = 1; i < kSeats; ++i) OnWorkerOf(i, [this, i] { seat(i).JoinRoom(code_); });
    }
    void SeatLeft() {
        std::lock_guard lock(mutex_);
        if (++ready_ == kSeats) NextRound();
    }
    // A seat handled a message its record did not expect: the match cannot go on in step.
    void Mismatch() {
        std::lock_guard lock(mutex_);
        if (desynced_) return;
        desynced_ = true;
        ++totals_.desyncs;
    }
    void SeatDone() {
        std::lock_guard lock(mutex_);
        if (++done_ < kSeats) return;
        bool same = true;
        for (int i = 1; i < kSeats; ++i) same = same && seat(i).record() == seat(0).record();
        if (same && !desynced_) {
            ++totals_.played;
        } else if (!desynced_) {
            ++totals_.desyncs;
        }
        ready_ = 0;
        if (Clock::now() >= settings_.stopAt) return;
        for (int i = 0; i < kSeats; ++i) OnWorkerOf(i, [this, i] { seat(i).Leave(); });
    }

    Seat& seat(int i) { return *seats_[static_cast<std::size_t>(i)]; }

 private:
    // Called with the mutex held, once every seat is logged in and out of any room.
    void NextRound() {
        done_ = 0;
        desynced_ = false;
        script_ = &scripts_[static_cast<std::size_t>(index_ * 7 + round_) % scripts_.size()];
        sentAt_ = std::make_unique<std::atomic<std::int64_t>[]>(script_->size());
        // The first round's matches begin spread over two seconds, not all in one instant.
        std::mt19937 rng(static_cast<unsigned>(index_ * 31 + round_));
        const auto spread = round_ == 0 ? std::uniform_int_distribution<int>(0, 2000)(rng) : 0;
        firstSendAt_ = Clock::now() + std::chrono::milliseconds(spread);
        // Codes unique in this process (the room's number and its round), apart from other
        // processes' (the process's own base), in the game's code format.
        const std::string digits =
            std::to_string(1000000 + (settings_.codeBase + index_ * 97 + round_) % 1000000);
        std::size_t next = 1;
        code_ = game::NewRoomCode(0, [&] { return digits[next++] - '0'; });
        ++round_;
        OnWorkerOf(0, [this, code = code_] { seat(0).CreateRoom(code); });
    }

    void OnWorkerOf(int i, std::function<void()> action) {
        seat(i).worker().dispatcher.Post(std::move(action));
    }

    int index_;
    const std::vector<Script>& scripts_;
    const Settings& settings_;
    Totals& totals_;
    std::array<std::unique_ptr<Seat>, kSeats> seats_;
    std::mutex mutex_;
    int ready_ = 0;
    int done_ = 0;
    int round_ = 0;
    bool desynced_ = false;
    std::string code_;
    const Script* script_ = nullptr;
    std::unique_ptr<std::atomic<std::int64_t>[]> sentAt_;
    Clock::time_point firstSendAt_;
};

void Seat::Connect(const std::string& user, int userId) {
    client_.onConnectedToMaster = [this, userId] {
        // As the game's controller does on reaching the service.
        client_.SetLocalPlayerProperties(game::PlayerProperties(
            {static_cast<int>(game::LoginType::Guest), joinIndex_, userId, "AE", 0}));
        loggedIn_ = true;
        totals_.logins.Leave();
        match_.SeatReady();
    };
    client_.onDisconnected = [this](rc::DisconnectCause cause, const std::string& reason) {
        if (!loggedIn_) totals_.logins.Leave();
        loggedIn_ = false;
        if (cause == rc::DisconnectCause::DisconnectByClientLogic) return;
        ++totals_.lost;
        std::cerr << "seat lost its connection: " << rc::ToString(cause) << ": " << reason << "\n";
    };
    client_.onJoinedRoom = [this] {
        match_.SeatInRoom(joinIndex_);
        OnRoomChanged();
    };
    client_.onPlayerEnteredRoom = [this](const rc::RoomPlayer&) { OnRoomChanged(); };
    client_.onLeftRoom = [this] { match_.SeatLeft(); };
    client_.onEvent = [this](std::uint8_t code, const game::Payload& payload, int actor) {
        OnEvent(code, payload, actor);
    };
    client_.SetNickName("Load " + std::to_string(joinIndex_ + 1));
    rc::AuthenticationValues auth;
    auth.AddAuthParameter("UserId", user);
    const auto now =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    auth.AddAuthParameter("Ticket", quorlan::rooms::SignTicket(settings_.ticketSecret, user, now));
    auth.userId = user;
    client_.Connect(settings_.connection, auth);
}

void Seat::CreateRoom(const std::string& code) {
    const auto options = game::MatchRoomOptions(kSeats, game::GameMode::Classic, kSeats, false);
    client_.CreateRoom(code, options, [this, code](bool success, const std::string& text) {
        if (success) return;
        ++totals_.refused;
        std::cerr << "room " << code << " not created: " << text << "\n";
    });
}

void Seat::JoinRoom(const std::string& code) {
    client_.JoinRoom(code, [this, code](bool success, const std::string& text) {
        if (success) return;
        ++totals_.refused;
        std::cerr << "room " << code << " not joined: " << text << "\n";
    });
}

void Seat::Leave() {
    position_ = -1;
    record_.clear();
    mismatched_ = false;
    done_ = false;
    client_.LeaveRoom(false);
}

int Seat::PositionOf(int actor) const {
    // Seats go by ascending actor number, as on every phone.
    const auto& players = client_.Players();
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (players[i].actorNumber == actor) return static_cast<int>(i);
    }
    return -1;
}

void Seat::OnRoomChanged() {
    if (position_ >= 0 || client_.Players().size() < kSeats) return;
    position_ = PositionOf(client_.LocalPlayer()->actorNumber);
    script_ = &match_.script();
    record_.reserve(script_->size());
    if (!script_->empty() && script_->front().seat == position_) {
        worker_.At(match_.FirstSendAt(), [this] { SendNext(); });
    }
}

void Seat::OnEvent(std::uint8_t code, const game::Payload& payload, int senderActor) {
    const Clock::time_point now = Clock::now();
    if (script_ == nullptr || done_) return;
    const std::size_t at = record_.size();
    const std::optional<game::MatchMessage> message = game::DecodeMatchMessage(code, payload);
    const ScriptedMessage got{at < script_->size() ? (*script_)[at].t : 0, PositionOf(senderActor),
                              static_cast<game::MessageCode>(code), payload};
    if (!message || at >= script_->size() || !(got == (*script_)[at])) {
        mismatched_ = true;
        match_.Mismatch();
    }
    const std::int64_t sent = at < script_->size() ? match_.SentAt(at) : 0;
    if (sent > 0) {
        if (Clock::time_point(std::chrono::microseconds(sent)) < settings_.measureFrom) {
            ++worker_.stale;
        } else if (now < settings_.stopAt) {
            worker_.latencies.push_back(static_cast<std::uint32_t>(Micros(now) - sent));
        }
    }
    record_.push_back(got);
    Handled(now);
}

// After a message is in the record: the match goes on, with this seat's next message due
// the game's time after the one just handled.
void Seat::Handled(Clock::time_point at) {
    const std::size_t next = record_.size();
    if (mismatched_) {
        done_ = true;
        return;
    }
    if (next >= script_->size()) {
        done_ = true;
        match_.SeatDone();
        return;
    }
    const ScriptedMessage& m = (*script_)[next];
    if (m.seat != position_) return;
    const double gap = std::max(0.0, m.t - (*script_)[next - 1].t) / settings_.speed;
    worker_.At(at + std::chrono::microseconds(static_cast<std::int64_t>(gap * 1e6)),
               [this] { SendNext(); });
}

void Seat::SendNext() {
    if (done_) return;
    const std::size_t at = record_.size();
    const ScriptedMessage& m = (*script_)[at];
    const Clock::time_point now = Clock::now();
    match_.MarkSent(at, now);
    client_.RaiseEvent(static_cast<std::uint8_t>(m.code), m.payload, true);
    record_.push_back(m);
    Handled(now);
}

// The machine's own wake-up delay, the floor under every hop of a message (each one wakes a
// thread): how late a thread that sleeps for a millisecond runs again, taken all through the
// measured window on the load client's cores.
std::vector<std::uint32_t> WakeUpDelays(const Settings& settings, const std::atomic<bool>& stop) {
    std::vector<std::uint32_t> late;
    constexpr auto kNap = std::chrono::milliseconds(1);
    while (!stop.load(std::memory_order_relaxed)) {
        const Clock::time_point before = Clock::now();
        std::this_thread::sleep_for(kNap);
        const Clock::time_point after = Clock::now();
        if (before >= settings.measureFrom && after < settings.stopAt)
            late.push_back(static_cast<std::uint32_t>(Micros(after) - Micros(before + kNap)));
    }
    return late;
}

std::uint32_t Quantile(const std::vector<std::uint32_t>& sorted, double q) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Online matches, many seats in one process, against a running quorlan-rooms."};
    std::string address;
    std::string caFile;
    std::string secretFile;
    int matches = 100;
    double seconds = 60;
    double warmup = 10;
    double speed = 20;
    int workers = 4;
    int serverPid = 0;
    int scriptCount = 64;
    int networkThreads = 4;
    std::uint64_t seed = 1;
    app.add_option("--rooms", address, "the room service, ws://host:port/ or wss://...")
        ->required();
    app.add_option("--ca", caFile, "CA file of a wss:// room service");
    app.add_option("--ticket-secret-file", secretFile,
                   "file holding the secret the room service checks login tickets with")
        ->required();
    app.add_option("--matches", matches, "four-seat matches played at once")
        ->check(CLI::Range(1, 20000));
    app.add_option("--seconds", seconds, "length of the run")->check(CLI::Range(1.0, 86400.0));
    app.add_option("--warmup", warmup, "seconds at the start whose messages are not measured")
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option("--speed", speed, "game seconds per real second")
        ->check(CLI::Range(0.1, 1000.0));
    app.add_option("--workers", workers, "main-thread workers running the seats")
        ->check(CLI::Range(1, 256));
    app.add_option("--network-threads", networkThreads,
                   "network threads the clients share (0: one per client, as in the game)")
        ->check(CLI::Range(0, 256));
    app.add_option("--server-pid", serverPid, "the service's process, for its CPU time");
    app.add_option("--scripts", scriptCount, "different matches played, round robin")
        ->check(CLI::Range(1, 100000));
    app.add_option("--seed", seed, "seed of the first match played");
    CLI11_PARSE(app, argc, argv);
    engine::log::SetLevel("warn");

    std::ifstream secretIn(secretFile);
    Settings settings;
    std::getline(secretIn, settings.ticketSecret);
    if (settings.ticketSecret.empty()) {
        std::cerr << "cannot read a ticket secret from " << secretFile << "\n";
        return 2;
    }
    const auto connection = game::RoomServiceSettings(address, caFile, "asia");
    if (!connection) {
        std::cerr << "not a ws:// or wss:// address: " << address << "\n";
        return 2;
    }
    settings.connection = *connection;
    settings.connection.gameVersion = game::MultiplayerController().gameVersion;
    settings.speed = speed;
    settings.userPrefix = "load-" + std::to_string(getpid()) + "-";
    settings.codeBase = static_cast<int>(std::random_device{}() % 1000000);

    // The matches the rooms play: the game's own match code, every seat the computer.
    std::vector<Script> scripts;
    for (int k = 0; k < scriptCount; ++k) {
        sim::MatchSettings ms;
        ms.seed = seed + static_cast<std::uint64_t>(k);
        ms.seats = kSeats;
        std::stringstream record;
        sim::PlayMatch(ms, &record);
        std::string error;
        auto script = sim::MessagesOfRecord(record, &error);
        if (!script) {
            std::cerr << "match of seed " << ms.seed << ": " << error << "\n";
            return 1;
        }
        scripts.push_back(std::move(*script));
    }

    std::optional<rc::NetworkThreads> network;
    if (networkThreads > 0) settings.network = &network.emplace(networkThreads);
    std::vector<std::unique_ptr<Worker>> pool;
    for (int w = 0; w < workers; ++w) pool.push_back(std::make_unique<Worker>());
    Totals totals;
    const Clock::time_point start = Clock::now();
    settings.measureFrom = start + std::chrono::milliseconds(static_cast<int>(warmup * 1000));
    settings.stopAt = start + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    std::vector<std::unique_ptr<Match>> rooms;
    for (int m = 0; m < matches; ++m) {
        rooms.push_back(std::make_unique<Match>(m, scripts, settings, totals, pool));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& w : pool) threads.emplace_back([&w, &stop] { w->Run(stop); });
    std::vector<std::uint32_t> wakeUps;
    threads.emplace_back([&] { wakeUps = WakeUpDelays(settings, stop); });
    for (auto& room : rooms) room->Start();

    std::this_thread::sleep_until(settings.measureFrom);
    const double cpuFrom = ::quorlan::bench::ProcessCpuSeconds(serverPid);
    std::this_thread::sleep_until(settings.stopAt);
    const double cpuTo = ::quorlan::bench::ProcessCpuSeconds(serverPid);
    stop = true;
    for (auto& t : threads) t.join();

    std::vector<std::uint32_t> all;
    long long stale = 0;
    for (auto& w : pool) {
        all.insert(all.end(), w->latencies.begin(), w->latencies.end());
        stale += w->stale;
    }
    std::sort(all.begin(), all.end());
    std::sort(wakeUps.begin(), wakeUps.end());
    auto quantile = [&](double q) { return Quantile(all, q); };
    const double window = seconds - warmup;
    std::printf(
        "matches=%d played=%lld desyncs=%lld lost=%lld refused=%lld delivered=%zu "
        "delivered_per_s=%.0f p50_us=%u p99_us=%u max_us=%u server_cpu_pct=%.1f speed=%g "
        "stale=%lld network_threads=%d wake_p50_us=%u wake_p99_us=%u\n",
        matches, totals.played.load(), totals.desyncs.load(), totals.lost.load(),
        totals.refused.load(), all.size(), static_cast<double>(all.size()) / window, quantile(0.50),
        quantile(0.99), all.empty() ? 0u : all.back(),
        serverPid > 0 ? 100.0 * (cpuTo - cpuFrom) / window : 0.0, speed, stale, networkThreads,
        Quantile(wakeUps, 0.5), Quantile(wakeUps, 0.99));
    rooms.clear();
    return totals.desyncs > 0 ? 1 : 0;
}
