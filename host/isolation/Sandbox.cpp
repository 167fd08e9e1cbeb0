#include "host/isolation/Sandbox.h"

#include "host/isolation/ChannelFile.h"
#include "host/kit/TextConversion.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace zintrel::host {

namespace {

// What a child is told: which job, with which arguments, where it answers
// and under which token, and the name of the crash record (Windows).
// NOLINTNEXTLINE(bugprone-exception-escape): the check takes nlohmann::json's implicit members for throwing ones.
struct Orders {
    std::string job;
    nlohmann::json arguments;
    std::string channelPath;
    std::string token;
    std::string crashRecordName;
    std::string scratch;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Orders, job, arguments, channelPath, token, crashRecordName, scratch)

std::string crashRecordNameFor(const std::string& token) { return "zintrel-sandbox-crash-" + token; }

// What a dying child sends: made ready before the body starts, so that the
// terminate handler only writes.
struct LastWords {
    ChannelFile* file = nullptr;
    std::string text;
};

LastWords lastWords;

void sendTerminated() {
    if (lastWords.file != nullptr) {
        lastWords.file->write(lastWords.text);
    }
    ChildProcess::endNow(ChildProcess::abortCode());
}

// The job's end from how its child ended and what its channel holds.
SandboxEnd ended(const ChildEnd& child, const std::optional<std::string>& text, const SandboxChannel& channel,
                 const CrashRecord* record) {
    SandboxEnd end;
    end.child = child;
    if (record != nullptr) {
        end.crash = *record;
    }
    if (!child.started) {
        return end;
    }
    if (child.timedOut) {
        end.kind = SandboxEnd::Kind::timedOut;
        return end;
    }
    if (!text) {
        end.kind = SandboxEnd::Kind::spoiled;
        end.problem = "more than 64 MiB came on the channel";
        return end;
    }
    SandboxChannel::Reading reading = channel.read(*text);
    switch (reading.kind) {
    case SandboxChannel::Reading::Kind::answered:
        end.kind = SandboxEnd::Kind::answered;
        end.answer = std::move(reading.answer);
        return end;
    case SandboxChannel::Reading::Kind::terminated: end.kind = SandboxEnd::Kind::terminated; return end;
    case SandboxChannel::Reading::Kind::spoiled:
        end.kind = SandboxEnd::Kind::spoiled;
        end.problem = std::move(reading.problem);
        return end;
    case SandboxChannel::Reading::Kind::nothing: break;
    }
    end.kind = child.exited ? SandboxEnd::Kind::silent : SandboxEnd::Kind::crashed;
    return end;
}

// In the child: runs the body and answers; the child's exit status.
int runJob(const SandboxJobKind& kind, const Orders& orders, CrashRecord* record) {
    const SandboxChannel answering(orders.token);
    ChannelFile file(orders.channelPath);
    if (kind.opening == ChannelOpening::beforeBody) {
        file.hold();
    }
    lastWords.file = &file;
    lastWords.text = answering.terminatedText();
    std::set_terminate(&sendTerminated);
    ChildProcess::quietCrashes(record);
    JournalWords ownWords;
    JobPlace place{record != nullptr ? record->journal : ownWords, orders.scratch};
    const nlohmann::json answer = kind.body(orders.arguments, place);
    std::fflush(nullptr);
    // The file is opened only now, after the library's code has run, unless
    // the job holds it from the start.
    file.write(answering.answerText(answer));
    lastWords.file = nullptr;
    return 0;
}

} // namespace

Sandbox::Sandbox() : channel(SandboxChannel::freshToken()) {}

bool Sandbox::ready() {
    if (!folder) {
        // Orphans of the children come to the validator, which ends them.
        ChildProcess::adoptOrphans();
        folder.emplace(channel.runToken().substr(0, 12));
        crashRecord = SharedCrashRecord::make(crashRecordNameFor(channel.runToken()));
    }
    return !folder->path().empty();
}

SandboxEnd Sandbox::run(const SandboxJobKind& kind, const nlohmann::json& arguments, double timeoutSeconds) {
    if (!ready()) {
        SandboxEnd end;
        end.child.how = "the validator cannot make a private folder for its sandbox";
        return end;
    }
    const std::string stem = folder->file("job-" + std::to_string(++runs));
    const Orders orders{
        kind.name,        arguments, stem + ".answer", channel.runToken(), crashRecordNameFor(channel.runToken()),
        stem + ".scratch"};
    CrashRecord* const record = crashRecord ? &crashRecord->record() : nullptr;
    if (crashRecord) {
        crashRecord->clear();
    }
    ChildWork work;
    work.body = [&kind, &orders, record] { return runJob(kind, orders, record); };
    if (ChildProcess::restartsProgram()) {
        const std::string ordersPath = stem + ".orders";
        // CBOR, not JSON text: a string in it is its bytes, so an argument
        // that is not UTF-8 (a Windows name holding a lone surrogate) reaches
        // the job as given, however long.
        const std::vector<std::uint8_t> encoded = nlohmann::json::to_cbor(nlohmann::json(orders));
        std::ofstream(pathFromNarrow(ordersPath), std::ios::binary)
            .write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
        work.arguments = std::string(commandName) + " " + ChildProcess::quoted(ordersPath);
        work.capturePath = stem + ".output";
    }
    const ChildEnd child = ChildProcess::run(work, timeoutSeconds);
    const std::optional<std::string> text =
        child.started && !child.timedOut ? SandboxChannel::collect(orders.channelPath) : std::string();
    std::error_code ignored;
    std::filesystem::remove(pathFromNarrow(orders.channelPath), ignored);
    std::filesystem::remove(pathFromNarrow(stem + ".orders"), ignored);
    return ended(child, text, channel, record);
}

void Sandbox::serve(const std::string& ordersPath, std::span<const SandboxJobKind* const> kinds) {
    std::ifstream in(pathFromNarrow(ordersPath), std::ios::binary);
    Orders orders;
    try {
        orders = nlohmann::json::from_cbor(in).get<Orders>();
    } catch (const nlohmann::json::exception&) {
    }
    const SandboxJobKind* kind = nullptr;
    for (const SandboxJobKind* candidate : kinds) {
        kind = orders.job == candidate->name ? candidate : kind;
    }
    if (kind == nullptr || orders.channelPath.empty() || orders.token.empty()) {
        std::fprintf(stderr, "zintrel-host: %s %s: no job this program runs\n", commandName, ordersPath.c_str());
        ChildProcess::endNow(2);
    }
    // Without the validator's record a crash still ends the job, told by its
    // exception code alone.
    std::optional<SharedCrashRecord> crashRecord = SharedCrashRecord::open(orders.crashRecordName);
    const int status = runJob(*kind, orders, crashRecord ? &crashRecord->record() : nullptr);
    // Done: nothing of the library's runs on in an orderly exit.
    ChildProcess::endNow(static_cast<std::uint32_t>(status));
}

} // namespace zintrel::host
