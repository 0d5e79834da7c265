// House advertisements: the catalogue's checks, the routes as the game calls them, and
// the counters /metrics shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "services/backend/Api.h"
#include "services/backend/HouseAds.h"
#include "services/backend/Server.h"
#include "services/backend/Store.h"
#include "tests/services/backend/TestSupport.h"

namespace quorlan::backend {
namespace {

#ifndef QUORLAN_SHIPPED_ADS_FOLDER
// A build folder without the asset area has no rendered creatives to check.
#define QUORLAN_SHIPPED_ADS_FOLDER ""
#endif
// A macro and not a function, because GTEST_SKIP returns from the function it stands in and so has
// to be expanded inside the test body.
#define SKIP_WITHOUT_SHIPPED_ADS() \
    if (std::string(QUORLAN_SHIPPED_ADS_FOLDER).empty()) GTEST_SKIP() << "no assets area"

using nlohmann::json;

// The first bytes of a PNG of the given size: signature and header chunk, all the
// catalogue reads.
std::string PngHeader(std::uint32_t width, std::uint32_t height) {
    // The length is passed explicitly because the literal contains zero bytes, at which the plain
    // constructor would stop. Eight signature bytes, the four-byte chunk length 13 and the four
    // letters IHDR make 16.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t v : {width, height}) {
        // PNG stores its numbers with the highest byte first, so 640 (0x280) becomes 00 00 02 80.
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(v >> shift));
    }
    // Width and height take 8 of the header chunk's 13 data bytes; these five zeros fill the rest,
    // for 29 bytes in all.
    return png + std::string(5, '\0');
}

// A catalogue folder with one real and one test unit per format.
class Catalogue {
 public:
    // banner.png and full.png have twice the pixels that Full() declares for them (640 x 100 for
    // 320 x 50, 720 x 1280 for 360 x 640), so they keep the declared proportions. large.png serves
    // as the picture whose shape does not fit a banner.
    Catalogue() {
        Write("banner.png", PngHeader(640, 100));
        Write("large.png", PngHeader(600, 500));
        Write("full.png", PngHeader(720, 1280));
    }
    void Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a catalogue is parsed against the folder.
        std::ofstream(dir_.Path() / name, std::ios::binary) << bytes;
    }
    std::string Folder() const { return dir_.Path().string(); }

    // Builds one [[creative]] table as TOML text. Text in extra, or appended by the caller, still
    // falls into this table because no new header comes before it.
    static std::string Creative(const std::string& id, const std::string& format,
                                const std::string& file, int w, int h, bool test = false,
                                const std::string& extra = "") {
        std::string text = "[[creative]]\nid = \"" + id + "\"\nformat = \"" + format +
                           "\"\nfile = \"" + file + "\"\nwidth = " + std::to_string(w) +
                           "\nheight = " + std::to_string(h) +
                           "\nclick = \"https://quorlan.example/" + id + "\"\n";
        if (test) text += "test = true\n";
        // TOML refuses a key given twice, so the defaults step aside when extra brings its own
        // duration. The reward keys are then left out as well.
        if (format == "rewarded" && extra.find("duration") == std::string::npos) {
            text += "duration = 15\nreward_amount = 1\nreward_type = \"reward\"\n";
        }
        return text + extra + "\n";
    }
    // The creatives argument is pasted between the brackets as it stands, so the caller writes the
    // quotes and commas, as in "\"b1\", \"b2\"".
    static std::string Unit(const std::string& id, const std::string& format,
                            const std::string& creatives, bool test = false) {
        return "[[unit]]\nid = \"" + id + "\"\nformat = \"" + format + "\"\ncreatives = [" +
               creatives + "]\n" + (test ? "test = true\n" : "") + "\n";
    }
    // Two creatives in pub/1 make the rotation visible, and the test creative sits only in the
    // test unit because the catalogue refuses a mix of the two.
    static std::string Full() {
        return Creative("b1", "banner", "banner.png", 320, 50) +
               Creative("b2", "banner", "banner.png", 320, 50) +
               Creative("tb", "banner", "banner.png", 320, 50, true) +
               Creative("r1", "rewarded", "full.png", 360, 640) +
               Creative("i1", "interstitial", "full.png", 360, 640) +
               Unit("pub/1", "banner", "\"b1\", \"b2\"") + Unit("pub/2", "rewarded", "\"r1\"") +
               Unit("pub/3", "interstitial", "\"i1\"") +
               Unit("pub-test/1", "banner", "\"tb\"", true);
    }

 private:
    testing::TempDir dir_;
};

TEST(HouseAdsCatalogue, RefusesEveryFaultWithItsReason) {
    Catalogue folder;
    // Long enough to hold a whole header, so the refusal comes from the wrong signature and not
    // from a short file.
    folder.Write("text.png", "not a picture at all, but long enough");
    const std::string unitB = Catalogue::Unit("pub/1", "banner", "\"b\"");
    struct Case {
        std::string catalogue;
        std::string reason;
    } cases[] = {
        {Catalogue::Creative("b", "banner", "banner.png", 320, 50, false, "") + "colour = 1\n",
         "unknown key colour"},
        {Catalogue::Creative("b", "banner", "text.png", 320, 50), "is not a PNG"},
        {Catalogue::Creative("b", "banner", "missing.png", 320, 50), "cannot read"},
        {Catalogue::Creative("b", "banner", "../banner.png", 320, 50), "inside the catalogue"},
        {Catalogue::Creative("b", "banner", "banner.png", 640, 100), "at most 320 x 50"},
        {Catalogue::Creative("b", "banner", "large.png", 320, 50), "proportions"},
        {Catalogue::Creative("b", "popup", "banner.png", 320, 50), "format must be"},
        {Catalogue::Creative("B!", "banner", "banner.png", 320, 50), "id must be"},
        {Catalogue::Creative("r", "rewarded", "full.png", 360, 640, false, "duration = 0\n"),
         "duration must be"},
        {"[[creative]]\nid = \"b\"\nformat = \"banner\"\nfile = \"banner.png\"\nwidth = 320\n"
         "height = 50\nclick = \"http://quorlan.example/\"\n",
         "https"},
        {"[[creative]]\nid = \"b\"\nformat = \"banner\"\nfile = \"banner.png\"\nwidth = 320\n"
         "height = 50\nclick = \"javascript:alert(1)\"\n",
         "https"},
        {Catalogue::Creative("b", "banner", "banner.png", 320, 50) +
             Catalogue::Creative("b", "banner", "banner.png", 320, 50),
         "listed twice"},
        {Catalogue::Unit("pub/1", "banner", "\"nope\""), "unknown creative"},
        {Catalogue::Creative("b", "banner", "banner.png", 320, 50) +
             Catalogue::Unit("pub/1", "interstitial", "\"b\""),
         "of another format"},
        {Catalogue::Creative("b", "banner", "banner.png", 320, 50, true) + unitB,
         "is a test creative"},
        {Catalogue::Creative("b", "banner", "banner.png", 320, 50) +
             Catalogue::Unit("pub/1", "banner", "\"b\"", true),
         "is not a test creative"},
        {Catalogue::Creative("b", "banner", "banner.png", 320, 50) +
             Catalogue::Unit("pub 1", "banner", "\"b\""),
         "printable"},
        {"[[creative]\n", "not valid TOML"},
    };
    // Each text breaks one rule, with the rest kept valid so that the expected reason is the one
    // reported. For example, 640 x 100 matches banner.png exactly but exceeds the banner's 320 x
    // 50, while large.png (600:500) fits the size limit but not the 6.4:1 shape.
    for (const Case& c : cases) {
        try {
            HouseAds::Parse(c.catalogue, folder.Folder());
            // Does not end the test, so one text wrongly accepted still lets the remaining cases
            // run.
            ADD_FAILURE() << "accepted:\n" << c.catalogue;
        } catch (const HouseAdsError& e) {
            // Only a fragment of the message is compared, which leaves the wording around it free
            // to change.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << e.what() << "\nfor:\n"
                << c.catalogue;
        }
    }
}

TEST(HouseAdsCatalogue, TheShippedCatalogueHasARealAndATestUnitOfEveryFormat) {
    SKIP_WITHOUT_SHIPPED_ADS();
    auto ads = HouseAds::Load(QUORLAN_SHIPPED_ADS_FOLDER);
    auto testUnits = ads->TestUnits();
    for (AdFormat format :
         {AdFormat::Banner, AdFormat::LargeBanner, AdFormat::Interstitial, AdFormat::Rewarded}) {
        std::string name(AdFormatName(format));
        // Asserted before the lookup below, so that a format without a test unit fails by name and
        // is not looked up as an empty unit.
        ASSERT_EQ(testUnits.count(name), 1u) << name;
        // Pick returns null when the unit does not serve the format, so the pointer is checked
        // before its test flag is read.
        const AdCreative* test = ads->Pick(testUnits[name], format);
        ASSERT_NE(test, nullptr) << name;
        EXPECT_TRUE(test->test);
    }
    // The loop does not know which format a unit serves, so it asks for all four. At least one has
    // to fill, and whatever fills must not be a test creative.
    for (const char* unit : {"quorlan/1001", "quorlan/1002", "quorlan/1003", "quorlan/1004"}) {
        bool found = false;
        for (AdFormat format : {AdFormat::Banner, AdFormat::LargeBanner, AdFormat::Interstitial,
                                AdFormat::Rewarded}) {
            if (const AdCreative* c = ads->Pick(unit, format)) {
                found = true;
                EXPECT_FALSE(c->test) << unit;
            }
        }
        EXPECT_TRUE(found) << unit;
    }
}

// Calls Api::Handle directly, with no socket or server thread, so replies and counters are settled
// as soon as a call returns.
class HouseAdsRoutes : public ::testing::Test {
 protected:
    HouseAdsRoutes()
        : store_(OpenStore(MemoryOptions())),
          ads_(HouseAds::Parse(Catalogue::Full(), folder_.Folder())),
          api_(ApiSettings{}, *store_, metrics_, ads_.get()) {}

    // Static because the initializer list calls it while the fixture is still being built.
    // ":memory:" gives each test an empty SQLite database of its own.
    static StoreOptions MemoryOptions() {
        StoreOptions options;
        options.database = ":memory:";
        return options;
    }
    ApiResponse Get(const std::string& target) { return api_.Handle({"GET", target, "", ""}); }
    // Also fits "no_fill" replies, which are expected to be 200. Refusals with an error status go
    // through Get.
    json Json(const std::string& target) {
        ApiResponse reply = Get(target);
        EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
        return json::parse(reply.body, nullptr, false);
    }
    std::string Metrics() { return Get("/metrics").body; }

    // Declaration order matters from here on: ads_ is parsed against folder_, and api_ is given
    // the store, the metrics and the ads. Members are destroyed in reverse, so api_ goes before
    // what it uses.
    Catalogue folder_;
    std::unique_ptr<Store> store_;
    quorlan::backend::Metrics metrics_;
    std::unique_ptr<HouseAds> ads_;
    Api api_;
};

TEST_F(HouseAdsRoutes, AUnitFillsWithItsCreativesInTurnAndOthersGetNoFill) {
    // The unit's slash is percent-encoded here and plain in the next request; both have to reach
    // pub/1 and advance the same rotation.
    json first = Json("/ads/v1/request?unit=pub%2F1&format=banner");
    json second = Json("/ads/v1/request?unit=pub/1&format=banner");
    EXPECT_EQ(first["status"], "fill");
    EXPECT_EQ(first["id"], "b1");
    EXPECT_EQ(second["id"], "b2");
    // Two creatives, third request: the turn wraps round to b1. This is also the third fill that
    // the metrics check below counts.
    EXPECT_EQ(Json("/ads/v1/request?unit=pub/1&format=banner")["id"], "b1");
    EXPECT_EQ(first["image"], "/ads/v1/creatives/b1.png");
    EXPECT_EQ(first["width"], 320);
    EXPECT_EQ(first["height"], 50);
    EXPECT_EQ(first["click"], "https://quorlan.example/b1");
    // Banners have nothing to sit through, so the member is absent altogether and not sent as
    // zero.
    EXPECT_FALSE(first.contains("duration"));

    json rewarded = Json("/ads/v1/request?unit=pub/2&format=rewarded");
    EXPECT_EQ(rewarded["duration"], 15);
    EXPECT_EQ(rewarded["reward_amount"], 1);
    EXPECT_EQ(rewarded["reward_type"], "reward");

    EXPECT_EQ(Json("/ads/v1/request?unit=pub-test/1&format=banner")["id"], "tb");
    // Unknown units and a unit asked for another format get no fill.
    EXPECT_EQ(Json("/ads/v1/request?unit=pub/99&format=banner")["status"], "no_fill");
    // The unit exists but serves another format, so the miss is counted under its own name, unlike
    // the two unknown units around it.
    EXPECT_EQ(Json("/ads/v1/request?unit=pub/1&format=rewarded")["status"], "no_fill");
    EXPECT_EQ(Json("/ads/v1/request?unit=elsewhere/7&format=banner")["status"], "no_fill");

    std::string m = Metrics();
    EXPECT_NE(m.find("quorlan_backend_ad_requests_total{unit=\"pub/1\",format=\"banner\","
                     "result=\"fill\"} 3"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("{unit=\"pub/1\",format=\"rewarded\",result=\"no_fill\"} 1"),
              std::string::npos);
    // Units the catalogue does not know are counted together, never by the name asked for.
    EXPECT_NE(m.find("{unit=\"unknown\",format=\"banner\",result=\"no_fill\"} 2"),
              std::string::npos);
    // A label taken from the request would let callers create new metric series at will, so the
    // name asked for must not appear anywhere in the output.
    EXPECT_EQ(m.find("elsewhere"), std::string::npos);
}

TEST_F(HouseAdsRoutes, EventsAreCountedPerUnitAndFormatOnlyForWhatTheUnitServes) {
    // Two impressions and one click for b2. The counters carry the unit and format but not the
    // creative, so these appear under pub/1 and banner.
    for (const char* event : {"impression", "impression", "click"}) {
        Json(std::string("/ads/v1/event?unit=pub/1&format=banner&ad=b2&event=") + event);
    }
    Json("/ads/v1/event?unit=pub/2&format=rewarded&ad=r1&event=completed");
    struct Refused {
        std::string target;
        unsigned status;
    } refused[] = {
        {"/ads/v1/event?unit=pub/1&format=banner&ad=r1&event=click", 404},
        {"/ads/v1/event?unit=pub/9&format=banner&ad=b1&event=click", 404},
        {"/ads/v1/event?unit=pub/3&format=interstitial&ad=i1&event=completed", 404},
        {"/ads/v1/event?unit=pub/1&format=banner&ad=b1&event=purchase", 400},
        {"/ads/v1/event?unit=pub/1&format=banner&event=click", 400},
        {"/ads/v1/request?unit=pub/1&format=video", 400},
        {"/ads/v1/request?format=banner", 400},
        {"/ads/v1/request?unit=pub/1&unit=pub/2&format=banner", 400},
        {"/ads/v1/creatives/b9.png", 404},
        {"/ads/v1/creatives/../catalogue.toml", 404},
    };
    // A well-formed request for something the unit does not serve gets 404, such as r1 in pub/1 or
    // "completed" for an interstitial. A missing, repeated or unknown parameter value gets 400.
    // The last target must not reach a file through its ".." segment.
    for (const Refused& r : refused) {
        ApiResponse reply = Get(r.target);
        EXPECT_EQ(reply.status, r.status) << r.target << ": " << reply.body;
        // Each refusal still has to be JSON with a message, so the game can parse it like any
        // other reply.
        EXPECT_TRUE(json::parse(reply.body, nullptr, false).contains("message")) << r.target;
    }
    std::string m = Metrics();
    EXPECT_NE(m.find("quorlan_backend_ad_events_total{unit=\"pub/1\",format=\"banner\","
                     "event=\"impression\"} 2"),
              std::string::npos)
        << m;
    // Exactly 1: the refused clicks above named pub/1 too and must not have been added.
    EXPECT_NE(m.find("{unit=\"pub/1\",format=\"banner\",event=\"click\"} 1"), std::string::npos);
    EXPECT_NE(m.find("{unit=\"pub/2\",format=\"rewarded\",event=\"completed\"} 1"),
              std::string::npos);
    EXPECT_EQ(m.find("pub/9"), std::string::npos);
    EXPECT_EQ(m.find("event=\"purchase\""), std::string::npos);
}

TEST_F(HouseAdsRoutes, InitNamesTheTestUnitsAndABackendWithoutAdsFillsNothing) {
    json init = Json("/ads/v1/init");
    EXPECT_EQ(init["status"], "ok");
    // Only formats that have a test unit are listed, and Full() defines one for banners alone.
    EXPECT_EQ(init["test_units"], json({{"banner", "pub-test/1"}}));

    // Built without a catalogue. The routes still answer in their usual form, so the game needs no
    // special case for a backend that has no advertisements.
    Api bare(ApiSettings{}, *store_, metrics_);
    ApiResponse reply = bare.Handle({"GET", "/ads/v1/request?unit=pub/1&format=banner", "", ""});
    EXPECT_EQ(json::parse(reply.body)["status"], "no_fill");
    EXPECT_EQ(json::parse(bare.Handle({"GET", "/ads/v1/init", "", ""}).body)["test_units"],
              json::object());
}

TEST(HouseAdsServer, CreativesArriveByteForByteOverHttps) {
    SKIP_WITHOUT_SHIPPED_ADS();
    // The locals are declared in order of dependence, ending with the server, so it is destroyed
    // before the Api, store and catalogue that it serves from.
    testing::TempDir dir;
    testing::TestCa ca = testing::TestCa::Create(dir.Path());
    StoreOptions storeOptions;
    storeOptions.database = ":memory:";
    auto store = OpenStore(storeOptions);
    auto ads = HouseAds::Load(QUORLAN_SHIPPED_ADS_FOLDER);
    quorlan::backend::Metrics metrics;
    Api api(ApiSettings{}, *store, metrics, ads.get());
    ServerOptions options;
    options.address = "127.0.0.1";
    // The system picks a free port; Port() is asked for it only after Start.
    options.port = 0;
    options.certificateFile = ca.certificateFile;
    options.privateKeyFile = ca.privateKeyFile;
    options.accessLog = false;
    Server server(options, api, metrics);
    server.Start();
    std::string base = "https://127.0.0.1:" + std::to_string(server.Port());

    // Passing the test CA's file lets the client verify the server's certificate, which no public
    // authority has signed.
    auto reply = testing::Get(base + "/ads/v1/request?unit=quorlan-test%2F9003&format=interstitial",
                              {}, ca.caFile);
    ASSERT_EQ(reply.status, 200) << reply.body << reply.error;
    json ad = json::parse(reply.body);
    // The reply's image is a path on the same server, so the base address is put in front of it,
    // as the game would have to do.
    auto picture = testing::Get(base + ad["image"].get<std::string>(), {}, ca.caFile);
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.contentType, "image/png");
    std::ifstream in(std::filesystem::path(QUORLAN_SHIPPED_ADS_FOLDER) / "test/interstitial.png",
                     std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. The file is
    // opened in binary mode so the comparison covers every byte.
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(picture.body, file);
    server.Shutdown();
    server.Wait();
}

}  // namespace
}  // namespace quorlan::backend
