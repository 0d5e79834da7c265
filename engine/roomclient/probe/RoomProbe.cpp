// quorlan-roomclient-probe: a command-line client of the room service built on the game's
// client library. Two of them, started in two terminals, find each other by random search or
// by a private room name and exchange events, which shows the service end to end.
//
//   quorlan-roomclient-probe --user 1001 --ticket-secret-file secret.txt --random
//   quorlan-roomclient-probe --user 1002 --ticket-secret-file secret.txt --join 1234563
//
// The ticket is normally issued by the backend; signing it here from the shared secret is for
// development only.

#include <CLI/CLI.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "engine/core/Dispatcher.h"
#include "engine/roomclient/RoomClient.h"
#include "services/rooms/Ticket.h"

// Runs on one thread. Parsing and setup come first, then Connect, then a loop that pumps the
// dispatcher. The callbacks run only inside RunPending(), so they can share these locals by
// reference without locks. Login completion starts one room operation, and entering the room or
// seeing another player enter leads to the single event.
int main(int argc, char** argv) {
    using namespace engine::roomclient;
    CLI::App app{"Room service probe: connect, meet another probe, exchange events"};
    ConnectionSettings settings;
    settings.gameVersion = "1.2";
    settings.region = "asia";
    std::string user, ticket, secretFile, create, join, message = "hello";
    bool random = false, plain = false;
    int players = 2, mode = 0, seconds = 30;
    app.add_option("--host", settings.host, "server host");
    app.add_option("--port", settings.port, "server port (9443)");
    app.add_option("--ca", settings.caFile, "CA certificate (PEM) that signed the server");
    app.add_flag("--plain", plain, "plain ws:// (server started with --dev-plain-ws)");
    app.add_option("--user", user, "user id")->required();
    app.add_option("--ticket", ticket, "login ticket from the backend");
    app.add_option("--ticket-secret-file", secretFile, "development: sign the ticket locally");
    app.add_flag("--random", random, "random search, falling back to a visible named room");
    app.add_option("--create", create, "create a private (invisible) room of this name");
    app.add_option("--join", join, "join the named room");
    app.add_option("--players", players, "number of players");
    app.add_option("--mode", mode, "game mode");
    app.add_option("--message", message, "text sent as event 8 once two players are in");
    app.add_option("--seconds", seconds, "how long to stay");
    CLI11_PARSE(app, argc, argv);
    settings.useTls = !plain;
    // A ticket given with --ticket wins; the secret file is read only when none was given.
    if (ticket.empty() && !secretFile.empty()) {
        std::ifstream in(secretFile);
        std::stringstream text;
        text << in.rdbuf();
        std::string secret = text.str();
        // A text file often ends in a line break, which would otherwise count as part of the
        // secret and change the signature. "abc\r\n" becomes "abc"; spaces are kept.
        while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
            secret.pop_back();
        ticket = quorlan::rooms::SignTicket(
            secret, user,
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    }

    engine::Dispatcher dispatcher;
    // Holds a reference to the dispatcher, so it is declared after it and therefore destroyed
    // before it.
    RoomClient client(dispatcher);
    AuthenticationValues auth;
    auth.userId = user;
    auth.AddAuthParameter("UserId", user);
    auth.AddAuthParameter("Ticket", ticket);
    const auto players8 = static_cast<std::uint8_t>(players);
    RoomOptions options;
    options.maxPlayers = players8;
    options.publishUserId = true;
    // The value types matter as well as the numbers: a std::variant holding an 8-bit 2 is not
    // equal to one holding a 32-bit 2. The random search below passes the same keys with the same
    // types.
    options.customRoomProperties = {{"numberOfPlayers", players8},
                                    {"gameMode", std::int32_t{mode}}};
    // Random search compares lobby properties only, so both keys it asks for must be listed here
    // for another probe to find this room.
    options.customRoomPropertiesForLobby = {"numberOfPlayers", "gameMode"};
    bool sent = false, done = false;

    auto report = [](const std::string& what) { std::cout << what << std::endl; };
    // Called on joining and on each later arrival, because either can bring the count to two. The
    // first probe joins alone, sees 1 player and sends when the second enters; the second sees 2
    // on joining and sends at once. The flag stops a third arrival from causing a repeat.
    auto sendOnce = [&] {
        if (sent || client.Players().size() < 2) return;
        sent = true;
        client.RaiseEvent(8, std::vector<std::uint8_t>(message.begin(), message.end()), true);
        report("sent: " + message);
    };
    client.onConnected = [&] { report("connected"); };
    // The last report of a connection, and the only place that sets done, which ends both loops at
    // the bottom.
    client.onDisconnected = [&](DisconnectCause cause, const std::string& reason) {
        report(std::string("disconnected: ") + ToString(cause) + " (" + reason + ")");
        done = true;
    };
    client.onJoinedRoom = [&] {
        report("joined room " + client.CurrentRoom()->name + " as actor " +
               std::to_string(client.LocalPlayer()->actorNumber));
        for (const auto& p : client.Players()) {
            report("  player " + std::to_string(p.actorNumber) + " " + p.userId + " " + p.nickname);
        }
        sendOnce();
    };
    client.onPlayerEnteredRoom = [&](const RoomPlayer& p) {
        report("player entered: " + std::to_string(p.actorNumber) + " " + p.userId);
        sendOnce();
    };
    client.onPlayerLeftRoom = [&](const RoomPlayer& p, bool) {
        report("player left: " + std::to_string(p.actorNumber));
    };
    client.onEvent = [&](std::uint8_t code, const std::vector<std::uint8_t>& payload, int sender) {
        report("event " + std::to_string(code) + " from actor " + std::to_string(sender) + ": " +
               std::string(payload.begin(), payload.end()));
    };
    auto result = [&](bool ok, const std::string& text) {
        report(std::string(ok ? "ok: " : "failed: ") + text);
    };
    // Room operations are refused before login completes, so they start here and not in
    // onConnected. If several options are given, --create goes before --join and --join before
    // --random; with none of them the probe stays logged in without a room.
    client.onConnectedToMaster = [&] {
        report("ready (region " + client.Region() + ")");
        if (!create.empty()) {
            options.isVisible = false;
            client.CreateRoom(create, options, result);
        } else if (!join.empty()) {
            client.JoinRoom(join, result);
        } else if (random) {
            client.JoinRandomRoom({{"numberOfPlayers", players8}, {"gameMode", std::int32_t{mode}}},
                                  players8, [&](bool ok, const std::string& text) {
                                      // Any failure of the search leads to the fallback, not just
                                      // an empty result. The user id in the name gives different
                                      // users separate rooms, and the options leave the room
                                      // visible, so a later probe's random search can find it.
                                      if (ok) return result(ok, text);
                                      report("random failed: " + text);
                                      client.JoinOrCreateRoom("Room_123_" + user, options, result);
                                  });
        }
    };
    client.SetNickName("probe-" + user);
    client.SetLocalPlayerProperties(
        {{"avatarID", std::int32_t{0}}, {"countryCode", std::string("EG")}});
    // Comes after the callbacks are assigned, as the client requires. Their reports wait in the
    // dispatcher until the loop below pumps it.
    client.Connect(settings, auth);

    // The steady clock keeps the stay at the requested length even if the system time is changed
    // meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done && std::chrono::steady_clock::now() < end) {
        dispatcher.RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Time ran out while still connected. Disconnect() only starts the closing, and its report
    // arrives through the dispatcher, so pumping must go on until done is set.
    if (!done) {
        client.Disconnect();
        while (!done) {
            dispatcher.RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return 0;
}
