#pragma once
// Counts of things in messages: "1 tile", "2 tiles", "0 bytes".
#include <string>
#include <type_traits>

// `count` and `thing`, with an "s" unless the count is one; `things` for a
// plural of another form.
template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
std::string CountText(T count, const std::string& thing, const std::string& things = "")
{
    return std::to_string(count) + " " + (count == 1 ? thing : things.empty() ? thing + "s" : things);
}
