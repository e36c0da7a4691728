#include "ai/Suggestion.h"

#include <nlohmann/json.hpp>

namespace quarn {

std::string Suggestion::toJson() const {
    const nlohmann::json object = {{"command", command}, {"why", why}};
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Suggestion> Suggestion::fromJson(std::string_view json) {
    const auto value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto command = value.find("command");
    const auto why = value.find("why");
    if (command == value.end() || why == value.end() || !command->is_string() ||
        !why->is_string()) {
        return std::nullopt;
    }
    return Suggestion{command->get<std::string>(), why->get<std::string>()};
}

} // namespace quarn
