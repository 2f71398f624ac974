// corvane-sandbox: the sandbox server on the command line. Scripts (the demo, the load test) read the first
// line of standard output to learn the address; request lines go to standard error so an undrained pipe never
// stalls.
#include "sandbox/server.h"

#include "console_auth.h"
#include "database.h"
#include "file_input.h"

#include <netdb.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#ifdef CORVANE_HAVE_CLI11
#include <CLI/CLI.hpp>
#endif

namespace {

// A command line that cannot be served as given exits with 2, like other command-line tools; a server that
// could not start with valid arguments (a port already taken) exits with 1.
constexpr int kBadArguments = 2;
constexpr int kCannotStart = 1;
// Workers beyond this only cost memory: requests are handled in microseconds and waiting clients hold none.
constexpr int kMaxThreads = 1024;
constexpr int kMaxConnections = 65536;
constexpr int kMaxRequestDeadlineSeconds = 3600;

struct Arguments {
    sandbox::ServerOptions options;
    int requestDeadlineSeconds =
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(options.requestDeadline).count());
    // The console's password is read from a file, never taken on the command line, where every user of the
    // machine could read it in the process list.
    std::string consolePasswordFile = {};
    bool hashConsolePassword = false;
    bool ok = true;
    int exitCode = 0;
};

#ifdef CORVANE_HAVE_CLI11
Arguments parseArguments(int argc, char** argv, sandbox::ServerOptions defaults) {
    Arguments args{std::move(defaults)};
    CLI::App app{"Corvane sandbox server: a local publisher server for development, the demo and the tests"};
    bool noDev = false;
    app.add_option("--port", args.options.port, "port to listen on; 0 picks a free port")
        ->capture_default_str();
    app.add_option("--host", args.options.host, "address to listen on")->capture_default_str();
    app.add_option("--data", args.options.dataDir, "folder of the SQLite file and state")
        ->capture_default_str();
    app.add_option("--database", args.options.database,
                   "PostgreSQL database to keep the data in (postgresql://...; default: SQLite in --data)");
    app.add_option("--config", args.options.configPath, "JSON configuration (default: built-in)");
    app.add_option("--key", args.options.keyPath, "PEM private key of the envelope")->capture_default_str();
    app.add_option("--store-key", args.options.storeKeyPath,
                   "PEM public key of the store that signs app receipts");
    app.add_option("--sign-in-key", args.options.signInKeyPath,
                   "PEM public key of the sign-in services that sign identity tokens");
    app.add_option("--threads", args.options.threads, "worker threads that handle requests (1-1024)")
        ->capture_default_str();
    app.add_option("--max-connections", args.options.maxConnections, "open connections in all (1-65536)")
        ->capture_default_str();
    app.add_option("--max-connections-per-client", args.options.maxConnectionsPerClient,
                   "open connections one client address may hold (0: an eighth of --max-connections)")
        ->capture_default_str();
    app.add_option("--request-deadline", args.requestDeadlineSeconds,
                   "seconds within which a request must arrive whole (1-3600)")
        ->capture_default_str();
    app.add_flag("--tls", args.options.tls,
                 "serve HTTPS; without --tls-cert, with a development authority kept in the data folder");
    app.add_option("--tls-cert", args.options.tlsCertificatePath,
                   "PEM certificate (and chain) to serve HTTPS with; needs --tls-key");
    app.add_option("--tls-key", args.options.tlsKeyPath, "PEM private key of --tls-cert");
    app.add_option("--tls-name", args.options.tlsNames,
                   "another host name or address the development certificate covers (repeatable)");
    app.add_flag("--no-dev-endpoints", noDev, "turn the /dev/ endpoints off");
    app.add_flag("--dev-endpoints-any-client", args.options.devEndpointsForAnyClient,
                 "let the /dev/ endpoints answer every client, not only loopback ones");
    app.add_flag("--quiet", args.options.quiet, "no request log lines");
    app.add_option("--console-password-file", args.consolePasswordFile,
                   "file whose first line is the web console's password (the console is off without one)");
    app.add_flag(
        "--hash-console-password", args.hashConsolePassword,
        "read a password on standard input, print its hash for the settings' \"console\".\"password_hash\"");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        args.ok = false;
        // Help is an answer (0); every other refusal of the command line is a bad argument.
        const int printed = app.exit(e);
        args.exitCode = printed == static_cast<int>(CLI::ExitCodes::Success) ? 0 : kBadArguments;
    }
    args.options.devEndpoints = !noDev;
    args.options.requestDeadline = std::chrono::seconds(args.requestDeadlineSeconds);
    return args;
}
#else
// The same flags without CLI11 (it is optional on some machines).
Arguments parseArguments(int argc, char** argv, sandbox::ServerOptions defaults) {
    Arguments args{std::move(defaults)};
    auto fail = [&](const std::string& why) {
        std::fprintf(
            stderr,
            "%s\nusage: corvane-sandbox [--port N] [--host ADDR] [--data DIR] [--database URL] [--config "
            "FILE] "
            "[--key FILE] [--store-key FILE] [--sign-in-key FILE] [--threads N] [--max-connections N] "
            "[--max-connections-per-client N] [--request-deadline SECONDS] "
            "[--tls] [--tls-cert FILE --tls-key FILE] [--tls-name NAME]... "
            "[--no-dev-endpoints] [--dev-endpoints-any-client] [--quiet] [--console-password-file FILE] "
            "[--hash-console-password]\n",
            why.c_str());
        args.ok = false;
        args.exitCode = kBadArguments;
    };
    for (int i = 1; i < argc && args.ok; ++i) {
        std::string flag = argv[i];
        std::string value;
        if (auto eq = flag.find('='); eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        }
        auto takeValue = [&]() -> bool {
            if (!value.empty()) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        // Only the form is judged here; the ranges are checked for both parsers alike below.
        auto number = [&](int& out) {
            char* end = nullptr;
            errno = 0;
            long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || n < INT_MIN || n > INT_MAX)
                return fail("bad number for " + flag + ": " + value);
            out = static_cast<int>(n);
        };
        if (flag == "--no-dev-endpoints") {
            args.options.devEndpoints = false;
        } else if (flag == "--dev-endpoints-any-client") {
            args.options.devEndpointsForAnyClient = true;
        } else if (flag == "--tls") {
            args.options.tls = true;
        } else if (flag == "--quiet") {
            args.options.quiet = true;
        } else if (flag == "--hash-console-password") {
            args.hashConsolePassword = true;
        } else if (flag == "--help" || flag == "-h") {
            fail("corvane-sandbox: a local publisher server");
            args.exitCode = 0;
        } else if (!takeValue()) {
            fail("missing value for " + flag);
        } else if (flag == "--port") {
            number(args.options.port);
        } else if (flag == "--threads") {
            number(args.options.threads);
        } else if (flag == "--max-connections") {
            number(args.options.maxConnections);
        } else if (flag == "--max-connections-per-client") {
            number(args.options.maxConnectionsPerClient);
        } else if (flag == "--request-deadline") {
            int seconds = 0;
            number(seconds);
            args.options.requestDeadline = std::chrono::seconds(seconds);
        } else if (flag == "--tls-cert") {
            args.options.tlsCertificatePath = value;
        } else if (flag == "--tls-key") {
            args.options.tlsKeyPath = value;
        } else if (flag == "--tls-name") {
            args.options.tlsNames.push_back(value);
        } else if (flag == "--host") {
            args.options.host = value;
        } else if (flag == "--data") {
            args.options.dataDir = value;
        } else if (flag == "--database") {
            args.options.database = value;
        } else if (flag == "--config") {
            args.options.configPath = value;
        } else if (flag == "--key") {
            args.options.keyPath = value;
        } else if (flag == "--store-key") {
            args.options.storeKeyPath = value;
        } else if (flag == "--sign-in-key") {
            args.options.signInKeyPath = value;
        } else if (flag == "--console-password-file") {
            args.consolePasswordFile = value;
        } else {
            fail("unknown flag " + flag);
        }
    }
    return args;
}
#endif

// What makes the options unusable, judged before anything starts: a number out of range, an address that is
// none, a file that is not a readable regular file of a sensible size, a data folder that is a file.
std::optional<std::string> invalidArgument(const sandbox::ServerOptions& o) {
    const auto deadline = std::chrono::duration_cast<std::chrono::seconds>(o.requestDeadline).count();
    if (deadline < 1 || deadline > kMaxRequestDeadlineSeconds)
        return "--request-deadline must be between 1 and " + std::to_string(kMaxRequestDeadlineSeconds) +
               " seconds";
    if (o.port < 0 || o.port > 65535) return "--port must be between 0 and 65535 (0 picks a free port)";
    if (o.threads < 1 || o.threads > kMaxThreads)
        return "--threads must be between 1 and " + std::to_string(kMaxThreads);
    if (o.maxConnections < 1 || o.maxConnections > kMaxConnections)
        return "--max-connections must be between 1 and " + std::to_string(kMaxConnections);
    if (o.maxConnectionsPerClient < 0 || o.maxConnectionsPerClient > kMaxConnections)
        return "--max-connections-per-client must be between 0 and " + std::to_string(kMaxConnections) +
               " (0: the default)";
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (o.host.empty() || ::getaddrinfo(o.host.c_str(), nullptr, &hints, &found) != 0)
        return "--host " + o.host + " is not an address of this machine";
    ::freeaddrinfo(found);
    const struct {
        const char* flag;
        const std::string& path;
        std::size_t limit;
    } files[] = {{"--config", o.configPath, sandbox::kMaxConfigFileBytes},
                 {"--key", o.keyPath, sandbox::kMaxKeyFileBytes},
                 {"--store-key", o.storeKeyPath, sandbox::kMaxKeyFileBytes},
                 {"--sign-in-key", o.signInKeyPath, sandbox::kMaxKeyFileBytes},
                 {"--tls-cert", o.tlsCertificatePath, sandbox::kMaxKeyFileBytes},
                 {"--tls-key", o.tlsKeyPath, sandbox::kMaxKeyFileBytes}};
    for (const auto& file : files) {
        std::string why;
        if (!file.path.empty() && !sandbox::readRegularFile(file.path, file.limit, &why))
            return std::string(file.flag) + " " + why;
    }
    if (!o.database.empty() && !sandbox::isPostgresqlAddress(o.database))
        return "--database must be a PostgreSQL address (postgresql://...)";
    if (o.tlsCertificatePath.empty() != o.tlsKeyPath.empty())
        return "--tls-cert and --tls-key go together: the certificate and its private key";
    std::error_code ec;
    if (o.dataDir.empty()) return "--data must name a folder";
    if (std::filesystem::exists(o.dataDir, ec) && !std::filesystem::is_directory(o.dataDir, ec))
        return "--data " + o.dataDir + " is not a folder";
    return std::nullopt;
}

// Each connection is a file descriptor: the process's soft limit (often 1024) is raised as far as its hard
// limit allows, so that --max-connections is reached before the system refuses to accept. A limit that stays
// too low for the asked connections is a bad argument.
std::optional<std::string> fitOpenFilesLimit(int maxConnections) {
    constexpr rlim_t kReserve = 64;  // the database, the listening socket, the server's own descriptors
    const rlim_t wanted = static_cast<rlim_t>(maxConnections) + kReserve;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return std::nullopt;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted) return std::nullopt;
    return "--max-connections " + std::to_string(maxConnections) + " needs " + std::to_string(wanted) +
           " open files; this process may have " + std::to_string(limit.rlim_cur);
}

// The first line of the password file, without its line end.
std::optional<std::string> readConsolePassword(const std::string& path, std::string* why) {
    std::optional<std::string> text = sandbox::readRegularFile(path, sandbox::kMaxKeyFileBytes, why);
    if (!text) return std::nullopt;
    std::string password = text->substr(0, text->find('\n'));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        *why = path + " holds no password on its first line";
        return std::nullopt;
    }
    return password;
}

// --hash-console-password: the settings' form of the password read on standard input.
int printConsolePasswordHash() {
    char line[4096];
    if (!std::fgets(line, sizeof(line), stdin)) {
        std::fprintf(stderr, "corvane-sandbox: no password on standard input\n");
        return kBadArguments;
    }
    std::string password = line;
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    if (password.empty()) {
        std::fprintf(stderr, "corvane-sandbox: the password is empty\n");
        return kBadArguments;
    }
    std::printf("%s\n", sandbox::hashConsolePassword(password).c_str());
    return 0;
}

// Said whatever --quiet says: without it nobody can reach the server over HTTPS.
void printHowToTrust(const std::string& authority) {
    if (authority.empty()) return;
    std::fprintf(stderr,
                 "sandbox: HTTPS with a development certificate authority: %s\n"
                 "sandbox: to trust it, in a game: the Info.plist setting CorvaneSettings/TrustedAuthority = "
                 "that file's path (or copy it into the app bundle and give its name)\n"
                 "sandbox:   with curl: curl --cacert %s ...\n"
                 "sandbox:   for this machine (Debian): sudo cp %s "
                 "/usr/local/share/ca-certificates/corvane-sandbox.crt && sudo update-ca-certificates\n",
                 authority.c_str(), authority.c_str(), authority.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    sandbox::ServerOptions defaults;
    defaults.dataDir = "sandbox-data";
    defaults.keyPath = sandbox::defaultKeyPath();
    defaults.threads = 64;
    defaults.port = 8600;  // the port of the SDK's built-in default addresses
    Arguments args = parseArguments(argc, argv, defaults);
    if (!args.ok) return args.exitCode;
    if (args.hashConsolePassword) return printConsolePasswordHash();
    if (!args.consolePasswordFile.empty()) {
        std::string why;
        auto password = readConsolePassword(args.consolePasswordFile, &why);
        if (!password) {
            std::fprintf(stderr, "corvane-sandbox: --console-password-file %s\n", why.c_str());
            return kBadArguments;
        }
        args.options.consolePassword = *password;
    }
    if (auto why = invalidArgument(args.options)) {
        std::fprintf(stderr, "corvane-sandbox: %s\n", why->c_str());
        return kBadArguments;
    }

    if (auto why = fitOpenFilesLimit(args.options.maxConnections)) {
        std::fprintf(stderr, "corvane-sandbox: %s\n", why->c_str());
        return kBadArguments;
    }

    // Block the stop signals before any thread starts, so that only the sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sandbox::Server server(args.options);
    if (!server.start()) return kCannotStart;  // the server said why on standard error, --quiet or not
    std::printf("listening on %s\n", server.baseUrl().c_str());
    std::fflush(stdout);
    // The database's address may carry a password: it is not repeated.
    if (args.options.database.empty())
        std::fprintf(stderr, "sandbox: data in %s\n", args.options.dataDir.c_str());
    else
        std::fprintf(stderr, "sandbox: data in the PostgreSQL database given\n");
    printHowToTrust(server.tlsAuthorityPath());

    int received = 0;
    sigwait(&signals, &received);
    std::fprintf(stderr, "sandbox: stopping\n");
    server.stop();
    return 0;
}
