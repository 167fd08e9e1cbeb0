#include "host/fuzz/FuzzCampaign.h"

#include <thread>

namespace zintrel::host {

// Each worker is a thread with a sandbox of its own: a child runs in a job
// object of its own, which nothing of the other workers' touches.
std::vector<nlohmann::json> runWorkers(int count, const std::function<nlohmann::json(int)>& work) {
    std::vector<nlohmann::json> answers(static_cast<std::size_t>(count < 1 ? 1 : count));
    std::vector<std::thread> threads;
    for (int number = 0; number < static_cast<int>(answers.size()); ++number) {
        threads.emplace_back([&answers, &work, number] { answers[static_cast<std::size_t>(number)] = work(number); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return answers;
}

} // namespace zintrel::host
