#pragma once
// Names of our threads as tools show them (top, gdb, /proc/<pid>/task/<tid>/comm).

#include <string>
#include <string_view>

namespace base {

// Linux keeps 15 bytes of a thread's name; longer names are cut there.
inline constexpr size_t kMaxThreadNameBytes = 15;

void setCurrentThreadName(std::string_view name);
std::string currentThreadName();

} // namespace base
