#include "platform/process/thread_name.h"

#include <pthread.h>

#include <string>

namespace qv::platform {

namespace {

std::string Cut(std::string_view name) { return std::string(name.substr(0, 15)); }

}  // namespace

void NameCurrentThread(std::string_view name) { ::pthread_setname_np(::pthread_self(), Cut(name).c_str()); }

void NameThread(std::jthread& thread, std::string_view name) {
    if (thread.joinable()) ::pthread_setname_np(thread.native_handle(), Cut(name).c_str());
}

void NameThread(std::thread& thread, std::string_view name) {
    if (thread.joinable()) ::pthread_setname_np(thread.native_handle(), Cut(name).c_str());
}

}  // namespace qv::platform
