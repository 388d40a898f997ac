-- wrk: GET with "Range: bytes=0-" (answered with the first 32 MiB); prints the
-- throughput when done.
function request()
  return wrk.format("GET", nil, { Range = "bytes=0-" })
end

function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  io.write(string.format("requests %d\nerrors %d\nmib_per_sec %.1f\n", summary.requests,
    summary.errors.status + summary.errors.read + summary.errors.connect + summary.errors.timeout,
    summary.bytes / seconds / 1048576))
end
