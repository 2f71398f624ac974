// sandbox::Server: wires the store, the key, the configuration and the faults to the HTTP routes, and writes
// one log line per request.
#include "sandbox/server.h"

#include "client_address.h"
#include "console.h"
#include "database.h"
#include "delivery_address.h"
#include "delivery_notice.h"
#include "delivery_sender.h"
#include "development_keys.h"
#include "endpoints.h"
#include "envelope.h"
#include "faults.h"
#include "html.h"
#include "http_engine.h"
#include "phone_number.h"
#include "tls_identity.h"
#include "web_payment.h"

#include <sys/socket.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace sandbox {

namespace {

using Clock = std::chrono::steady_clock;
using EndpointFn = Answer (*)(EndpointContext&, const EndpointRequest&);

// One row of the endpoint table: the path serves as the route and as the key for faults, counts
// and last requests.
struct EndpointRoute {
    const char* path;
    EndpointFn handler;
};

// Both methods are accepted everywhere: the SDK's order core picks PATCH by the address, its account core by
// the call, and a peer that is strict about it would only hide which one was used.
constexpr EndpointRoute kEndpoints[] = {
    {"/packages/detail", packageDetail}, {"/packages/countrys", packageCountries},
    {"/users/create", createUser},       {"/users/login", loginUser},
    {"/users/vendor", vendorUser},       {"/users/sendVerifyCode", sendVerifyCode},
    {"/orders/create", createOrder},     {"/orders/iosPay", verifyIosPay},
};

// A page of the server's own, as the answer.
void setPage(httplib::Response& res, const Html& page) {
    res.set_content(page.markup(), "text/html; charset=utf-8");
}

void setJson(httplib::Response& res, const std::string& body) {
    res.set_content(body, "application/json");
}

// Text for the statuses the engine and httplib refuse with; any other status, such as 408, gets
// "The request was refused."
std::string httpReason(int status) {
    switch (status) {
        case 400:
            return "The request could not be read.";
        case 413:
            return "The request body is too large.";
        case 414:
            return "The request line is too long.";
        case 431:
            return "The request headers are too large.";
        default:
            return "The request was refused.";
    }
}

// The largest request body an endpoint reads (receipts with many purchases stay far below it).
constexpr size_t kMaxEndpointBody = 1 << 20;

// Set by the handler of the worker's current request when it answers with an injected bare HTTP status.
thread_local bool bareStatusAnswer = false;

// httplib fills in 200 only after the handler returned; the log line is written before that.
int statusOf(const httplib::Response& res) {
    // -1 means no status was set yet; a status a handler set, such as 404, is reported as it
    // stands.
    return res.status == -1 ? 200 : res.status;
}

}  // namespace

// Used only when options.keyPath is empty; the store and sign-in keys have their own defaults in
// open.
std::string defaultKeyPath() {
    return developmentKeyPath("sandbox-rsa1024-private.pem");
}

// The server's whole state, shared by the worker threads. configMutex guards the config snapshot
// and statsMutex the counts and last requests. The clock offset is atomic, and stopMutex guards
// the stop signal.
struct Server::Impl {
    explicit Impl(ServerOptions o) : options(std::move(o)) {}

    ServerOptions options;
    // Opened by the first successful open and kept across stop and start, since open opens it only
    // while it is null.
    std::unique_ptr<Store> store;
    std::shared_ptr<EnvelopeKey> key;
    std::shared_ptr<ReceiptVerifier> receipts;
    std::shared_ptr<IdentityTokenVerifier> signIn;
    FaultBook faults;
    CodeOutbox outbox;
    std::unique_ptr<Console> console;

    // Guards only the pointer swap; readers copy the shared_ptr and use that snapshot without the
    // lock, so a patch never changes a config that a request is using.
    mutable std::mutex configMutex;
    std::shared_ptr<const Config> config;

    std::unique_ptr<DeliverySender> deliveries;

    std::unique_ptr<HttpEngine> http;
    std::thread listenThread;
    std::shared_ptr<SSL_CTX> tls;
    std::string tlsAuthority;
    int boundPort = 0;
    std::string base;

    // Seconds that advanceTime adds to both now() and nowMs(), so code expiry and delivery backoff
    // move together.
    std::atomic<int64_t> clockOffset{0};

    std::mutex stopMutex;
    std::condition_variable stopCv;
    // Set by stop() under stopMutex so that sleepUnlessStopping wakes at once; start() clears it
    // again.
    bool stopping = false;

    mutable std::mutex statsMutex;
    // Keyed by route path; lastRequests keeps only the newest request for each path.
    std::map<std::string, int> counts;
    std::map<std::string, ReceivedRequest> lastRequests;

    std::mutex logMutex;

    // Wall-clock seconds plus the offset; code liveness, credit times and each endpoint context
    // use this value.
    int64_t now() const { return static_cast<int64_t>(std::time(nullptr)) + clockOffset.load(); }
    // The same clock in milliseconds, for the delivery queue's backoff.
    int64_t nowMs() const {
        // Uses system_clock so the value lines up with now(): an offset of 60 s adds 60000 ms.
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() +
               clockOffset.load() * 1000;
    }

    // Does nothing until start() has created the sender.
    void deliveryQueued() {
        if (deliveries) deliveries->wake();
    }

    // After the credit is booked: why the order's "cburl" was passed over, and that a notice waits.
    void announceDelivery(const Order& order, const DeliveryPlan& delivery) {
        // The note is logged even when no notice was queued; only a queued notice wakes the
        // sender.
        if (!delivery.note.empty()) log("delivery: order " + order.outTradeNo + ": " + delivery.note);
        if (delivery.notice) deliveryQueued();
    }

    // The newest code delivered to the address while the store still takes it.
    std::optional<std::string> latestCode(const std::string& address) const {
        // The outbox is searched by the normalized address; if the newest code is no longer live
        // in the store, nothing is returned, even when an older code exists.
        auto delivered = outbox.newest(normalizedAddress(address));
        if (!delivered || !store->codeIsLive(delivered->id, now())) return std::nullopt;
        return delivered->code;
    }

    std::shared_ptr<const Config> currentConfig() const {
        std::lock_guard lock(configMutex);
        return config;
    }

    void log(const std::string& line) {
        // quiet silences request lines and startup lines alike; report goes around it.
        if (options.quiet) return;
        report(line);
    }

    // Written even when `quiet` (which silences the request lines): why the server could not start.
    void report(const std::string& line) {
        // A log sink receives each line without logMutex, so it gets calls from several workers at
        // once.
        if (options.logSink) {
            options.logSink(line);
            return;
        }
        std::lock_guard lock(logMutex);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

    void logRequest(const httplib::Request& req, int code, Clock::time_point started, const char* note = "") {
        if (options.quiet) return;
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        // snprintf cuts the line at 255 characters, so a very long path shortens the line.
        char line[256];
        // The path only: never the query, the body or a header.
        std::snprintf(line, sizeof(line), "%s %s %d %.2f ms%s", req.method.c_str(), req.path.c_str(), code,
                      ms, note);
        log(line);
    }

    // Waits out a delay fault, but not past stop().
    void sleepUnlessStopping(std::chrono::milliseconds delay) {
        // The predicate returns at once when stop() has already run, and notify_all from stop()
        // ends a wait that is under way.
        std::unique_lock lock(stopMutex);
        stopCv.wait_for(lock, delay, [this] { return stopping; });
    }

    // The configuration's faults replace the pending ones only when they are part of the change, so that a
    // patch of something else keeps the faults a test has just set.
    bool applyConfig(std::shared_ptr<const Config> next, std::string* error, bool withFaults = true) {
        // Faults load before the swap, so a fault list that fails to load leaves the old config in
        // place.
        if (withFaults && !faults.load(next->faults, error)) return false;
        std::lock_guard lock(configMutex);
        config = std::move(next);
        return true;
    }

    // Called before any fault runs, so a request that a fault answers or drops is still counted;
    // fields is empty when the envelope did not open.
    void record(const std::string& path, const httplib::Request& req, const std::optional<Fields>& fields) {
        ReceivedRequest received;
        received.method = req.method;
        received.envelopeOk = fields.has_value();
        if (fields) received.fields = *fields;
        received.tokenHeader = req.get_header_value("token");
        std::lock_guard lock(statsMutex);
        ++counts[path];
        lastRequests[path] = std::move(received);
    }

    void serveEndpoint(const EndpointRoute& route, const httplib::Request& req, httplib::Response& res) {
        const auto started = Clock::now();
        // The envelope is opened before any fault applies, so record sees every request's fields.
        std::optional<Fields> fields = openEnvelope(*key, req.body);
        record(route.path, req, fields);

        // A dropped or reset connection is a fault of a connection the request opened. A client takes the
        // loss of a kept-alive connection before any answer for the race with a server closing it as idle,
        // and sends the request again (as it should), so there the fault would never be seen: such a
        // connection is closed unanswered, as an idle one would be, and the fault waits for the retry on a
        // new one.
        if (!HttpEngine::currentRequestOpenedConnection() && faults.connectionFaultIsNext(route.path)) {
            // No fault is taken on this path, so the retry on a new connection still meets it.
            HttpEngine::dropCurrentConnection();
            logRequest(req, 0, started,
                       " (kept-alive connection closed: a connection fault waits for a new one)");
            return;
        }

        bool truncated = false;
        // take uses up the fault for this request, so the next request sees the one after it.
        std::optional<Fault> fault = faults.take(route.path);
        // CloseAfter skips the switch entirely, including any delay; the handler runs and the
        // connection drops afterwards.
        const bool dropAfter = fault && fault->kind == Fault::Kind::CloseAfter;
        if (fault && !dropAfter) {
            // Every other kind waits out its delay first, so a Code or Close fault can also be
            // slow.
            if (fault->delay.count() > 0) sleepUnlessStopping(fault->delay);
            switch (fault->kind) {
                case Fault::Kind::Delay:
                case Fault::Kind::CloseAfter:
                    break;  // then answer normally
                case Fault::Kind::Code: {
                    // Answers in the endpoints' JSON shape with the fault's code without running
                    // the handler, so nothing is booked.
                    Answer answer =
                        refusal(fault->code, fault->msg.empty() ? "Injected failure" : fault->msg);
                    setJson(res, answerText(answer));
                    logRequest(req, answer.code, started, " (fault)");
                    return;
                }
                case Fault::Kind::HttpStatus:
                    // Sends the status alone with no body; bareStatusAnswer tells answerHttpError
                    // to leave that empty body as it is.
                    res.status = fault->code;
                    bareStatusAnswer = true;
                    logRequest(req, fault->code, started, " (fault: http status)");
                    return;
                case Fault::Kind::Close:
                    HttpEngine::dropCurrentConnection();
                    logRequest(req, 0, started, " (fault: connection closed)");
                    return;
                case Fault::Kind::Garbage:
                    // Answers 200 with HTML that is cut off, so a client's JSON parse fails.
                    res.set_content("<html>this is not JSON", "text/html");
                    logRequest(req, 200, started, " (fault: garbage body)");
                    return;
                case Fault::Kind::Body:
                    setJson(res, fault->msg);
                    logRequest(req, 200, started, " (fault: scripted body)");
                    return;
                case Fault::Kind::Reset:
                    HttpEngine::resetCurrentConnection();
                    logRequest(req, 0, started, " (fault: connection reset)");
                    return;
                case Fault::Kind::HtmlError:
                    // The status comes from the fault, while the page always reads Service
                    // Unavailable; only the title carries the code.
                    res.status = fault->code;
                    res.set_content("<html><head><title>" + std::to_string(fault->code) +
                                        "</title></head><body><h1>Service Unavailable</h1></body></html>",
                                    "text/html");
                    logRequest(req, fault->code, started, " (fault: html error page)");
                    return;
                case Fault::Kind::Truncate:
                    // The handler still runs and its effects are booked; only the answer's bytes
                    // are cut.
                    truncated = true;
                    break;  // answered normally below, then cut short on the way out
            }
        }

        Answer answer;
        // An envelope that does not open is answered as a bad request, after it has been counted
        // and any fault has applied.
        if (!fields) {
            answer = refusal(kBadRequest, "The request could not be read (envkeydata does not decrypt).");
        } else {
            // A fresh context for each request, with one config snapshot and one current time, so
            // a request sees a single config throughout.
            EndpointContext ctx{*store,
                                outbox,
                                req.remote_addr,
                                currentConfig(),
                                base,
                                now(),
                                options.devEndpoints,
                                [this](const std::string& line) { log(line); },
                                receipts.get(),
                                signIn.get(),
                                [this] { deliveryQueued(); }};
            EndpointRequest request{*fields, req.get_header_value("token")};
            try {
                answer = route.handler(ctx, request);
            } catch (const MalformedRequest& e) {
                // A MalformedRequest keeps its message for the client; anything else is hidden
                // behind a 500.
                answer = refusal(kBadRequest, e.what());
            } catch (const std::exception&) {
                // A fault of ours must still give the client an answer, and keep the server up.
                answer = refusal(500, "Internal error");
            }
        }
        // The handler's work is done and booked, yet the client gets no answer.
        if (dropAfter) {
            HttpEngine::dropCurrentConnection();
            logRequest(req, answer.code, started, " (fault: connection closed after handling)");
            return;
        }
        setJson(res, answerText(answer));
        if (truncated) {
            HttpEngine::truncateCurrentAnswer();
            logRequest(req, answer.code, started, " (fault: body cut short)");
            return;
        }
        logRequest(req, answer.code, started);
    }

    void serveLatestCode(const httplib::Request& req, httplib::Response& res) {
        const auto started = Clock::now();
        // When a code parameter is given and PhoneNumber::parse accepts it together with username,
        // the phone's key replaces the address; otherwise username is looked up as it stands.
        std::string address = req.get_param_value("username");
        if (req.has_param("code")) {
            auto phone = PhoneNumber::parse(req.get_param_value("code"), address);
            if (phone) address = phone->key();
        }
        auto code = latestCode(address);
        if (code) {
            setJson(res, Json{{"code", *code}}.dump());
        } else {
            res.status = 404;
            setJson(res, R"({"msg":"no live code for that address"})");
        }
        logRequest(req, statusOf(res), started);
    }

    void serveFaults(const httplib::Request& req, httplib::Response& res) {
        const auto started = Clock::now();
        // DELETE clears the pending faults for every endpoint; POST, the only other routed method,
        // adds one.
        if (req.method == "DELETE") {
            faults.clear();
        } else {
            Json body = parseOutsideJson(req.body).value_or(Json());
            std::string error;
            std::optional<Fault> fault;
            // endpoint is checked here because parseFault receives the whole body; the fault is
            // then filed under that name exactly as sent.
            if (body.is_object() && body.contains("endpoint") && body["endpoint"].is_string()) {
                fault = parseFault(body, &error);
            } else {
                error = "expected a JSON object with \"endpoint\" and the fault";
            }
            if (!fault) {
                res.status = 400;
                // The error parseFault gave goes back as the message.
                setJson(res, Json{{"msg", error}}.dump());
                logRequest(req, statusOf(res), started);
                return;
            }
            faults.add(body["endpoint"].get<std::string>(), *fault);
        }
        setJson(res, R"({"msg":"ok"})");
        logRequest(req, statusOf(res), started);
    }

    void serveConfig(const httplib::Request& req, httplib::Response& res) {
        const auto started = Clock::now();
        if (req.method == "GET") {
            setJson(res, currentConfig()->shownRaw().dump(2));
        } else {
            std::string error;
            // patchConfig merges the body over the current config; faults are reloaded only when
            // the patch names them.
            if (!patchConfig(req.body, &error)) {
                res.status = 400;
                setJson(res, Json{{"msg", error}}.dump());
            } else {
                setJson(res, R"({"msg":"ok"})");
            }
        }
        logRequest(req, statusOf(res), started);
    }

    bool patchConfig(std::string_view patch, std::string* error) {
        // Starts from the current raw document: the patch {"webPayment": true} changes that key
        // and keeps every other one, and a key set to null is removed, as merge_patch does.
        Json doc = currentConfig()->raw;
        std::optional<Json> given = parseOutsideJson(patch);
        if (!given || !given->is_object()) {
            if (error) *error = "the patch is not a JSON object (or is nested too deeply)";
            return false;
        }
        doc.merge_patch(*given);
        // The merged document is parsed again in full, so a patch that leaves it invalid is
        // refused and the old config stays.
        auto next = parseConfig(doc.dump(), error);
        // given->contains("faults") decides whether applyConfig reloads the fault book.
        return next && applyConfig(std::move(next), error, given->contains("faults"));
    }

    // The web payment page and its confirmation: only while web payment is on, and only for the order's
    // owner (web_payment.h). Whatever is refused, an unknown order and someone else's look the same.
    std::optional<Order> webPaymentOrder(const httplib::Request& req, httplib::Response& res) {
        // With web payment off, both pages answer exactly like an unknown endpoint.
        if (!currentConfig()->webPayment) {
            res.status = 404;
            setJson(res, answerText(refusal(kNotFound, "Unknown endpoint")));
            return std::nullopt;
        }
        auto order = store->order(req.get_param_value("out_trade_no"));
        // The header wins whenever it is present, even when empty; the query's token is used only
        // when there is no header.
        const std::string token =
            req.has_header("token") ? req.get_header_value("token") : req.get_param_value("token");
        switch (webPaymentAccess(*store, order, token, req.get_param_value("ticket"))) {
            case WebPaymentAccess::Granted:
                return order;
            case WebPaymentAccess::NoCredential:
                res.status = 403;
                setPage(res,
                        htmlPage("Log in to pay", Html::trusted("<p>Open this page from the game.</p>")));
                return std::nullopt;
            case WebPaymentAccess::Refused:
                break;
        }
        res.status = 404;
        setPage(res, htmlPage("Order not found", Html()));
        return std::nullopt;
    }

    void servePayPage(const httplib::Request& req, httplib::Response& res) {
        const auto started = Clock::now();
        if (auto order = webPaymentOrder(req, res)) {
            // A paid order shows only its product, so the form is not offered again.
            if (order->status == "paid") {
                setPage(res, htmlPage("Order already paid",
                                      fill("<p>{{product}}</p>", {{"product", order->productId}})));
            } else {
                // The ticket from the query goes into a hidden field, so the confirm request
                // carries it through the same access check.
                setPage(res,
                        htmlPage("Sandbox payment",
                                 fill("<p>Product: {{product}}</p><p>Price: {{price}}</p>"
                                      "<form method=\"post\" action=\"/pay/confirm\"><input type=\"hidden\" "
                                      "name=\"out_trade_no\" value=\"{{order}}\"><input type=\"hidden\" "
                                      "name=\"ticket\" value=\"{{ticket}}\"><button "
                                      "type=\"submit\">Pay</button></form>",
                                      {{"product", order->productId},
                                       {"price", order->money},
                                       {"order", order->outTradeNo},
                                       {"ticket", req.get_param_value("ticket")}})));
            }
        }
        logRequest(req, statusOf(res), started);
    }

    void servePayConfirm(const httplib::Request& req, httplib::Response& res) {
        const auto started = Clock::now();
        if (auto order = webPaymentOrder(req, res)) {
            // The order's own amount, booked at its creation from the server's prices (an order of an older
            // server may hold a text that is no price: it is not paid here).
            const std::optional<int64_t> amount = hundredthsOfPrice(order->money);
            std::string title = "The order has no price";
            if (!amount) {
                // An order without a price gets 409 and the "no price" title, and nothing is
                // credited.
                res.status = 409;
            } else {
                // The id comes from the order, so order 1001 is always "web-1001"; any outcome
                // other than Credited is shown as already paid.
                const std::string transaction = "web-" + order->outTradeNo;
                const int64_t at = now();
                // The plan is made before the credit so its notice can be booked in the same store
                // call; it is announced only when this call credited.
                const DeliveryPlan delivery =
                    planDelivery(*currentConfig(), CreditedOrder{*order, transaction, *amount, "web", at});
                CreditResult credit =
                    store->credit(transaction, order->outTradeNo, order->uid, *amount, "web", "web", at,
                                  delivery.notice ? &*delivery.notice : nullptr);
                if (credit.outcome == CreditOutcome::Credited) announceDelivery(*order, delivery);
                title = credit.outcome == CreditOutcome::Credited ? "Payment complete" : "Order already paid";
            }
            setPage(res, htmlPage(title, Html()));
        }
        logRequest(req, statusOf(res), started);
    }

    // A development endpoint answers a client on this machine, or any client when the setting opens them; any
    // other client is refused before the endpoint reads anything.
    httplib::Server::Handler developmentOnly(httplib::Server::Handler serve) {
        // The check runs before serve, so the endpoint never reads anything from a refused client.
        return [this, serve = std::move(serve)](const httplib::Request& req, httplib::Response& res) {
            if (options.devEndpointsForAnyClient || isLoopbackAddress(req.remote_addr)) {
                serve(req, res);
                return;
            }
            const auto started = Clock::now();
            res.status = 403;
            setJson(res,
                    answerText(refusal(403, "Development endpoints answer clients on this machine only.")));
            logRequest(req, statusOf(res), started, " (development endpoint, client not on this machine)");
        };
    }

    // Said once at start, so that whoever runs the server knows what it hands out and to whom.
    std::string developmentEndpointsLine() const {
        if (!options.devEndpoints) return "sandbox: development endpoints off";
        return std::string("sandbox: development endpoints on for ") +
               (options.devEndpointsForAnyClient ? "every client" : "loopback clients only") +
               ": GET /dev/codes/latest, POST and DELETE /dev/faults, GET and POST /dev/config";
    }

    void installRoutes() {
        // &route refers into the static kEndpoints table, so it stays valid for as long as the
        // handlers exist.
        for (const EndpointRoute& route : kEndpoints) {
            // The body is read through a content reader: httplib refuses form bodies over 8 KB (413) when it
            // reads them itself, and a receipt with many purchases is far larger. The payload limit still
            // holds.
            auto handler = [this, &route](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
                // The envelope is one form field sent as the raw body; a multipart body is no envelope (and
                // httplib's plain reader cannot take one).
                if (req.is_multipart_form_data()) {
                    res.status = 400;
                    setJson(res, answerText(refusal(400,
                                                    "The request body must be the envelope as form text, "
                                                    "not multipart.")));
                    HttpEngine::closeAfterCurrentAnswer(res);
                    return;
                }
                // A copy that receives the body, since req is const; serveEndpoint reads
                // full.body.
                httplib::Request full = req;
                bool tooLarge = false;
                // Stops as soon as a piece would pass the limit: with 1,048,000 bytes read, a
                // 1,000-byte piece sets tooLarge and returns false.
                const bool whole = reader([&](const char* data, size_t length) {
                    if (full.body.size() + length > kMaxEndpointBody) {
                        tooLarge = true;
                        return false;
                    }
                    full.body.append(data, length);
                    return true;
                });
                // httplib stops reading by itself past its payload limit; the announced length tells why.
                const std::string announced = req.get_header_value("Content-Length");
                // strtoull gives 0 for a missing header, so a stop without a large announced
                // length counts as unreadable (400).
                if (!whole && std::strtoull(announced.c_str(), nullptr, 10) > kMaxEndpointBody)
                    tooLarge = true;
                if (tooLarge || !whole) {
                    // Answered like the engine's own refusals: the JSON error shape, then the connection
                    // ends, since the rest of the body is still on it.
                    res.status = tooLarge ? 413 : 400;
                    setJson(res, answerText(refusal(res.status, httpReason(res.status))));
                    HttpEngine::closeAfterCurrentAnswer(res);
                    return;
                }
                serveEndpoint(route, full, res);
            };
            http->Post(route.path, handler);
            http->Patch(route.path, handler);
        }
        // Answered through checkReceiptAnswer in its own shape, with no envelope, faults or
        // request counting.
        http->Post("/verifyReceipt", [this](const httplib::Request& req, httplib::Response& res) {
            const auto started = Clock::now();
            setJson(res, checkReceiptAnswer(receipts.get(), req.body).dump());
            logRequest(req, statusOf(res), started);
        });
        // Without devEndpoints these routes do not exist, and their paths fall to the catch-all
        // 404.
        if (options.devEndpoints) {
            http->Get("/dev/codes/latest",
                      developmentOnly([this](const httplib::Request& req, httplib::Response& res) {
                          serveLatestCode(req, res);
                      }));
            auto faultsHandler = developmentOnly(
                [this](const httplib::Request& req, httplib::Response& res) { serveFaults(req, res); });
            http->Post("/dev/faults", faultsHandler);
            http->Delete("/dev/faults", faultsHandler);
            auto configHandler = developmentOnly(
                [this](const httplib::Request& req, httplib::Response& res) { serveConfig(req, res); });
            http->Get("/dev/config", configHandler);
            http->Post("/dev/config", configHandler);
        }
        http->Get("/pay/page",
                  [this](const httplib::Request& req, httplib::Response& res) { servePayPage(req, res); });
        http->Post("/pay/confirm", [this](const httplib::Request& req, httplib::Response& res) {
            servePayConfirm(req, res);
        });
        installConsole();
        // The configured customer-service, fan and privacy addresses point here, so the demo's pages open.
        auto page = [this](const httplib::Request& req, httplib::Response& res) {
            const auto started = Clock::now();
            // matches[1] is the route's capture group, such as "privacy" from /pages/privacy, or
            // "support".
            setPage(res, htmlPage("Corvane sandbox: " + req.matches[1].str(), Html()));
            logRequest(req, statusOf(res), started);
        };
        http->Get(R"(/pages/([A-Za-z0-9_-]+))", page);
        http->Get(R"(/(support))", page);  // the SDK's built-in customer-service address
        auto unknown = [this](const httplib::Request& req, httplib::Response& res) {
            const auto started = Clock::now();
            answerUnrouted(req, res);
            logRequest(req, statusOf(res), started);
        };
        // The catch-alls come last: httplib tries a method's routes in the order they were added,
        // so any route added after these would never be reached.
        http->Get(".*", unknown);
        http->Post(".*", unknown);
        http->Patch(".*", unknown);
        http->Put(".*", unknown);
        http->Delete(".*", unknown);
        http->Options(".*", unknown);
        // What httplib answers by itself (a request it cannot read or route) gets the same JSON shape. A
        // request that could not be read also ends its connection: where the next request would start is
        // unknown.
        http->set_error_handler(httplib::Server::HandlerWithResponse(answerHttpError));
        // A handler that throws gets the JSON error shape; what was thrown stays inside (httplib would put
        // its text in a header).
        http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            // Any header set earlier is dropped as well, not only the one carrying the exception
            // text.
            res.status = 500;
            res.headers.clear();
            setJson(res, answerText(refusal(500, "Internal error")));
        });
    }

    // The console's password given to the server itself; nothing leaves the settings to decide.
    std::optional<ConsolePassword> ownConsolePassword() const {
        // A hash, when given, takes precedence over a plain password; open has already refused a
        // hash that hashed() cannot read.
        if (!options.consolePasswordHash.empty()) return ConsolePassword::hashed(options.consolePasswordHash);
        return ConsolePassword::plain(options.consolePassword);
    }

    void installConsole() {
        // The console gets its endpoint paths from the same table as the routes.
        std::vector<std::string> endpoints;
        for (const EndpointRoute& route : kEndpoints) endpoints.emplace_back(route.path);
        console = std::make_unique<Console>(ConsoleServices{
            *store, faults, outbox, std::move(endpoints), [this] { return currentConfig(); },
            [this](const Json& patch, std::string* error) { return patchConfig(patch.dump(), error); },
            [this] { return now(); },
            [this](const std::string& id) {
                // The store decides whether the delivery can be sent again; the sender is woken
                // only when it was requeued.
                if (!store->resendDelivery(id, nowMs())) return false;
                deliveryQueued();
                return true;
            },
            [this](const std::string& line) { log(line); }, [this] { return base.rfind("https://", 0) == 0; },
            ownConsolePassword()});
        auto serve = [this](const httplib::Request& req, httplib::Response& res) {
            const auto started = Clock::now();
            console->serve(req, res);
            logRequest(req, statusOf(res), started);
        };
        // Matches /console and every path below it.
        http->Get(R"(/console(/.*)?)", serve);
        http->Post(R"(/console(/.*)?)", serve);
    }

    // Said once at start: whether the console is on, and where.
    std::string consoleLine() const {
        // password() is empty when no console password was given.
        if (!console->password()) return "sandbox: console off (no console password set)";
        return "sandbox: console on for every client at " + base +
               "/console (log in with the console password)";
    }

    // Static, as httplib takes it as a plain handler; the thread-local flag carries the one bit of
    // state it needs.
    static httplib::Server::HandlerResponse answerHttpError(const httplib::Request& req,
                                                            httplib::Response& res) {
        // An injected bare status keeps its empty body, as the fault promises.
        if (std::exchange(bareStatusAnswer, false) || !res.body.empty()) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        if (res.status == 404) {
            answerUnrouted(req, res);
        } else {
            setJson(res, answerText(refusal(res.status, httpReason(res.status))));
            HttpEngine::closeAfterCurrentAnswer(res);
        }
        return httplib::Server::HandlerResponse::Handled;
    }

    // A path that is not served: 405 when it is an endpoint asked with another method, else 404.
    static void answerUnrouted(const httplib::Request& req, httplib::Response& res) {
        // The endpoints take only POST and PATCH, so a GET on one of them arrives here through the
        // catch-all and gets 405 with Allow.
        for (const EndpointRoute& route : kEndpoints) {
            if (req.path == route.path) {
                res.status = 405;
                res.set_header("Allow", "POST, PATCH");
                setJson(res, answerText(refusal(405, "Method not allowed: " + req.method)));
                return;
            }
        }
        res.status = 404;
        setJson(res, answerText(refusal(kNotFound, "Unknown endpoint")));
    }

    bool open(std::string* error) {
        // Keys and config load in turn; the first failure sets error and ends the open.
        std::string keyPath = options.keyPath.empty() ? defaultKeyPath() : options.keyPath;
        key = EnvelopeKey::load(keyPath, error);
        if (!key) return false;
        receipts = ReceiptVerifier::load(
            options.storeKeyPath.empty() ? defaultStoreKeyPath() : options.storeKeyPath, error);
        if (!receipts) return false;
        signIn = IdentityTokenVerifier::load(
            options.signInKeyPath.empty() ? defaultSignInKeyPath() : options.signInKeyPath, error);
        if (!signIn) return false;
        std::shared_ptr<const Config> loaded = options.configPath.empty()
                                                   ? parseConfig(defaultConfigText(), error)
                                                   : loadConfigFile(options.configPath, error);
        if (!loaded || !applyConfig(std::move(loaded), error)) return false;
        // Checked here so a malformed hash fails the start rather than leaving the console without
        // a password.
        if (!options.consolePasswordHash.empty() && !ConsolePassword::hashed(options.consolePasswordHash)) {
            *error = "the console password hash is not what corvane-sandbox --hash-console-password prints";
            return false;
        }
        if (!options.database.empty() && !isPostgresqlAddress(options.database)) {
            *error = "the database must be a PostgreSQL address (postgresql://...)";
            return false;
        }
        // The data folder is made also when the data is in PostgreSQL: it holds the server's other files.
        std::string location = options.database;
        // With neither a database nor a data folder, location stays empty and Store::open decides
        // what that means.
        if (!options.dataDir.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(options.dataDir, ec);
            if (ec) {
                *error = "cannot create data folder " + options.dataDir + ": " + ec.message();
                return false;
            }
            // dataDir "/tmp/sb" gives /tmp/sb/sandbox.sqlite3 when no PostgreSQL address is set.
            if (location.empty())
                location = (std::filesystem::path(options.dataDir) / "sandbox.sqlite3").string();
        }
        // Only the first successful open creates the store; later starts reuse it, so a changed
        // database option then has no effect.
        if (!store) store = Store::open(location, error);
        return store != nullptr;
    }

    bool tlsWanted() const {
        // Any TLS setting turns TLS on, even without options.tls.
        return options.tls || !options.tlsCertificatePath.empty() || !options.tlsKeyPath.empty();
    }

    // The certificate the server presents: the one given, or the development authority's, created or reissued
    // as needed.
    bool prepareTls(std::string* error) {
        if (!options.tlsCertificatePath.empty() || !options.tlsKeyPath.empty()) {
            // One of the two alone is refused rather than falling back to the development
            // authority.
            if (options.tlsCertificatePath.empty() || options.tlsKeyPath.empty()) {
                *error = "TLS needs both a certificate and its key";
                return false;
            }
            tls = serverTlsContext(options.tlsCertificatePath, options.tlsKeyPath, error);
            return tls != nullptr;
        }
        if (options.dataDir.empty()) {
            *error = "TLS without a certificate needs a data folder for its development authority";
            return false;
        }
        // Kept under dataDir/tls and issued for the host and the extra names.
        const auto identity = developmentIdentity((std::filesystem::path(options.dataDir) / "tls").string(),
                                                  developmentNames(options.host, options.tlsNames), error);
        if (!identity) return false;
        tls = serverTlsContext(identity->certificatePath, identity->keyPath, error);
        // The authority path is set only for a development certificate; a given certificate leaves
        // it empty.
        if (tls) tlsAuthority = identity->authorityPath;
        return tls != nullptr;
    }

    std::string baseFor(int port) const {
        std::string host = options.host;
        if (host.empty() || host == "0.0.0.0" || host == "::") host = "127.0.0.1";
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        return (tls ? "https://" : "http://") + host + ":" + std::to_string(port);
    }
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() {
    // stop() returns at once when the server is not running.
    stop();
}

bool Server::start() {
    // A second start while running does nothing and reports success.
    if (impl_->http) return true;
    Impl& s = *impl_;
    std::string error;
    if (!s.open(&error)) {
        s.report("sandbox: cannot start: " + error);
        return false;
    }
    // Logged from the config that open has just applied, before listening begins.
    s.log(s.currentConfig()->pricingSummary());
    s.log(deliverySummary(s.currentConfig()->delivery));
    {
        std::lock_guard lock(s.stopMutex);
        // Cleared before anything can wait, so a stop from an earlier run does not cut delays
        // short.
        s.stopping = false;
    }
    HttpEngine::Limits limits;
    // At least one worker, even when threads is zero or negative.
    limits.workers = std::max(1, s.options.threads);
    limits.maxConnections = std::max(1, s.options.maxConnections);
    // Zero or less means one eighth of all connections, with at least 4: 100 connections give 12,
    // and 16 give 4.
    limits.maxConnectionsPerClient = s.options.maxConnectionsPerClient > 0
                                         ? s.options.maxConnectionsPerClient
                                         : std::max(4, limits.maxConnections / 8);
    limits.maxBody = kMaxEndpointBody;
    // A deadline of zero or less becomes 1 ms.
    limits.requestRead = std::max(std::chrono::milliseconds(1), s.options.requestDeadline);
    // Cleared so that a restart without TLS settings does not reuse the previous context.
    s.tls.reset();
    s.tlsAuthority.clear();
    if (s.tlsWanted() && !s.prepareTls(&error)) {
        s.report("sandbox: cannot start: " + error);
        return false;
    }
    limits.tls = s.tls;
    try {
        // The engine starts its worker threads here, and a failure to create one arrives as
        // system_error.
        s.http = std::make_unique<HttpEngine>(limits);
    } catch (const std::system_error& e) {
        s.report("sandbox: cannot start " + std::to_string(limits.workers) + " worker threads: " + e.what());
        return false;
    }
    // httplib's default also sets SO_REUSEPORT, which lets a second sandbox bind the same port and silently
    // take half of the requests; a taken port must fail the start instead.
    s.http->set_socket_options([](socket_t sock) {
        // Only SO_REUSEADDR is set, so a restart can rebind a port in TIME_WAIT, while a live
        // listener still makes the bind fail.
        int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    });
    s.installRoutes();
    // Port 0 asks for any free port and takes the number bind_to_any_port gives; a value of zero
    // or less means failure.
    int port = s.options.port == 0
                   ? s.http->bind_to_any_port(s.options.host)
                   : (s.http->bind_to_port(s.options.host, s.options.port) ? s.options.port : -1);
    if (port <= 0) {
        s.report("sandbox: cannot listen on " + s.options.host + ":" + std::to_string(s.options.port));
        // The engine is dropped so running() stays false; the store stays open.
        s.http.reset();
        return false;
    }
    s.http->deepenAcceptQueue();
    // The sender is made once and started on every start; its hooks capture s, which lives as long
    // as the Server.
    if (!s.deliveries) {
        s.deliveries = std::make_unique<DeliverySender>(
            *s.store, DeliverySender::Hooks{[&s] { return s.currentConfig(); }, [&s] { return s.nowMs(); },
                                            [&s](const std::string& line) { s.log(line); }});
    }
    s.deliveries->start();
    s.boundPort = port;
    // Set after binding, because with port 0 only now is the real number known.
    s.base = s.baseFor(port);
    s.log(s.developmentEndpointsLine());
    s.log(s.consoleLine());
    if (!s.tlsAuthority.empty()) s.log("sandbox: HTTPS with the development authority " + s.tlsAuthority);
    // ended lets the wait below finish if listen_after_bind returns at once, so start cannot wait
    // forever.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Captures the raw engine pointer; stop() joins this thread before it resets http.
    s.listenThread = std::thread([http = s.http.get(), ended] {
        http->listen_after_bind();
        *ended = true;
    });
    // stop() right after start() must find the accept loop running, or it would miss it and wait forever.
    while (!s.http->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
}

void Server::stop() {
    Impl& s = *impl_;
    if (!s.http) return;
    {
        std::lock_guard lock(s.stopMutex);
        // stopping is set before notify_all, so delay faults end before shutdown waits for the
        // workers.
        s.stopping = true;
    }
    s.stopCv.notify_all();
    // The sender stops before the engine; the store stays for a later start.
    if (s.deliveries) s.deliveries->stop();
    s.http->shutdown();
    // Joined before the reset, so the listen loop never touches a freed engine.
    if (s.listenThread.joinable()) s.listenThread.join();
    s.http.reset();
}

bool Server::running() const {
    // False again after stop(), while port() and baseUrl() keep the last values.
    return impl_->http != nullptr;
}
int Server::port() const {
    return impl_->boundPort;
}
std::string Server::baseUrl() const {
    return impl_->base;
}
std::string Server::tlsAuthorityPath() const {
    return impl_->tlsAuthority;
}

// A null store means the server never started, so nothing is looked up.
std::optional<std::string> Server::latestCode(const std::string& username) const {
    if (!impl_->store) return std::nullopt;
    return impl_->latestCode(username);
}

void Server::failNext(const std::string& endpoint, int count, int code, const std::string& msg) {
    // The Fault fields in order are kind, count, code, msg and delay.
    impl_->faults.add(endpoint, Fault{Fault::Kind::Code, count, code, msg, {}});
}

void Server::httpStatusNext(const std::string& endpoint, int count, int status) {
    impl_->faults.add(endpoint, Fault{Fault::Kind::HttpStatus, count, status, {}, {}});
}

// A Delay fault has code 0, and the request is answered normally after the wait.
void Server::delayNext(const std::string& endpoint, int count, std::chrono::milliseconds delay) {
    impl_->faults.add(endpoint, Fault{Fault::Kind::Delay, count, 0, {}, delay});
}

void Server::closeNext(const std::string& endpoint, int count) {
    impl_->faults.add(endpoint, Fault{Fault::Kind::Close, count, 0, {}, {}});
}

void Server::garbageNext(const std::string& endpoint, int count) {
    impl_->faults.add(endpoint, Fault{Fault::Kind::Garbage, count, 0, {}, {}});
}

void Server::answerNext(const std::string& endpoint, int count, const std::string& body) {
    // Answers 200 with the given text as JSON content, without checking it.
    impl_->faults.add(endpoint, Fault{Fault::Kind::Body, count, 200, body, {}});
}

void Server::resetNext(const std::string& endpoint, int count) {
    impl_->faults.add(endpoint, Fault{Fault::Kind::Reset, count, 0, {}, {}});
}

void Server::truncateNext(const std::string& endpoint, int count) {
    impl_->faults.add(endpoint, Fault{Fault::Kind::Truncate, count, 0, {}, {}});
}

void Server::htmlErrorNext(const std::string& endpoint, int count, int status) {
    impl_->faults.add(endpoint, Fault{Fault::Kind::HtmlError, count, status, {}, {}});
}

void Server::closeAfterNext(const std::string& endpoint, int count) {
    impl_->faults.add(endpoint, Fault{Fault::Kind::CloseAfter, count, 0, {}, {}});
}

void Server::clearFaults() {
    impl_->faults.clear();
}

bool Server::setConfigJson(std::string_view json, std::string* error) {
    auto next = parseConfig(json, error);
    // A full replacement, so faults always reload from the new document, unlike with a patch.
    return next && impl_->applyConfig(std::move(next), error);
}

bool Server::patchConfigJson(std::string_view patch, std::string* error) {
    return impl_->patchConfig(patch, error);
}

std::string Server::configJson() const {
    auto config = impl_->currentConfig();
    return config ? config->shownRaw().dump(2) : std::string(defaultConfigText());
}

void Server::advanceTime(std::chrono::seconds by) {
    // A negative duration moves the clock back.
    impl_->clockOffset += by.count();
}

void Server::revokeSessions(const std::string& uid) {
    if (!impl_->store) return;
    char* end = nullptr;
    long long value = std::strtoll(uid.c_str(), &end, 10);
    // Only a whole decimal number revokes: "42" revokes uid 42, while "42x" or "" revokes nothing.
    if (end && *end == '\0' && !uid.empty()) impl_->store->revokeSessions(value);
}

int Server::requestCount(const std::string& endpoint) const {
    std::lock_guard lock(impl_->statsMutex);
    auto it = impl_->counts.find(endpoint);
    return it == impl_->counts.end() ? 0 : it->second;
}

// The copy is taken under the lock.
std::optional<ReceivedRequest> Server::lastRequest(const std::string& endpoint) const {
    std::lock_guard lock(impl_->statsMutex);
    auto it = impl_->lastRequests.find(endpoint);
    if (it == impl_->lastRequests.end()) return std::nullopt;
    return it->second;
}

namespace {

// An empty uid means all accounts; strtoll reads "12ab" as 12 and text with no digits as 0.
std::optional<int64_t> uidFilter(const std::string& uid) {
    if (uid.empty()) return std::nullopt;
    return std::strtoll(uid.c_str(), nullptr, 10);
}

}  // namespace

int64_t Server::creditCount(const std::string& uid) const {
    // Zero until the first start has opened the store.
    return impl_->store ? impl_->store->creditCount(uidFilter(uid)) : 0;
}

int64_t Server::creditedMoney(const std::string& uid) const {
    return impl_->store ? impl_->store->creditedMoney(uidFilter(uid)) : 0;
}

std::vector<HeldAccount> Server::accounts() const {
    std::vector<HeldAccount> list;
    if (!impl_->store) return list;
    for (Account& account : impl_->store->accounts()) {
        list.push_back(
            HeldAccount{std::to_string(account.uid), account.username, std::move(account.identities)});
    }
    return list;
}

std::vector<HeldOrder> Server::orders() const {
    std::vector<HeldOrder> list;
    if (!impl_->store) return list;
    for (Order& order : impl_->store->orders()) {
        list.push_back(HeldOrder{order.outTradeNo, std::to_string(order.uid), order.productId, order.money,
                                 order.status});
    }
    return list;
}

std::vector<HeldCredit> Server::credits() const {
    std::vector<HeldCredit> list;
    if (!impl_->store) return list;
    for (Credit& credit : impl_->store->credits()) {
        list.push_back(HeldCredit{credit.transactionId, credit.outTradeNo, std::to_string(credit.uid),
                                  credit.amount, credit.environment, credit.source});
    }
    return list;
}

std::vector<DeliveryInfo> Server::deliveries(const std::string& outTradeNo, int limit) const {
    std::vector<DeliveryInfo> shown;
    if (!impl_->store) return shown;
    // A negative limit is passed as 0.
    for (StoredDelivery& stored : impl_->store->deliveries(outTradeNo, std::max(0, limit))) {
        DeliveryInfo info{std::move(stored.id),
                          std::move(stored.outTradeNo),
                          std::move(stored.transactionId),
                          std::move(stored.url),
                          std::move(stored.body),
                          std::move(stored.state),
                          stored.attemptsThisRound,
                          stored.createdAtMs,
                          stored.dueAtMs,
                          stored.deliveredAtMs,
                          {}};
        for (StoredDeliveryAttempt& attempt : stored.attempts) {
            info.attempts.push_back({attempt.startedAtMs, attempt.finishedAtMs, attempt.status,
                                     std::move(attempt.error), attempt.latencyMs});
        }
        shown.push_back(std::move(info));
    }
    return shown;
}

bool Server::resendDelivery(const std::string& deliveryId) {
    // Like the console's resend, the sender is woken only when the store requeued the delivery.
    if (!impl_->store || !impl_->store->resendDelivery(deliveryId, impl_->nowMs())) return false;
    impl_->deliveryQueued();
    return true;
}

}  // namespace sandbox
