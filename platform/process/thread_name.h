// Names threads for the process table and debuggers (at most 15 characters
// are kept, the kernel's limit).
#pragma once

#include <string_view>
#include <thread>

namespace qv::platform {

void NameCurrentThread(std::string_view name);
void NameThread(std::jthread& thread, std::string_view name);
void NameThread(std::thread& thread, std::string_view name);

}  // namespace qv::platform
