// The identity against a real quorlan-backend on 127.0.0.1 over HTTPS (a CA made for the
// run), through the game's own web client: what a first and a second run do, and what the
// writes leave on the server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/core/Dispatcher.h"
#include "engine/http/HttpClient.h"
#include "engine/log/Log.h"
#include "engine/platform/RecordingPlatform.h"
#include "engine/prefs/Prefs.h"
#include "game/account/UserLoginController.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "services/backend/Api.h"
#include "services/backend/Server.h"
#include "services/backend/Store.h"
#include "services/rooms/Ticket.h"
#include "tests/services/backend/TestSupport.h"

namespace game {
namespace {

namespace bt = quorlan::backend::testing;

// The backend receives this value through its ApiSettings and the first test hands the same one to
// CheckTicket, so the ticket check there holds only while both sides use this constant.
constexpr char kRoomTicketSecret[] = "room-ticket-secret";

// One server, store and certificate authority serve the whole suite, while each test gets its own
// data folder, web client and identity. Users registered by one test stay in the shared store for
// the next, so tests look up their own user by id and don't count rows.
class AgainstBackend : public ::testing::Test {
 protected:
    // Built from the bottom up: the server options need the certificate files, the Api needs the
    // store and metrics, and the Server needs the Api. The objects are raw statics because they
    // must outlive each single test, and TearDownTestSuite deletes them.
    static void SetUpTestSuite() {
        dir_ = new bt::TempDir();
        ca_ = new bt::TestCa(bt::TestCa::Create(dir_->Path()));
        quorlan::backend::StoreOptions storeOptions;
        storeOptions.database = (dir_->Path() / "backend.sqlite3").string();
        store_ = quorlan::backend::OpenStore(storeOptions).release();
        metrics_ = new quorlan::backend::Metrics();
        quorlan::backend::ApiSettings settings;
        settings.roomTicketSecret = kRoomTicketSecret;
        api_ = new quorlan::backend::Api(settings, *store_, *metrics_);
        quorlan::backend::ServerOptions options;
        options.address = "127.0.0.1";
        // Port 0 makes the system choose a free port, so runs side by side don't collide. StartRun
        // asks the started server for the real number.
        options.port = 0;
        options.threads = 2;
        options.certificateFile = ca_->certificateFile;
        options.privateKeyFile = ca_->privateKeyFile;
        options.accessLog = false;
        server_ = new quorlan::backend::Server(options, *api_, *metrics_);
        server_->Start();
    }
    // Deletes in the reverse order of creation, so the server goes before the Api, metrics and
    // store it was built on. The folder with the database and the certificates goes last.
    static void TearDownTestSuite() {
        delete server_;
        delete api_;
        delete metrics_;
        delete store_;
        delete ca_;
        delete dir_;
    }

    void SetUp() override {
        data_ = std::make_unique<bt::TempDir>();
        engine::HttpSettings http;
        // The server's certificate comes from the authority made for this run, so the client has
        // to be given that authority's file for the HTTPS connection to be accepted.
        http.caBundlePath = ca_->caFile;
        client_ = std::make_unique<engine::HttpClient>(dispatcher_, http);
        StartRun();
    }
    // The bank holds a plain pointer to the identity, so that is cleared before the identity is
    // reset. The client follows, because the identity's transport sends through client_.
    void TearDown() override {
        CoinsAndGemsBank::SetSender(nullptr);
        UserLoginController::ResetInstance();
        client_.reset();
        engine::Prefs::Close();
    }

    // What the app does at start: the store of this data folder, the identity on it.
    void StartRun() {
        // A test may call StartRun twice. Closing the store and opening the same path again makes
        // the second run depend on what the first one left on disk.
        if (engine::Prefs::IsOpen()) engine::Prefs::Close();
        engine::Prefs::Open(data_->Path() / "prefs.json");
        UserLoginController::ResetInstance();
        UserLoginController& c = id();
        c.HostAddress = "https://127.0.0.1:" + std::to_string(server_->Port()) + "/games_db/";
        c.SetSecretsFile(secretsFile());
        c.SetTransport([this](engine::HttpRequest r, engine::HttpClient::Handler done) {
            client_->Get(std::move(r), std::move(done));
        });
        CoinsAndGemsBank::SetSender(&c);
    }

    // Runs the main thread's side until `done` holds. The bound only stops a broken test
    // from hanging; it is not a speed requirement.
    template <typename Pred>
    bool Pump(Pred done) {
        // The deadline is fixed once, and each wait gets only the time left until it, so many
        // small batches of work can't stretch the total past 30 seconds. Handlers run on this
        // thread inside RunPending, and the condition is tested again after each batch.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (dispatcher_.WaitForPending(left)) dispatcher_.RunPending();
        }
        return true;
    }
    // Waits for both halves of a login: the statistics that name the game record, and the end of
    // writes the login itself set off. A fatal assertion here leaves only this helper, not the
    // test that called it.
    void Register() {
        id().LoginAsGuest();
        ASSERT_TRUE(Pump([] { return id().gameIdKnown() && id().writesPending() == 0; }));
        ASSERT_GT(id().userID, 0);
    }

    static UserLoginController& id() { return UserLoginController::Instance(); }
    std::filesystem::path secretsFile() const { return data_->Path() / "account-secrets.json"; }
    // A file that can't be opened gives an empty string, so a check that some text is absent needs
    // a matching check that other text is present.
    static std::string Slurp(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static bt::TempDir* dir_;
    static bt::TestCa* ca_;
    static quorlan::backend::Store* store_;
    static quorlan::backend::Metrics* metrics_;
    static quorlan::backend::Api* api_;
    static quorlan::backend::Server* server_;

    engine::ScopedPlatform platform_{std::make_shared<engine::RecordingPlatform>()};
    engine::log::LogCapture logs_;
    std::unique_ptr<bt::TempDir> data_;
    // Declared before client_, which is built on it, so it is also destroyed after the client.
    engine::Dispatcher dispatcher_;
    std::unique_ptr<engine::HttpClient> client_;
};

bt::TempDir* AgainstBackend::dir_ = nullptr;
bt::TestCa* AgainstBackend::ca_ = nullptr;
quorlan::backend::Store* AgainstBackend::store_ = nullptr;
quorlan::backend::Metrics* AgainstBackend::metrics_ = nullptr;
quorlan::backend::Api* AgainstBackend::api_ = nullptr;
quorlan::backend::Server* AgainstBackend::server_ = nullptr;

TEST_F(AgainstBackend, FirstRunRegistersAndKeepsTheSecretsApartASecondRunReadsThem) {
    Register();
    const int userId = id().userID;
    const std::string identifier = id().userIdentifier;
    const std::string ticket = id().roomTicket;
    EXPECT_FALSE(ticket.empty());
    EXPECT_EQ(identifier.size(), 8u);
    EXPECT_EQ(id().loginStatus, LoginStatus::LoggedIn);

    struct stat st {};
    ASSERT_EQ(::stat(secretsFile().c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: 0600 means that only the owner
    // can read or write the secrets.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(Slurp(secretsFile()).find(ticket), std::string::npos);
    const std::string prefsText = Slurp(data_->Path() / "prefs.json");
    // Finding the identifier proves that the preferences were written and read, which gives the
    // next check, that the ticket is absent, its meaning.
    EXPECT_NE(prefsText.find(identifier), std::string::npos);
    EXPECT_EQ(prefsText.find(ticket), std::string::npos);
    for (const auto& line : logs_.Lines()) {
        EXPECT_EQ(line.text.find(ticket), std::string::npos) << line.text;
    }

    // The next run: nothing is registered again, the statistics read with the kept secret
    // brings the game record and a room ticket.
    StartRun();
    EXPECT_EQ(id().userID, userId);
    EXPECT_EQ(id().userIdentifier, identifier);
    EXPECT_EQ(id().roomTicket, ticket);
    id().LoginAsGuest();
    // Cleared so that a ticket found after the read must have come from the server's reply and not
    // from the secrets file.
    id().roomTicket.clear();
    id().ReadStatsFromServer();
    ASSERT_TRUE(Pump([] { return id().gameIdKnown(); }));
    // A ticket issued by this read: it carries its own issue time, so it differs from the
    // registration's once a second has passed between them; it lets this user in now.
    EXPECT_FALSE(id().roomTicket.empty());
    EXPECT_EQ(quorlan::rooms::CheckTicket(
                  kRoomTicketSecret, identifier, id().roomTicket,
                  std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()), {}),
              quorlan::rooms::TicketVerdict::kValid);
    EXPECT_EQ(id().userID, userId);
}

TEST_F(AgainstBackend, RenameAvatarAndBalancesReachTheServer) {
    Register();
    // The & and = would break the query string if they went out unescaped, and the Arabic letters
    // take several bytes each, so the name survives only if both ends agree on the encoding.
    id().UpdateUserDisplayName("Ann & Bob = علي");
    id().UpdateUserAvatar(5);
    // Adds 10, 20, 30, 40 and 50, 150 in all, faster than replies can arrive. The server may skip
    // figures in between but must end with the last one.
    for (int i = 1; i <= 5; ++i) CoinsAndGemsBank::AddCoins(i * 10);
    CoinsAndGemsBank::RemoveGems(1);
    ASSERT_TRUE(Pump([] { return id().writesPending() == 0; }));

    EXPECT_EQ(id().displayName, "Ann & Bob = علي");
    EXPECT_EQ(id().avatarID, 5);
    // Reads the store directly, past the web interface, so the checks see what was saved and not
    // what a reply claimed.
    auto onServer = store_->FindUserAndGame(id().userID);
    ASSERT_TRUE(onServer);
    EXPECT_EQ(onServer->user.nickName, "Ann & Bob = علي");
    EXPECT_EQ(onServer->user.avatarId, 5);
    ASSERT_TRUE(onServer->game);
    EXPECT_EQ(onServer->game->coins, CoinsAndGemsBank::GetCoins());
    EXPECT_EQ(onServer->game->gems, CoinsAndGemsBank::GetGems());
}

TEST_F(AgainstBackend, AWriteWithoutTheSecretIsRefusedAndChangesNothingOnEitherSide) {
    Register();
    const std::string name = id().displayName;
    // The identity still knows its user id but finds no secret in this file, so the request does
    // go out and it is the server that turns it down.
    id().SetSecretsFile(data_->Path() / "no-secrets-here.json");
    id().UpdateUserDisplayName("Mallory");
    ASSERT_TRUE(Pump([] { return id().writesPending() == 0; }));
    // The old name must survive in three places: the running identity, the preferences on disk and
    // the server's own record.
    EXPECT_EQ(id().displayName, name);
    EXPECT_EQ(engine::Prefs::Instance().GetString("displayName"), name);
    EXPECT_EQ(store_->FindUser(id().userID)->nickName, name);
    EXPECT_TRUE(logs_.Contains("refused this player's secret"));
}

}  // namespace
}  // namespace game
