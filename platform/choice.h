#pragma once
// A table of the values a setting takes: the name the command line uses and
// the text the window shows, in the order of the window's list.
#include <string>
#include <string_view>

template <class T>
struct TChoice {
    T Value;
    const char* Name;   // command line and file formats: "adaptive", "block64"
    const char* Label;  // the window's item: "<adaptive>", "block64"
};

// The entry for `name`, or nullptr.
template <class T, std::size_t N>
const TChoice<T>* FindChoice(const TChoice<T> (&table)[N], std::string_view name)
{
    for (const TChoice<T>& c : table)
        if (name == c.Name)
            return &c;
    return nullptr;
}

// The entry for `value`; every value has one.
template <class T, std::size_t N>
const TChoice<T>& ChoiceOf(const TChoice<T> (&table)[N], T value)
{
    for (const TChoice<T>& c : table)
        if (c.Value == value)
            return c;
    return table[0];
}

// "a, b or c" (or "a|b|c"): the names, for help and messages.
template <class T, std::size_t N>
std::string ChoiceNames(const TChoice<T> (&table)[N], const char* separator = ", ", const char* last = " or ")
{
    std::string list;
    for (std::size_t i = 0; i < N; ++i)
        list += (i == 0 ? "" : i + 1 == N ? last : separator) + std::string(table[i].Name);
    return list;
}
