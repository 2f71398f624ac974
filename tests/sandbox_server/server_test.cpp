// The server as a whole: bad input, fault injection, configuration, development endpoints, the request log
// and the command line.
#include "client_address.h"
#include "config.h"

#include "sandbox_client.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <sstream>

namespace sandbox::testing {
namespace {

// Adds nothing to ServerTest; the tests below use the server, client and helpers (sendCode, guest,
// logLines, sealEnvelope) that fixture provides.
class ServerBehaviourTest : public ServerTest {};

TEST_F(ServerBehaviourTest, BadInputIsRefusedClearlyAndTheServerStaysUp) {
    struct Case {
        const char* what;
        std::string path;
        std::string body;
        int code;
    };
    // A body made only of valid base64 characters that is not a sealed envelope, so the refusal
    // comes from its content rather than from a malformed encoding.
    const std::string garbageCipher = "envkeydata=" + std::string(172, 'A');
    const Case cases[] = {
        {"no body", "/users/login", "", 400},
        {"encryption failed on the client", "/users/login", "envkeydata=(null)", 400},
        {"not whole blocks", "/users/login", "envkeydata=QUJDREVGRw==", 400},
        {"does not decrypt", "/users/login", garbageCipher, 400},
        {"missing type", "/users/login", "envkeydata=" + sealEnvelope("username=a&"), 400},
        {"unknown type", "/users/login", "envkeydata=" + sealEnvelope("type=telepathy&username=a&"), 400},
        {"missing username", "/users/login", "envkeydata=" + sealEnvelope("type=email&verify=123456&"), 400},
        {"extension not JSON", "/users/login", "envkeydata=" + sealEnvelope("type=apple&extension={oops&"),
         400},
        {"create without reg", "/users/create", "envkeydata=" + sealEnvelope("type=login&"), 400},
        {"vendor without type", "/users/vendor", "envkeydata=" + sealEnvelope("chkbind=1&uid=a@b.co&"), 400},
        {"invalid UTF-8 in a refused sign-in", "/users/login",
         "envkeydata=" + sealEnvelope("type=facebook&username=\xff\xfe&"), 401},
    };
    // Every refusal travels inside an HTTP 200: the transport status stays 200 and the error is
    // the JSON "code", so a client tells failures apart by that field alone.
    for (const Case& c : cases) {
        auto [result, answer] = client->raw(c.path, c.body);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, 200) << c.what;
        EXPECT_EQ(answer.value("code", 0), c.code) << c.what << ": " << result->body;
        // A refused request must also say why in a non-empty "msg".
        if (c.code != 200) {
            EXPECT_FALSE(answer.value("msg", "").empty()) << c.what;
        }
    }
    // Invalid UTF-8 that comes back in an answer is replaced, never thrown on.
    const std::string odd = "\xff\xfe@example.com";
    // Type "2" sends a verification code to the odd username, so the email sign-in below can
    // succeed and echo that name back.
    ASSERT_EQ(sendCode(odd, "2")["code"], 200);
    const Json echoed = client->call(
        "/users/login", {{"type", "email"}, {"username", odd}, {"verify", *server->latestCode(odd)}});
    EXPECT_EQ(echoed["code"], 200) << echoed.dump();
    // Each of the two invalid bytes 0xff and 0xfe becomes one U+FFFD, whose UTF-8 form is EF BF
    // BD, so the echoed name carries that sequence twice before "@example.com".
    EXPECT_EQ(echoed["result"]["email"], "\xef\xbf\xbd\xef\xbf\xbd@example.com");
    // An unknown path is the one case answered with a real HTTP error, 404, instead of an in-body
    // code.
    auto unknown = client->raw("/users/nothing", "envkeydata=x").first;
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(client->call("/packages/detail", {{"actived", "0"}})["code"], 200) << "still serving";
}

TEST_F(ServerBehaviourTest, InjectedFaultsHitTheNextRequestsOfOneEndpoint) {
    const FieldList reg = {{"type", "reg"}};
    // Arms two failures for /users/create only; a request to another endpoint in between does not
    // use one up.
    server->failNext("/users/create", 2, 500, "down for a test");
    Json failed = client->call("/users/create", reg);
    EXPECT_EQ(failed["code"], 500);
    EXPECT_EQ(failed["msg"], "down for a test");
    EXPECT_EQ(client->call("/packages/detail", {})["code"], 200) << "other endpoints are untouched";
    EXPECT_EQ(client->call("/users/create", reg)["code"], 500);
    EXPECT_EQ(client->call("/users/create", reg)["code"], 200) << "two and no more";

    // An HTTP-level status replaces the whole answer, so the body is empty instead of carrying
    // JSON.
    server->httpStatusNext("/users/create", 1, 503);
    auto status = client->raw("/users/create", "envkeydata=" + sealEnvelope(parameterText(reg))).first;
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 503);
    EXPECT_TRUE(status->body.empty());

    // The armed answer is a body that does not parse as JSON.
    server->garbageNext("/users/create", 1);
    auto garbage = client->raw("/users/create", "envkeydata=" + sealEnvelope(parameterText(reg))).first;
    ASSERT_TRUE(garbage);
    EXPECT_TRUE(Json::parse(garbage->body, nullptr, false).is_discarded());

    // A separate client takes the closed connection, so the kept-alive connection of `client`,
    // still used below, is not the one dropped.
    server->closeNext("/users/create", 1);
    Client fresh(server->baseUrl());
    auto closed = fresh.raw("/users/create", "envkeydata=" + sealEnvelope(parameterText(reg))).first;
    EXPECT_FALSE(closed) << "the connection closes without an answer";

    server->delayNext("/users/create", 1, std::chrono::milliseconds(50));
    EXPECT_EQ(fresh.call("/users/create", reg)["code"], 200) << "a delay still answers";

    // clearFaults throws away all five armed failures before any of them fires.
    server->failNext("/users/create", 5, 500);
    server->clearFaults();
    EXPECT_EQ(client->call("/users/create", reg)["code"], 200);
    // Faulted answers count as requests too: the /users/create calls above are eight (two
    // failures, one success, the 503, the garbage, the closed one, the delayed one and this one).
    EXPECT_EQ(server->requestCount("/users/create"), 8);
}

TEST_F(ServerBehaviourTest, FaultsFromTheDevelopmentEndpointAndTheConfiguration) {
    // A fault described over HTTP as JSON: kind "code" with code 412 makes the next
    // /packages/detail answer carry 412.
    auto added =
        client->http().Post("/dev/faults", R"({"endpoint": "/packages/detail", "kind": "code", "code": 412})",
                            "application/json");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 200);
    EXPECT_EQ(client->call("/packages/detail", {})["code"], 412);
    // Descriptions it cannot take: a 400 that says which field is wrong, never the JSON library's own text.
    for (const char* description : {
             R"({"endpoint": "/x", "kind": "explode"})",
             R"({"endpoint": "/x", "kind": 5})",
             R"({"endpoint": "/x", "kind": ["code"]})",
             R"({"endpoint": "/x", "count": 99999999999})",
             R"({"endpoint": "/x", "kind": "http", "status": 18446744073709551615})",
         }) {
        // Each description has an unknown kind, a kind of the wrong type, or a count or status out
        // of range; the answer must be a 400 naming the field.
        auto bad = client->http().Post("/dev/faults", description, "application/json");
        ASSERT_TRUE(bad) << description;
        EXPECT_EQ(bad->status, 400) << description;
        // No EXCEPTION_WHAT header and no "json" in msg, so the refusal is the server's own
        // wording rather than an escaped library error.
        EXPECT_FALSE(bad->has_header("EXCEPTION_WHAT")) << description;
        const std::string msg = Json::parse(bad->body, nullptr, false).value("msg", "");
        EXPECT_FALSE(msg.empty()) << description << ": " << bad->body;
        EXPECT_EQ(msg.find("json"), std::string::npos) << description << ": " << bad->body;
    }

    // Armed before the patch and still firing after it: patching another key leaves pending faults
    // in place.
    server->failNext("/users/create", 1, 503);
    ASSERT_TRUE(server->patchConfigJson(R"({"popup": {"switch": 1}})"));
    EXPECT_EQ(client->call("/users/create", {{"type", "reg"}})["code"], 503)
        << "a patch of something else keeps faults";
    ASSERT_TRUE(
        server->patchConfigJson(R"({"faults": {"/packages/countrys": {"kind": "code", "count": 1}}})"));
    EXPECT_EQ(client->call("/packages/countrys", {})["code"], 500);
    Json countries = client->call("/packages/countrys", {});
    ASSERT_EQ(countries["code"], 200);
    ASSERT_TRUE(countries["result"].is_array());
    // The first default country entry has code "+82" and an "en" name.
    EXPECT_EQ(countries["result"][0]["code"], "+82");
    EXPECT_TRUE(countries["result"][0].contains("en"));
}

TEST_F(ServerBehaviourTest, ActivationAnswersTheConfigurationPointingAtTheServer) {
    Json detail = client->call("/packages/detail", {{"actived", "0"}});
    ASSERT_EQ(detail["code"], 200);
    const Json& config = detail["result"];
    // Both domains and the support URL point back at this server, so every later call a client
    // makes from this configuration lands here.
    EXPECT_EQ(config["domain"]["sdk"], server->baseUrl());
    EXPECT_EQ(config["domain"]["pay"], server->baseUrl());
    EXPECT_EQ(config["csturl"], server->baseUrl() + "/support?");
    EXPECT_EQ(config["adjust"]["event"]["login_visitor-ad"], "lgn001");
    EXPECT_EQ(config["report_pay_times"], 1);
    // The "orders" section is server-side configuration and is left out of what clients receive.
    EXPECT_FALSE(config.contains("orders")) << "server settings stay on the server";
    // The server records each request's decrypted fields, so the test can read back what the
    // client sent.
    EXPECT_EQ(server->lastRequest("/packages/detail")->fields.at("actived"), "0");

    // Run-time changes: a configured domain is kept, a bad document changes nothing.
    ASSERT_TRUE(server->patchConfigJson(
        R"({"activation": {"domain": {"pay": "https://pay.example.com"}, "mtn": {"switch": 1}}})"));
    Json changed = client->call("/packages/detail", {})["result"];
    EXPECT_EQ(changed["domain"]["pay"], "https://pay.example.com");
    EXPECT_EQ(changed["domain"]["sdk"], server->baseUrl());
    EXPECT_EQ(changed["mtn"]["switch"], 1);
    std::string error;
    // A document that is not an object, or has a bad "orders" section, is refused with a reason in
    // error and changes nothing, as the mtn switch still at 1 shows.
    EXPECT_FALSE(server->setConfigJson("[1, 2]", &error));
    EXPECT_FALSE(server->setConfigJson(R"({"orders": {"credit_field": "coins"}})", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(client->call("/packages/detail", {})["result"]["mtn"]["switch"], 1);
    // setConfigJson replaces the whole configuration rather than merging, so "{}" restores every
    // default, including mtn switch 0.
    ASSERT_TRUE(server->setConfigJson("{}"));
    EXPECT_EQ(client->call("/packages/detail", {})["result"]["mtn"]["switch"], 0)
        << "replaced over the defaults";
}

// The raw JSON of the example file and of the built-in text must be equal, so a change to one must
// also be made in the other.
TEST(ConfigTest, ExampleFileIsTheBuiltInDefault) {
    std::string error;
    auto example =
        loadConfigFile(CORVANE_SOURCE_DIR "/tools/sandbox-server/sandbox-config.example.json", &error);
    ASSERT_TRUE(example) << error;
    auto builtIn = parseConfig(defaultConfigText(), &error);
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(example->raw, builtIn->raw);
}

// With the development endpoints off their routes answer 404, yet the in-process latestCode still
// reads the stored code.
TEST(DevEndpointsTest, OffMeansAbsent) {
    ServerOptions options;
    options.devEndpoints = false;
    options.quiet = true;
    Server server(options);
    ASSERT_TRUE(server.start());
    Client client(server.baseUrl());
    ASSERT_EQ(client.call("/users/sendVerifyCode",
                          {{"type", "2"}, {"username", "a@b.co"}, {"drive", "email"}})["code"],
              200);
    EXPECT_EQ(client.get("/dev/codes/latest?username=a@b.co")->status, 404);
    EXPECT_EQ(client.http().Post("/dev/faults", "{}", "application/json")->status, 404);
    EXPECT_TRUE(server.latestCode("a@b.co").has_value()) << "the in-process helper still works";
}

// The development endpoints hand out live codes: only a client on this machine gets them, by the peer address
// of its connection.
TEST(DevEndpointsTest, OnlyLoopbackAddressesAreOnThisMachine) {
    const struct {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},  {"127.255.0.9", true},   {"::1", true},        {"::ffff:127.0.0.1", true},
        {"10.0.0.1", false},  {"192.168.1.20", false}, {"128.0.0.1", false}, {"::ffff:10.0.0.1", false},
        {"fe80::1", false},   {"2001:db8::1", false},  {"", false},          {"127.0.0.1 ", false},
        {"localhost", false}, {"127.1", false},
    };
    // Each failure is reported with the address that was misjudged.
    for (const auto& c : cases) EXPECT_EQ(isLoopbackAddress(c.address), c.loopback) << c.address;
}

// The start line states whether the development endpoints are on and for whom; logSink collects
// the lines, and stopping at once is enough to see it.
TEST(DevEndpointsTest, TheStartSaysWhichAreOnAndForWhom) {
    const struct {
        bool on;
        bool anyClient;
        const char* says;
    } cases[] = {
        {true, false, "development endpoints on for loopback clients only: GET /dev/codes/latest"},
        {true, true, "development endpoints on for every client: GET /dev/codes/latest"},
        {false, false, "development endpoints off"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        ServerOptions options;
        options.devEndpoints = c.on;
        options.devEndpointsForAnyClient = c.anyClient;
        // The sink captures lines by reference, so it must not outlive lines; the server is
        // stopped and destroyed inside the same iteration.
        options.logSink = [&lines](const std::string& line) { lines.push_back(line); };
        Server server(options);
        ASSERT_TRUE(server.start());
        server.stop();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(c.says) != std::string::npos;
        })) << c.says;
    }
}

// A dual-stack listener sees an IPv4 client as an IPv4-mapped address; it is still this machine.
TEST(DevEndpointsTest, AnIpv4ClientOfADualStackListenerIsOnThisMachine) {
    // Listening on "::" is dual-stack; if the machine cannot bind IPv6 the test is skipped rather
    // than failed.
    ServerOptions options;
    options.host = "::";
    options.quiet = true;
    Server server(options);
    if (!server.start()) GTEST_SKIP() << "no IPv6 on this machine";
    Client client("http://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_EQ(client.call("/users/sendVerifyCode",
                          {{"type", "2"}, {"username", "dual@example.com"}, {"drive", "email"}})["code"],
              200);
    // The client connects over IPv4 and so appears as an IPv4-mapped address; getting the same
    // code over HTTP as in-process shows it was treated as loopback.
    EXPECT_EQ(client.latestCodeOverHttp("dual@example.com"), server.latestCode("dual@example.com"));
}

TEST_F(ServerBehaviourTest, LogsOneLinePerRequestWithoutSecrets) {
    Json user = guest();
    sendCode("log@example.com", "2");
    const std::string code = *server->latestCode("log@example.com");
    client->call("/users/login", {{"type", "email"}, {"username", "log@example.com"}, {"verify", code}});
    client->call("/users/login", {{"type", "login"}, {"uid", text(user["uid"])}}, text(user["token"]));
    auto lines = logLines();
    // Lines containing " ms" count as request lines; there must be four, one per call above, and
    // no line may contain the token or the code.
    int requestLines = 0;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(text(user["token"])), std::string::npos) << line;
        EXPECT_EQ(line.find(code), std::string::npos) << line;
        if (line.find(" ms") != std::string::npos) ++requestLines;
    }
    EXPECT_EQ(requestLines, 4);
    // rfind at position 0 tests that a line starts with the sign-in's method, path and status.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("POST /users/login 200 ", 0) == 0; }),
              lines.end());
}

TEST(ServerLifecycleTest, StartFailsCleanlyAndStopsAtOnceWithOpenConnections) {
    ServerOptions badKey;
    badKey.keyPath = "/nonexistent.pem";
    badKey.logSink = [](const std::string&) {};
    // The log sink swallows the error lines; a missing key file must make start return false.
    EXPECT_FALSE(Server(badKey).start());

    ServerOptions badConfig;
    badConfig.configPath = "/nonexistent.json";
    badConfig.logSink = [](const std::string&) {};
    EXPECT_FALSE(Server(badConfig).start());

    ServerOptions options;
    options.quiet = true;
    Server server(options);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()));
    ServerOptions samePort = options;
    samePort.port = server.port();
    // A second server on the port already in use must fail to start.
    EXPECT_FALSE(Server(samePort).start()) << "the port is taken";

    // An idle keep-alive connection must not hold stop() up, nor must a delayed answer.
    Client idle(server.baseUrl());
    ASSERT_EQ(idle.call("/packages/detail", {})["code"], 200);
    // The next /packages/detail answer is held back an hour, so the thread below is blocked until
    // stop ends its request.
    server.delayNext("/packages/detail", 1, std::chrono::hours(1));
    std::thread waiting([&] { Client(server.baseUrl()).call("/packages/detail", {}); });
    while (server.requestCount("/packages/detail") < 2) std::this_thread::yield();
    // stop must return at once despite idle's kept-alive connection and the delayed answer; join
    // then returns when that call ends.
    server.stop();
    waiting.join();
    EXPECT_FALSE(server.running());
}

TEST(CommandLineTest, PrintsTheAddressFirstAndStopsOnSigterm) {
    ScratchDir data;
    int out[2];
    // The child's standard output goes into this pipe so the parent can read the first line the
    // server prints.
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // In the child: stdout becomes the pipe's write end and both original ends are closed; port 0
    // lets the system pick a free port.
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(SANDBOX_SERVER_EXE, SANDBOX_SERVER_EXE, "--port", "0", "--data", data.path().c_str(), "--quiet",
              static_cast<char*>(nullptr));
        // Reached only if execl fails.
        _exit(127);
    }
    // The parent closes its write end so the read below sees end of file if the child dies before
    // printing a newline.
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // Stripping "listening on " leaves the base URL, port included.
    Client client(line.substr(std::string("listening on ").size()));
    EXPECT_EQ(client.call("/packages/detail", {})["code"], 200);
    // The server creates its SQLite file inside the data folder it was given.
    EXPECT_TRUE(std::filesystem::exists(data.path() + "/sandbox.sqlite3"));
    // SIGTERM must bring a normal exit with status 0.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace sandbox::testing
