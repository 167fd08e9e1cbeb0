#pragma once

#include "host/kit/Side.h"

#include <cstdint>

namespace zintrel::host {

// A request as the library sent it, with what the host knows of its sender.
struct HostRequest {
    // The record the request named.
    void* record = nullptr;
    // The side of that record's instance; unknown for a record that names no
    // live instance of this host.
    Side side = Side::unknown;
    // The request code.
    std::int32_t request = 0;
    // The request's arguments, as sent.
    std::int32_t index = 0;
    std::int32_t value = 0;
    void* pointer = nullptr;
    float number = 0.0f;
    // Host calls open around the request: 1 inside a host call of the host's own.
    int depth = 0;
};

} // namespace zintrel::host
