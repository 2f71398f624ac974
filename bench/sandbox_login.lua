-- wrk script for the sandbox server's "/users/login" (silent re-login): posts one fixed, valid envelope with the
-- session token header, and counts answers whose JSON code is not 200 so a run of refusals cannot pass as a result.
-- sandbox_login.sh prepares SANDBOX_BODY and SANDBOX_TOKEN.
wrk.method = "POST"
wrk.body = os.getenv("SANDBOX_BODY")
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.headers["Accept"] = "application/json"
wrk.headers["token"] = os.getenv("SANDBOX_TOKEN")
-- A connection per request (the server closes after answering), so every request pays for its connection.
if os.getenv("SANDBOX_CLOSE") == "1" then
  wrk.headers["Connection"] = "close"
end

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  refused = 0
end

function response(status, headers, body)
  if status ~= 200 or not string.find(body, '"code":200', 1, true) then
    refused = refused + 1
  end
end

function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do
    total = total + thread:get("refused")
  end
  io.write(string.format("requests/s: %.0f\n", summary.requests / (summary.duration / 1e6)))
  io.write(string.format("p50: %.2f ms  p99: %.2f ms  max: %.2f ms\n", latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, latency.max / 1000))
  io.write(string.format("answers other than code 200: %d\n", total))
end
