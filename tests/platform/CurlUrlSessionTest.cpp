// The HTTPS adapter against a real TLS server on 127.0.0.1.
#include "platform/linux/CurlUrlSession.h"

#include "fakes/FakeMainQueue.h"
#include "fakes/TempDir.h"
#include "support/LocalHttpsServer.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>

namespace driftdeck {
namespace {

using test::LocalHttpsServer;

class CurlUrlSessionTest : public ::testing::Test {
protected:
    // Dereferences the parse result, so each address a test writes must parse.
    Url url(const std::string& text) { return *Url::parse(text); }

    // Starts a data request and turns the queue until its completion arrives. If it never arrives,
    // the test fails and a default UrlResponse is returned. The default limit 1 << 20 is 1,048,576
    // bytes.
    UrlResponse fetch(const Url& address, std::size_t maxBytes = 1 << 20) {
        std::optional<UrlResponse> outcome;
        session->data(address, maxBytes, [&](UrlResponse r) { outcome = std::move(r); });
        EXPECT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(UrlResponse{});
    }

    // Same as fetch, for a download with its progress callback; an empty callback is allowed.
    UrlResponse download(const Url& address, UrlSession::Progress progress) {
        std::optional<UrlResponse> outcome;
        session->download(address, std::move(progress),
                          [&](UrlResponse r) { outcome = std::move(r); });
        EXPECT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(UrlResponse{});
    }

    // Counts entries in the session's temporary folder, used to prove that a failed or cancelled
    // download leaves no file behind.
    std::size_t filesInTemporary() const {
        return std::distance(std::filesystem::directory_iterator(temporary.path()), {});
    }

    test::FakeClock clock;
    test::FakeMainQueue queue{clock};
    test::TempDir temporary;
    // A member function so a test can swap the reply after construction. The server's lambda calls
    // through this->reply at each request and therefore sees the swap.
    std::function<LocalHttpsServer::Reply(const LocalHttpsServer::Request&)> reply =
        [](const auto&) {
            return LocalHttpsServer::Reply{200, "hello", {}, true};
        };
    // Declared after reply and before session: the server needs reply, and the session needs the
    // server's certificate file and routes.
    LocalHttpsServer server{[this](const auto& request) { return reply(request); }};
    std::unique_ptr<CurlUrlSession> session = std::make_unique<CurlUrlSession>(
        queue, CurlUrlSession::Configuration{temporary.path(), server.certificateFile(),
                                             server.routes({"localhost", "127.0.0.1"}), 10});
};

TEST_F(CurlUrlSessionTest, DataArrivesOnTheMainQueueWithStatusAndAddress) {
    std::optional<UrlResponse> response;
    session->data(url("https://localhost/a.json"), 100,
                  [&](UrlResponse r) { response = std::move(r); });
    ASSERT_TRUE(server.waitForRequests(1));
    // The request has reached the server, but the completion waits for a turn of the main queue.
    EXPECT_FALSE(response); // only a turn of the main queue delivers it
    ASSERT_TRUE(queue.runUntil([&] { return response.has_value(); }));
    EXPECT_EQ(response->error, std::nullopt);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
    EXPECT_EQ(response->url, url("https://localhost/a.json"));
    EXPECT_EQ(server.requests().back().host, "localhost");
    EXPECT_EQ(server.requests().back().path, "/a.json");
}

TEST_F(CurlUrlSessionTest, RedirectsAreFollowedAndTheFinalAddressReported) {
    // Only /start redirects, so the second request gets the 404. The status, body and address
    // reported are those of the final response, not the redirect.
    reply = [](const LocalHttpsServer::Request& request) {
        if (request.path == "/start")
            return LocalHttpsServer::Reply::redirect("https://127.0.0.1/moved");
        return LocalHttpsServer::Reply{404, "gone", {}, true};
    };
    auto response = fetch(url("https://localhost/start"));
    EXPECT_EQ(response.error, std::nullopt);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "gone");
    EXPECT_EQ(response.url, url("https://127.0.0.1/moved"));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].host, "127.0.0.1");
}

// The plain-HTTP server is routed for localhost too, so any request sent in the clear would be
// recorded there. Three attempts are made: a data request redirected to http, a download
// redirected to http, and a direct http address. Each must fail with an error naming "http", carry
// no body, reach no server and leave no file.
TEST_F(CurlUrlSessionTest, NothingIsAskedInTheClearNotEvenAfterARedirect) {
    LocalHttpsServer plain(
        [](const auto&) {
            return LocalHttpsServer::Reply{200, "in the clear", {}, true};
        },
        LocalHttpsServer::Transport::plainHttp);
    auto routes = server.routes({"localhost"});
    for (const auto& route : plain.routes({"localhost"}))
        routes.push_back(route);
    session = std::make_unique<CurlUrlSession>(
        queue, CurlUrlSession::Configuration{temporary.path(), server.certificateFile(), routes});
    reply = [](const auto&) { return LocalHttpsServer::Reply::redirect("http://localhost/moved"); };

    for (const auto& response :
         {fetch(url("https://localhost/start")), download(url("https://localhost/start"), {}),
          fetch(url("http://localhost/start"))}) {
        ASSERT_TRUE(response.error);
        EXPECT_NE(response.error->find("\"http\""), std::string::npos) << *response.error;
        EXPECT_EQ(response.body, "");
    }
    EXPECT_EQ(plain.requests().size(), 0u);
    EXPECT_EQ(filesInTemporary(), 0u);
}

// A server that sends a few bytes now and then: a manifest request ends when its time is up, a
// download once it has been too slow for long enough.
TEST_F(CurlUrlSessionTest, ATricklingServerIsGivenUpOnWithinTheLimits) {
    // This configuration sets tighter time and speed limits than the fixture's. The download's
    // error below reads back 1024 bytes a second over 2 seconds.
    session = std::make_unique<CurlUrlSession>(
        queue, CurlUrlSession::Configuration{temporary.path(), server.certificateFile(),
                                             server.routes({"localhost"}), 2, 1024, 2});
    // 20 bytes a second: an hour and a half for the whole body.
    reply = [](const auto&) {
        return LocalHttpsServer::Reply::trickle(std::string(100'000, 't'), 2,
                                                std::chrono::milliseconds(100));
    };
    // The data request stops on its overall time limit, with the transfer library's "Operation
    // timed out after" text.
    auto manifest = fetch(url("https://localhost/release.json"));
    ASSERT_TRUE(manifest.error);
    EXPECT_TRUE(manifest.error->starts_with("Operation timed out after")) << *manifest.error;

    // The progress callback always returns true, so only the speed limit can end this download.
    auto image = download(url("https://localhost/image.dmg"), [](auto, auto) { return true; });
    ASSERT_TRUE(image.error);
    EXPECT_EQ(*image.error,
              "Operation too slow. Less than 1024 bytes/sec transferred the last 2 seconds");
    // The partial download file is deleted.
    EXPECT_EQ(filesInTemporary(), 0u);
}

TEST_F(CurlUrlSessionTest, FailuresCarryTheSystemsOwnText) {
    // A server whose certificate the session does not trust.
    CurlUrlSession untrusting(queue,
                              {temporary.path(), std::nullopt, server.routes({"localhost"}), 10});
    std::optional<UrlResponse> outcome;
    untrusting.data(url("https://localhost/x"), 100, [&](UrlResponse r) { outcome = r; });
    ASSERT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->error);
    EXPECT_NE(outcome->error->find("certificate"), std::string::npos) << *outcome->error;
    EXPECT_FALSE(outcome->cancelled);

    // Nothing listens on the port the address is sent to.
    int closedPort = 0;
    {
        // The server is destroyed at the end of the block, so its port is left with nothing
        // listening.
        LocalHttpsServer gone([](const auto&) { return LocalHttpsServer::Reply{}; });
        closedPort = gone.port();
    }
    CurlUrlSession refused(queue, {temporary.path(),
                                   server.certificateFile(),
                                   {"localhost:443:127.0.0.1:" + std::to_string(closedPort)},
                                   10});
    outcome.reset();
    refused.data(url("https://localhost/x"), 100, [&](UrlResponse r) { outcome = r; });
    ASSERT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->error);
    EXPECT_NE(outcome->error->find("onnect"), std::string::npos) << *outcome->error;
}

// Over a 1000-byte limit a 2000-byte body fails with "Maximum file size exceeded". With a
// 2000-byte limit the same body arrives whole, so a body exactly at the limit passes.
TEST_F(CurlUrlSessionTest, ABodyBeyondTheLimitFails) {
    reply = [](const auto&) {
        return LocalHttpsServer::Reply{200, std::string(2000, 'x'), {}, false};
    };
    auto response = fetch(url("https://localhost/big"), 1000);
    EXPECT_EQ(response.error, "Maximum file size exceeded");
    EXPECT_EQ(fetch(url("https://localhost/big"), 2000).body.size(), 2000u);
}

TEST_F(CurlUrlSessionTest, DownloadsWriteAFileAndReportProgressOffTheMainThread) {
    const std::string body(300'000, 'd');
    reply = [&](const auto&) { return LocalHttpsServer::Reply{200, body, {}, true}; };
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    bool onMainThread = false;
    // Progress must never run on the test's main thread, and the written count must grow with
    // every report. With a length announced, the last report is (300000, 300000).
    auto response = download(url("https://localhost/image.dmg"), [&](auto written, auto expected) {
        onMainThread = onMainThread || std::this_thread::get_id() == mainThread;
        reports.emplace_back(written, expected);
        return true;
    });
    ASSERT_EQ(response.error, std::nullopt);
    EXPECT_EQ(response.status, 200);
    // The downloaded file lands directly in the configured temporary folder and holds the full
    // body.
    ASSERT_EQ(response.file.parent_path(), temporary.path());
    std::ifstream in(response.file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
    EXPECT_FALSE(onMainThread);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t(300'000), std::int64_t(300'000)));
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(reports[i].first, reports[i - 1].first);
}

TEST_F(CurlUrlSessionTest, AProgressCallbackCancelsAndTheFileIsRemoved) {
    reply = [](const auto&) {
        return LocalHttpsServer::Reply{200, std::string(300'000, 'd'), {}, false};
    };
    std::vector<std::int64_t> expected;
    // The callback returns false once 1000 bytes are written, which cancels the download. The
    // response is marked cancelled with error "cancelled" and an empty file path, and the partial
    // file is deleted. Because this reply announces no length, the total is reported as -1.
    auto response = download(url("https://localhost/image.dmg"), [&](auto written, auto total) {
        expected.push_back(total);
        return written < 1000;
    });
    EXPECT_TRUE(response.cancelled);
    EXPECT_EQ(response.error, "cancelled");
    EXPECT_TRUE(response.file.empty());
    EXPECT_EQ(filesInTemporary(), 0u);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.front(), -1); // no length announced
}

TEST_F(CurlUrlSessionTest, ATaskCanBeCancelledWhileItWaits) {
    // hold keeps the server from answering, so the cancel lands while the request is still
    // waiting.
    server.hold();
    std::optional<UrlResponse> outcome;
    auto task = session->download(url("https://localhost/slow"), {},
                                  [&](UrlResponse r) { outcome = std::move(r); });
    ASSERT_TRUE(server.waitForRequests(1));
    task->cancel();
    ASSERT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
    // Releasing the server after the outcome arrives shows that cancellation did not need a reply.
    server.release();
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_EQ(filesInTemporary(), 0u);
}

// The session is destroyed while its request is held unanswered. Its completion still reaches the
// queue, and runPending delivers it after the session is gone.
TEST_F(CurlUrlSessionTest, DestroyingTheSessionStopsItsTransfers) {
    server.hold();
    bool delivered = false;
    session->data(url("https://localhost/slow"), 100,
                  [&](const UrlResponse&) { delivered = true; });
    ASSERT_TRUE(server.waitForRequests(1));
    session.reset(); // returns without the server ever answering
    server.release();
    queue.runPending();
    EXPECT_TRUE(delivered);
}

} // namespace
} // namespace driftdeck
