#include "host/fuzz/FuzzCampaign.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zintrel::host {

// Each worker is a process of its own, so that its sandbox's children are
// its own to end and collect, apart from the other workers'.
std::vector<nlohmann::json> runWorkers(int count, const std::function<nlohmann::json(int)>& work) {
    if (count <= 1) {
        return {work(0)};
    }
    struct Worker {
        pid_t pid = -1;
        int pipe = -1;
    };
    std::vector<Worker> workers;
    std::fflush(nullptr);
    for (int number = 0; number < count; ++number) {
        int ends[2];
        if (::pipe(ends) != 0) {
            continue;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            const std::string text = work(number).dump();
            std::size_t written = 0;
            while (written < text.size()) {
                const ssize_t wrote = write(ends[1], text.data() + written, text.size() - written);
                if (wrote <= 0) {
                    break;
                }
                written += static_cast<std::size_t>(wrote);
            }
            _exit(0);
        }
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            continue;
        }
        workers.push_back({pid, ends[0]});
    }
    std::vector<nlohmann::json> answers;
    for (const Worker& worker : workers) {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(worker.pipe, buffer, sizeof buffer)) != 0) {
            if (got > 0) {
                text.append(buffer, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
        close(worker.pipe);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        answers.push_back(nlohmann::json::parse(text, nullptr, false));
    }
    return answers;
}

} // namespace zintrel::host
