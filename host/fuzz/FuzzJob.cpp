#include "host/fuzz/FuzzJob.h"

#include "abi/ModuleProperties.h"
#include "host/EmulatedHost.h"
#include "host/fuzz/SequenceGenerator.h"
#include "host/fuzz/SequencePlayer.h"
#include "host/isolation/AllocationMonitor.h"
#include "host/kit/ContractJournal.h"
#include "host/kit/LibraryFault.h"
#include "host/kit/LoadedLibrary.h"
#include "host/kit/TextConversion.h"

#include <chrono>
#include <fstream>

namespace zintrel::host {

namespace {

using Clock = std::chrono::steady_clock;

class MonitorBlocks final : public LiveBlocks {
public:
    std::int64_t live() const noexcept override { return AllocationMonitor::counts().live(); }
    void failAllocation(std::int64_t k, bool persistent) const noexcept override {
        AllocationMonitor::failAllocation(k, persistent);
    }
    void disarm() const noexcept override { AllocationMonitor::clearFailure(); }
};

// The progress file, written in place before each step: two 32-bit numbers.
class ProgressFile {
public:
    explicit ProgressFile(const std::string& path) {
        if (!path.empty()) {
            file.open(pathFromNarrow(path), std::ios::binary | std::ios::trunc);
        }
    }

    void at(std::int32_t sequence, std::int32_t step) {
        if (!file.is_open()) {
            return;
        }
        const std::int32_t words[2] = {sequence, step};
        file.seekp(0);
        file.write(reinterpret_cast<const char*>(words), sizeof words);
        file.flush();
    }

private:
    std::ofstream file;
};

// The modules the library lists: getModuleProperties answers 1 for each
// index below their count.
std::int32_t listedModules(KitHost& host) {
    constexpr std::int32_t mostModules = 1024;
    std::int32_t count = 0;
    try {
        for (ModuleProperties properties{}; count < mostModules && host.getModuleProperties(count, &properties) == 1;
             properties = {}) {
            ++count;
        }
    } catch (const LibraryFault&) {
        // What the listing found so far: the survey tells the fault.
    }
    return count;
}

} // namespace

nlohmann::json FuzzJob::play(const nlohmann::json& arguments, JournalWords& words, HostLog::Trace trace) {
    nlohmann::json answer = {{"ran", 0}, {"actions", 0}, {"finding", nullptr}};
    std::optional<LoadedLibrary> library;
    {
        ContractJournal journal(words);
        const ContractJournal::Recording recording(journal);
        std::string error;
        library = LoadedLibrary::load(arguments.value("library", ""), error);
        if (!library) {
            answer["error"] = error;
            return answer;
        }
    }
    std::string why;
    const bool watched = AllocationMonitor::watch(*library, why);
    answer["memory"] = watched ? "watched" : why;
    const MonitorBlocks blocks;
    EmulatedHost host(*library);
    host.setLogging(false);
    if (trace) {
        host.setTrace(std::move(trace));
    }
    const std::int32_t module = arguments.value("module", 0);
    const std::int32_t listed = listedModules(host);
    if (module < 0 || module >= listed) {
        answer["error"] = "--module " + std::to_string(module) + ": the library lists " + std::to_string(listed) +
                          (listed == 1 ? " module" : " modules");
        answer["modules"] = listed;
        return answer;
    }
    std::optional<SequencePlayer> player;
    try {
        const LoadedLibrary& loaded = *library;
        player.emplace(host, module, words, watched ? &blocks : nullptr,
                       [&loaded](const std::function<void(KitHost&)>& work) {
                           EmulatedHost own(loaded);
                           own.setLogging(false);
                           work(own);
                       });
    } catch (const LibraryFault& fault) {
        answer["error"] = std::string("the module's declarations could not be read: ") + fault.what();
        return answer;
    }
    answer["pins"] = pinsJson(player->guiPins());
    ProgressFile progress(arguments.value("progress", ""));
    const auto playJudged = [&](const FuzzSequence& sequence, std::int32_t place) {
        SequencePlayer::Played outcome = player->play(sequence, [&](int step) { progress.at(place, step); });
        if (outcome.finding && outcome.finding->kind == FindingKind::leak) {
            // What a library sets up once for good is no leak: only one that
            // comes again is.
            const SequencePlayer::Played again = player->play(sequence);
            outcome.actions += again.actions;
            outcome.finding = again.finding;
        }
        answer["ran"] = answer["ran"].get<std::int64_t>() + 1;
        answer["actions"] = answer["actions"].get<std::int64_t>() + outcome.actions;
        if (outcome.finding) {
            nlohmann::json finding = findingJson(*outcome.finding);
            finding["sequence"] = place;
            answer["finding"] = finding;
            return true;
        }
        return false;
    };
    if (arguments.contains("steps")) {
        playJudged(sequenceFrom(arguments["steps"]), 0);
        return answer;
    }
    const SequenceGenerator generator(arguments.value("seed", std::uint64_t{0}));
    const auto first = arguments.value("first", std::uint64_t{0});
    const auto count = arguments.value("count", std::int32_t{1});
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(arguments.value("budget", 1.0)));
    for (std::int32_t place = 0; place < count && (place == 0 || Clock::now() < deadline); ++place) {
        if (playJudged(generator.sequence(first + static_cast<std::uint64_t>(place)), place)) {
            break;
        }
    }
    return answer;
}

const SandboxJobKind FuzzJob::sandboxJob{"fuzz", &FuzzJob::runSandboxed, ChannelOpening::whenAnswering};

nlohmann::json FuzzJob::runSandboxed(const nlohmann::json& arguments, JobPlace& place) {
    return play(arguments, place.words);
}

std::optional<FuzzJob::Progress> FuzzJob::readProgress(const std::string& path) {
    std::ifstream in(pathFromNarrow(path), std::ios::binary);
    std::int32_t words[2] = {0, 0};
    if (!in.read(reinterpret_cast<char*>(words), sizeof words)) {
        return std::nullopt;
    }
    return Progress{words[0], words[1]};
}

} // namespace zintrel::host
