#pragma once
// The zsh integration scripts, compiled into the binary from src/core/shell-integration.

#include <span>
#include <string_view>

namespace quarn {

struct EmbeddedFile {
    std::string_view name;
    std::string_view contents;
};

// zshenv, zprofile, zshrc, quarn-integration.zsh and quarn-complete.zsh, in that order.
std::span<const EmbeddedFile> shellIntegrationFiles();

} // namespace quarn
