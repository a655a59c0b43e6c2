// TBytes: the raw bytes of a picture, a cursor or a resource, as they come
// from a file, a stream or the compiled-in resources.
#pragma once

#include <cstdint>
#include <vector>

using TBytes = std::vector<std::uint8_t>;
