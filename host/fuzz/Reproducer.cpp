#include "host/fuzz/Reproducer.h"

#include "host/kit/TextConversion.h"

#include <filesystem>
#include <fstream>

namespace zintrel::host {

nlohmann::ordered_json Reproducer::json() const {
    nlohmann::ordered_json document;
    document["format"] = format;
    document["toolVersion"] = toolVersion;
    document["library"] = {{"path", libraryPath}, {"file", libraryFile}, {"sha256", librarySha256}};
    document["module"] = module;
    document["seed"] = seed;
    document["sequence"] = number;
    document["shrunk"] = shrunk;
    document["guiPins"] = nlohmann::ordered_json::parse(pinsJson(pins).dump());
    document["steps"] = nlohmann::ordered_json::array();
    for (const FuzzStep& step : sequence.steps) {
        document["steps"].push_back(nlohmann::ordered_json::parse(nlohmann::json(step).dump()));
    }
    document["outcome"] = nlohmann::ordered_json::parse(findingJson(finding).dump());
    return document;
}

std::optional<Reproducer> Reproducer::from(const nlohmann::json& document, std::string& problem) {
    if (!document.is_object() || document.value("format", "") != format) {
        problem = std::string("no \"format\": \"") + format + "\"";
        return std::nullopt;
    }
    try {
        Reproducer reproducer;
        reproducer.toolVersion = document.value("toolVersion", "");
        const nlohmann::json& library = document.at("library");
        reproducer.libraryPath = library.at("path").get<std::string>();
        reproducer.libraryFile = library.value("file", "");
        reproducer.librarySha256 = library.value("sha256", "");
        reproducer.module = document.value("module", 0);
        reproducer.seed = document.value("seed", std::uint64_t{0});
        reproducer.number = document.value("sequence", std::uint64_t{0});
        reproducer.shrunk = document.value("shrunk", false);
        reproducer.pins = pinsFrom(document.value("guiPins", nlohmann::json()));
        if (!document.at("steps").is_array()) {
            problem = "\"steps\" is no list";
            return std::nullopt;
        }
        reproducer.sequence = sequenceFrom(document.at("steps"));
        const std::optional<FuzzFinding> finding = findingFrom(document.at("outcome"));
        if (!finding) {
            problem = "\"outcome\" names no finding";
            return std::nullopt;
        }
        reproducer.finding = *finding;
        return reproducer;
    } catch (const nlohmann::json::exception& error) {
        problem = error.what();
        return std::nullopt;
    } catch (const std::exception& error) {
        problem = error.what();
        return std::nullopt;
    }
}

std::optional<Reproducer> Reproducer::read(const std::string& path, std::string& problem) {
    std::ifstream in(pathFromNarrow(path), std::ios::binary);
    if (!in) {
        problem = "cannot be read";
        return std::nullopt;
    }
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded()) {
        problem = "is not JSON";
        return std::nullopt;
    }
    return from(document, problem);
}

std::optional<std::string> Reproducer::write(const std::string& folder) const {
    const std::filesystem::path path =
        pathFromNarrow(folder) / ("zintrel-fuzz-" + std::to_string(seed) + "-" + std::to_string(number) + ".json");
    std::ofstream out(path, std::ios::binary);
    out << json().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    if (!out) {
        return std::nullopt;
    }
    return narrowFromPath(path);
}

} // namespace zintrel::host
