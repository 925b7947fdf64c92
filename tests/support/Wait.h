#pragma once

#include <chrono>
#include <functional>
#include <string>

// The one way tests wait: poll a condition until it holds or a hard limit has passed.
class Wait
{
public:
    // True as soon as condition holds; false once limit has passed without it.
    static bool Until(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(10));
    // True once path exists.
    static bool ForFile(const std::string& path, std::chrono::milliseconds limit);
};
