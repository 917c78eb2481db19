/*
 * A test server on the loopback address that handles one connection at a time on its own thread,
 * either over TLS or as plain TCP. The constructor makes a fresh P-256 key and a self-signed
 * certificate. It writes the certificate to a PEM file in a new temporary folder, binds a listener
 * to a kernel-chosen port and then starts the thread. For each connection, `answer` reads the
 * request head, records its host and path, waits while the test holds the server, asks the handler
 * for a reply and writes it. `requests_`, `held_` and `stopping_` are shared between the test
 * thread and the server thread; they are guarded by `mutex_`, and changes are signalled through
 * `changed_`.
 */
#include "support/LocalHttpsServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace driftdeck::test {
namespace {

// Lets `unique_ptr` release OpenSSL objects through their own free functions, so each handle is
// freed on every exit, including when `require` throws halfway through setup.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Ssl = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

// Turns any failed setup step into a `runtime_error` that names the step, e.g. "test HTTPS server:
// mkdtemp".
void require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test HTTPS server: ") + what);
}

// Builds a certificate that is both the server's certificate and its own CA, so the PEM file can
// serve a client as its CA file. It is self-issued because subject and issuer are the same name.
// It is signed with the same key whose public half it carries.
Certificate selfSigned(EVP_PKEY* key) {
    Certificate cert(X509_new());
    require(cert != nullptr, "X509_new");
    // X.509 versions count from zero, so 2 means version 3, which is needed for the extensions
    // added below.
    X509_set_version(cert.get(), 2);
    // Masking to 31 bits keeps the serial number non-negative.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), std::rand() & 0x7fffffff);
    // Valid from one hour back, so a client whose clock runs slightly behind still accepts it,
    // until 86,400 s (one day) ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject here, so the subject key identifier's "hash"
    // value can be taken from its own public key.
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // CA:TRUE lets the certificate act as a trust anchor; the subject alternative names cover both
    // ways a test reaches the server, by name and by address.
    for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                              std::pair{NID_subject_key_identifier, "hash"}}) {
        // Each config string is parsed into an extension; any parse or add failure throws.
        Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
        require(ext && X509_add_ext(cert.get(), ext.get(), -1) == 1, "certificate extension");
    }
    require(X509_sign(cert.get(), key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

// Reason phrase for the status line; an unlisted status gets the placeholder, e.g. 500 yields
// "HTTP/1.1 500 Status".
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

// Writes all of `bytes` through `write`, which answers how many it wrote (<= 0: failure).
template <class Write>
bool writeAll(const std::string& bytes, Write write) {
    // Partial writes are resumed at the offset reached: for 10,000 bytes, if the first write takes
    // 4,096, the next starts at 4,096 with 5,904 left.
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = write(bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// The order matters: the certificate file and SSL context exist before the listener, and the
// thread starts last, so `serve` sees every field set.
LocalHttpsServer::LocalHttpsServer(Handler handler, Transport transport)
    : handler_(std::move(handler)), transport_(transport) {
    // A client that went away must not end the test process when the server answers it.
    ::signal(SIGPIPE, SIG_IGN);
    // `mkdtemp` replaces the trailing XXXXXX in place, which works because a `std::string`'s
    // buffer is writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "driftdeck-https-XXXXXX");
    require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    folder_ = pattern;
    certificate_ = folder_ / "server.pem";

    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "EVP_EC_gen");
    Certificate cert = selfSigned(key.get());
    {
        // Scoped so the file is closed, and its contents flushed, before the constructor returns
        // and a client can read it.
        std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(certificate_.c_str(), "w"),
                                                  std::fclose);
        require(out && PEM_write_X509(out.get(), cert.get()) == 1, "writing the certificate");
    }

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    require(context != nullptr, "SSL_CTX_new");
    // Kept as `void*` so the header needs no OpenSSL types; it is cast back wherever it is used.
    context_ = context;
    // The context takes its own references to the certificate and key, so the local smart pointers
    // may free theirs at the end of the constructor.
    require(SSL_CTX_use_certificate(context, cert.get()) == 1 &&
                SSL_CTX_use_PrivateKey(context, key.get()) == 1,
            "server key");

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listener_ >= 0, "socket");
    // The port is left at zero, so `bind` picks a free port, which is read back through
    // `getsockname` below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A backlog of 16 lets further connections queue while one is being served.
    require(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener_, 16) == 0,
            "bind");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The read end is polled beside the listener; the destructor writes one byte to the other end
    // to end `serve`.
    require(::pipe2(wake_, O_CLOEXEC) == 0, "pipe");
    thread_ = std::thread([this] { serve(); });
}

// Clearing `held_` frees a request parked in `answer`, and setting `stopping_` ends a trickling
// body at its next pause. The byte on the pipe wakes `poll`. The join must come before the
// descriptors and the context are released, because the server thread still uses them.
LocalHttpsServer::~LocalHttpsServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        held_ = false;
    }
    changed_.notify_all();
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
    std::error_code ec;
    // The `error_code` overload keeps the destructor from throwing if the folder cannot be
    // removed.
    std::filesystem::remove_all(folder_, ec);
}

std::vector<std::string> LocalHttpsServer::routes(const std::vector<std::string>& hosts) const {
    std::vector<std::string> rules;
    for (const auto& host : hosts)
        rules.push_back(host + (transport_ == Transport::https ? ":443" : ":80") +
                        ":127.0.0.1:" + std::to_string(port_));
    return rules;
}

// Returns a copy taken under the lock, so the caller can iterate it while the server thread
// appends.
std::vector<LocalHttpsServer::Request> LocalHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalHttpsServer::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void LocalHttpsServer::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

// The predicate is tested first, so this returns true at once if enough requests are already
// recorded. It returns false after 20 s.
bool LocalHttpsServer::waitForRequests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return requests_.size() >= count; });
}

// Serves connections strictly one after another. Activity on the wake pipe ends the loop, and so
// does a `poll` error other than EINTR. A failed `accept` is skipped.
void LocalHttpsServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // The wake pipe is checked before the listener, so stopping wins over a pending
        // connection.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // 10 s receive and send timeouts keep a stalled client from blocking the loop, and with it
        // the destructor's join, forever.
        timeval timeout{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        answer(client);
        ::close(client);
    }
}

// Handles one request per connection. For https, a failed handshake simply returns, and `serve`
// closes the socket. The `read` and `send` lambdas hide whether bytes go through TLS or the raw
// socket.
void LocalHttpsServer::answer(int client) {
    Ssl ssl;
    if (transport_ == Transport::https) {
        ssl.reset(SSL_new(static_cast<SSL_CTX*>(context_)));
        if (!ssl)
            return;
        SSL_set_fd(ssl.get(), client);
        if (SSL_accept(ssl.get()) != 1)
            return;
    }
    auto read = [&](char* buffer, std::size_t size) -> long {
        if (ssl)
            return SSL_read(ssl.get(), buffer, static_cast<int>(size));
        return ::recv(client, buffer, size, 0);
    };
    auto send = [&](const std::string& bytes) {
        return writeAll(bytes, [&](const char* data, std::size_t size) -> long {
            if (ssl)
                return SSL_write(ssl.get(), data, static_cast<int>(size));
            // MSG_NOSIGNAL also stops SIGPIPE on this send, on top of the process-wide ignore set
            // in the constructor.
            return ::send(client, data, size, MSG_NOSIGNAL);
        });
    };

    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head, or until at least 64 KiB has arrived. A
    // request body is never read. If the peer closes or errors first, nothing is recorded.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        auto n = read(buffer, sizeof buffer);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    // The path lies between the first two spaces of the request line: "GET /a/b HTTP/1.1" gives
    // "/a/b".
    auto firstSpace = head.find(' ');
    auto secondSpace = head.find(' ', firstSpace + 1);
    request.path = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // Only the exact spelling "\r\nHost: " is matched; without it the host stays empty.
    auto hostAt = head.find("\r\nHost: ");
    if (hostAt != std::string::npos) {
        // 8 is the length of "\r\nHost: ".
        auto start = hostAt + 8;
        request.host = head.substr(start, head.find("\r\n", start) - start);
        // Strips a port after the last colon: "localhost:443" becomes "localhost".
        if (auto colon = request.host.rfind(':'); colon != std::string::npos)
            request.host.resize(colon);
    }
    {
        // The request is recorded and announced before the hold, so `waitForRequests` sees a held
        // request; it then waits until released or stopping.
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_ || stopping_; });
    }

    // The handler runs on the server thread, outside the lock.
    Reply reply = handler_(request);
    // Every reply closes the connection, matching the one-request-per-connection loop.
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                      "\r\nConnection: close\r\n";
    if (reply.announceLength)
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    // Short-circuits: TLS close_notify is sent only when the head and the whole body were written.
    if (send(out) && sendBody(reply, send) && ssl)
        SSL_shutdown(ssl.get());
}

// With `piece` 0 the body goes out in one send. Otherwise it goes out in slices, e.g. 10 bytes
// with piece 4 gives 4, 4 and 2, with a pause after each slice, the last included. The pause
// returns early once `stopping_` is set, and the body then counts as not sent.
bool LocalHttpsServer::sendBody(const Reply& reply,
                                const std::function<bool(const std::string&)>& send) {
    if (reply.piece == 0)
        return send(reply.body);
    for (std::size_t at = 0; at < reply.body.size(); at += reply.piece) {
        if (!send(reply.body.substr(at, reply.piece)))
            return false;
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, reply.pause, [this] { return stopping_; }))
            return false;
    }
    return true;
}

} // namespace driftdeck::test
