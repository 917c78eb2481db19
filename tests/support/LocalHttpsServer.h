// An HTTPS server on 127.0.0.1 for tests of the network code: a certificate made at start (for
// localhost and 127.0.0.1, trusted by the test through the session's CA file), one connection
// at a time, and replies chosen by the test for each request. It can speak plain http instead,
// for tests that nothing is ever sent in the clear.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace driftdeck::test {

class LocalHttpsServer {
public:
    struct Request {
        std::string host; // the Host header, without a port
        std::string path;
    };
    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Without a length the body ends when the connection closes.
        bool announceLength = true;
        // When set, the body goes out `piece` bytes at a time with `pause` between: a slow
        // server. The server is busy until the client gives up or the server stops.
        std::size_t piece = 0;
        std::chrono::milliseconds pause{0};

        static Reply redirect(const std::string& location) {
            return {302, "", {{"Location", location}}, true};
        }
        static Reply trickle(std::string body, std::size_t piece, std::chrono::milliseconds pause) {
            return {200, std::move(body), {}, true, piece, pause};
        }
    };
    using Handler = std::function<Reply(const Request&)>;
    enum class Transport { https, plainHttp };

    explicit LocalHttpsServer(Handler handler, Transport transport = Transport::https);
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    int port() const { return port_; }
    // The server's certificate in PEM form: the CA file a client trusts it with.
    const std::filesystem::path& certificateFile() const { return certificate_; }
    // Connect-to rules that send each host's port 443 (80 for plain http) to this server.
    std::vector<std::string> routes(const std::vector<std::string>& hosts) const;

    // Requests seen so far, in order.
    std::vector<Request> requests() const;
    // While held, a request is read and recorded but not answered until release().
    void hold();
    void release();
    // Waits (up to 20 s) until `count` requests have arrived.
    bool waitForRequests(std::size_t count) const;

private:
    void serve();
    void answer(int client);
    // Sends the body as the reply says; false once the client is gone or the server stops.
    bool sendBody(const Reply& reply, const std::function<bool(const std::string&)>& send);

    Handler handler_;
    Transport transport_;
    std::filesystem::path folder_;
    std::filesystem::path certificate_;
    void* context_ = nullptr; // SSL_CTX
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Request> requests_;
    bool held_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace driftdeck::test
