// Serves a folder over HTTPS on 127.0.0.1 for the update end-to-end test: a GET of /a/b answers
// the file FOLDER/a/b, anything else 404. Prints "PORT CERTIFICATE-FILE" once it listens and
// runs until SIGTERM or SIGINT.
#include "support/LocalHttpsServer.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: release_server FOLDER\n";
        return 2;
    }
    std::filesystem::path folder = argv[1];
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked before the server's thread starts, so only sigwait below receives them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    driftdeck::test::LocalHttpsServer server(
        [&folder](const driftdeck::test::LocalHttpsServer::Request& request) {
            driftdeck::test::LocalHttpsServer::Reply reply{404, "", {}, true};
            if (request.path.find("..") != std::string::npos)
                return reply;
            std::ifstream in(folder / request.path.substr(1), std::ios::binary);
            if (in)
                reply = {200, {std::istreambuf_iterator<char>(in), {}}, {}, true};
            return reply;
        });
    std::cout << server.port() << ' ' << server.certificateFile().string() << std::endl;
    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
