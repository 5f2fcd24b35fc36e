/*
 * Spreads the hosts over threads that each claim the next index from a shared atomic counter until
 * the list is used up. An index is handed out once, so a thread fills its slot of the presized
 * results without a lock. All threads share the one client, so its Query has to tolerate
 * concurrent calls.
 */
#include "FleetQuery.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

std::vector<HostResult> QueryFleet(const CQueryClient& client,
                                   const std::vector<std::string>& hosts,
                                   const FleetRequest& request, const FleetProgress& progress) {
    std::vector<HostResult> results(hosts.size());
    std::atomic<size_t> next{0};
    std::mutex progressLock; // guards done and the progress calls
    size_t done = 0;

    auto work = [&]() {
        // The counter runs past the end: each thread stops at its first index that is not below
        // hosts.size().
        for (size_t i = next.fetch_add(1); i < hosts.size(); i = next.fetch_add(1)) {
            HostResult& result = results[i];
            result.host = hosts[i];
            result.threshold = request.threshold;
            result.kill = request.killFlag != 0;
            std::string report;
            std::string error;
            bool answered = client.Query(hosts[i], request.threshold, request.killFlag,
                                         request.timeoutMs, report, error);
            SetQueryOutcome(result, answered, report, error);
            // Taken only after the query, so a slow host does not hold up the others; a slow
            // progress callback does.
            std::lock_guard<std::mutex> lock(progressLock);
            ++done;
            if (progress) {
                progress(done, hosts.size());
            }
        }
    };

    size_t parallel = request.parallel == 0 ? 1 : request.parallel;
    size_t helpers = std::min(parallel, hosts.size());
    // The calling thread counts as one: parallel 16 with 5 hosts starts 4 helpers. The test keeps
    // an empty list from wrapping below zero.
    helpers = helpers > 0 ? helpers - 1 : 0;
    std::vector<std::thread> workers;
    workers.reserve(helpers);
    for (size_t k = 0; k < helpers; ++k) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads than asked for: the ones that exist take the rest
        }
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
    return results;
}
