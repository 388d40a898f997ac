-- wrk: GET 1 MiB byte ranges at random offsets of a file of QUILL_BENCH_FILE_SIZE
-- bytes; prints requests per second, p99 latency and throughput when done.
local size = tonumber(os.getenv("QUILL_BENCH_FILE_SIZE"))
local chunk = 1048576
local thread_number = 0

function setup(thread)
  thread_number = thread_number + 1
  thread:set("seed", thread_number)
end

function init(args)
  math.randomseed(os.time() * 1000 + (seed or 0))
end

function request()
  local start = math.random(0, math.floor((size - chunk) / 4096)) * 4096
  return wrk.format("GET", nil, { Range = "bytes=" .. start .. "-" .. (start + chunk - 1) })
end

function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  io.write(string.format("requests %d\nerrors %d\nrequests_per_sec %.1f\np99_ms %.3f\nmib_per_sec %.1f\n",
    summary.requests, summary.errors.status + summary.errors.read + summary.errors.connect + summary.errors.timeout,
    summary.requests / seconds, latency:percentile(99.0) / 1000, summary.bytes / seconds / 1048576))
end
