#pragma once
// The three store formats.
#include "platform/choice.h"

enum class TStoreKind { Dir = 0, Block64 = 1, Solid = 2 };

// In the window's order. The names are also what the descriptor's "Storage"
// line says.
inline constexpr TChoice<TStoreKind> kStoreKinds[] = {
    {TStoreKind::Dir, "dir", "dir"},
    {TStoreKind::Block64, "block64", "block64"},
    {TStoreKind::Solid, "solid", "solid"},
};

// "dir", "block64", "solid".
inline const char* StoreKindName(TStoreKind kind)
{
    return ChoiceOf(kStoreKinds, kind).Name;
}

// The kind of a name; false for any other name.
inline bool ParseStoreKind(const std::string& name, TStoreKind& kind)
{
    const TChoice<TStoreKind>* c = FindChoice(kStoreKinds, name);
    if (c)
        kind = c->Value;
    return c != nullptr;
}
