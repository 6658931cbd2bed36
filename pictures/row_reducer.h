#pragma once
// Box-filtered reduction of a picture by a whole factor: each factor x factor
// square of pixels becomes their average; squares cut by the right or bottom
// edge average the pixels they hold. Rows are fed in order, any number at a
// time, so a picture of any size passes through in bands.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TRowReducer {
public:
    // `emit` receives each reduced row (3 bytes a pixel, in the order the
    // rows held) with its index.
    using TEmit = std::function<void(int row, const uint8_t* pixels)>;

    TRowReducer(int width, int height, int factor, TEmit emit);

    int OutWidth() const { return FOutWidth; }
    int OutHeight() const { return FOutHeight; }

    // Adds `count` rows of `width` pixels, 3 bytes each, `stride` bytes apart.
    void AddRows(const uint8_t* rows, std::size_t stride, int count);

private:
    void EmitRow();

    int FWidth;
    int FHeight;
    int FFactor;
    int FOutWidth;
    int FOutHeight;
    TEmit FEmit;
    int FRowsIn = 0;     // rows added so far
    int FRowsInSum = 0;  // rows in the sums
    std::vector<uint64_t> FSums;
    std::vector<uint8_t> FOut;
};
