// An example game server that takes the sandbox server's delivery notices: it checks each notice's signature
// and timestamp, grants the purchase once per delivery id (kept in SQLite, so a restart forgets nothing) and
// answers 2xx, also to a notice it granted before.
//
//   game-server --secret-file FILE [--port N] [--host ADDR] [--data DIR] [--path /corvane/delivery]
//               [--window SECONDS]
//
// The secret is the sandbox's "delivery"."secret"; it is read from a file (or the environment variable
// GAME_SERVER_DELIVERY_SECRET), never from the command line, where every user of the machine could read it.
// The first line on standard output is "listening on http://HOST:PORT".
#include "delivery_receiver.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Arguments {
    std::string host = "127.0.0.1";
    int port = 8700;
    std::string dataDir = "game-server-data";
    std::string path = "/corvane/delivery";
    std::string secretFile;
    int64_t window = 300;
};

httplib::Server* running = nullptr;

void stopOnSignal(int) {
    if (running) running->stop();
}

bool parseArguments(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "game-server: %s needs a value\n", flag.c_str());
            return false;
        }
        const std::string value = argv[++i];
        if (flag == "--host") {
            args.host = value;
        } else if (flag == "--port") {
            args.port = std::atoi(value.c_str());
        } else if (flag == "--data") {
            args.dataDir = value;
        } else if (flag == "--path") {
            args.path = value;
        } else if (flag == "--secret-file") {
            args.secretFile = value;
        } else if (flag == "--window") {
            args.window = std::atoll(value.c_str());
        } else {
            std::fprintf(stderr, "game-server: unknown flag %s\n", flag.c_str());
            return false;
        }
    }
    return true;
}

std::string readSecret(const std::string& file) {
    std::string secret;
    if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        secret = text.str();
    } else if (const char* fromEnvironment = std::getenv("GAME_SERVER_DELIVERY_SECRET")) {
        secret = fromEnvironment;
    }
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    return secret;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parseArguments(argc, argv, args)) return 2;
    std::error_code ec;
    std::filesystem::create_directories(args.dataDir, ec);
    std::string error;
    auto receiver = game_server::DeliveryReceiver::open(
        {(std::filesystem::path(args.dataDir) / "grants.sqlite3").string(), readSecret(args.secretFile),
         args.window},
        &error);
    if (!receiver) {
        std::fprintf(stderr, "game-server: %s\n", error.c_str());
        return 1;
    }
    httplib::Server server;
    server.Post(args.path, [&](const httplib::Request& req, httplib::Response& res) {
        const game_server::Verdict verdict = receiver->receive(
            req.get_header_value("X-Corvane-Timestamp"), req.get_header_value("X-Corvane-Signature"),
            req.body, static_cast<int64_t>(std::time(nullptr)));
        res.status = verdict.status;
        res.set_content(verdict.message + "\n", "text/plain");
        // The delivery id only: the body may carry the game's own data ("attach").
        std::fprintf(stderr, "%s %s: %d %s\n", req.path.c_str(),
                     req.get_header_value("X-Corvane-Delivery").c_str(), verdict.status,
                     verdict.message.c_str());
    });
    const int port = args.port == 0 ? server.bind_to_any_port(args.host)
                                    : (server.bind_to_port(args.host, args.port) ? args.port : -1);
    if (port <= 0) {
        std::fprintf(stderr, "game-server: cannot listen on %s:%d\n", args.host.c_str(), args.port);
        return 1;
    }
    running = &server;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    std::printf("listening on http://%s:%d\n", args.host.c_str(), port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
