/*
 * Opens picture files, words the exceptions the readers throw, checks sizes before they are
 * narrowed or used for buffers, and guards the reading of rows. The free functions hold no state;
 * only the reader base does. Its ReadRows throws a kept failure again, then checks the request,
 * hands it to the subclass's Decode and moves its row counter on once Decode has returned, so rows
 * go out in order from the top.
 */
#include "pictures/reader_support.h"

#include <cerrno>
#include <climits>
#include <new>

#include "platform/error.h"
#include "platform/file_handle.h"

TFilePointer OpenPictureFile(const std::string& path)
{
    TFileHandle handle = OpenRegularFile(path);
    std::FILE* file = ::fdopen(handle.Descriptor(), "rb");
    // When fdopen fails there is no FILE to own the descriptor, so it stays with handle while the
    // exception leaves.
    if (!file)
        throw EStreamError(SystemMessage("Cannot open file", path, errno));
    handle.Release();  // the FILE closes it now
    return TFilePointer(file);
}

std::string PictureTitle(TPictureFormat format, const std::string& path)
{
    return std::string("The ") + PictureFormatName(format) + " picture \"" + path + "\"";
}

void ThrowInvalidPicture(TPictureFormat format, const std::string& path, const std::string& detail)
{
    throw EInvalidGraphic(PictureTitle(format, path) + " is not valid: " + detail);
}

void ThrowUnsupportedPicture(TPictureFormat format, const std::string& path, const std::string& what,
                             const std::string& hint)
{
    throw EInvalidGraphic(PictureTitle(format, path) + " " + what + "; Tessellor cannot read it" +
                          (hint.empty() ? "" : " (" + hint + ")"));
}

void ThrowRowFailure(TPictureFormat format, const std::string& path, int row, const std::string& detail)
{
    throw EInvalidGraphic(PictureTitle(format, path) + " cannot be read at row " + std::to_string(row) + ": " +
                          detail);
}

void CheckPictureSides(TPictureFormat format, const std::string& path, uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0)
        ThrowInvalidPicture(format, path,
                            "it has " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // Readers keep their sides as int, so a larger value has to stop here, before a cast to int
    // would change it.
    if (width > INT_MAX || height > INT_MAX)
        ThrowUnsupportedPicture(format, path,
                                "has " + std::to_string(width) + " x " + std::to_string(height) +
                                    " pixels, more than " + std::to_string(INT_MAX) + " a side");
}

std::size_t CheckedProduct(TPictureFormat format, const std::string& path, uint64_t a, uint64_t b,
                           const std::string& what)
{
    uint64_t product = 0;
    // The built-in catches a product past 64 bits; the second test matters where size_t is
    // narrower than that.
    if (__builtin_mul_overflow(a, b, &product) || product > SIZE_MAX)
        ThrowUnsupportedPicture(format, path, "needs more memory than can be addressed for " + what);
    return static_cast<std::size_t>(product);
}

std::size_t PackedBytes(TPictureFormat format, const std::string& path, uint64_t pixels, int samples, int bits)
{
    const uint64_t bitCount = CheckedProduct(format, path, pixels, static_cast<uint64_t>(samples) * bits, "a row");
    // Ten pixels of 3 samples of 1 bit make 30 bits: 3 whole bytes and one for the 6 bits left, so
    // 4. Adding the remainder separately cannot overflow, as bitCount + 7 could.
    return static_cast<std::size_t>(bitCount / 8 + (bitCount % 8 != 0));
}

TPictureReaderBase::TPictureReaderBase(TPictureFormat format, std::string path, int width, int height)
    : FFormat(format), FPath(std::move(path)), FWidth(width), FHeight(height)
{
}

void TPictureReaderBase::ReadRows(uint8_t* out, std::size_t stride, int count)
{
    // Kept failures come before the checks of the request, so after one even a call for zero rows
    // throws.
    if (FOutOfMemory)
        throw std::bad_alloc();
    if (!FFailure.empty())
        throw EInvalidGraphic(FFailure);
    // FNextRow stays between 0 and FHeight, so this subtraction cannot overflow, as FNextRow +
    // count could. With 90 of 100 rows handed out, 10 more pass and 11 throw. A refused request is
    // not kept as a failure, so a correct one may follow.
    if (count < 0 || count > FHeight - FNextRow || stride < std::size_t{3} * static_cast<std::size_t>(FWidth))
        throw Exception(PictureTitle(FFormat, FPath) + ": rows " + std::to_string(FNextRow) + " to " +
                        std::to_string(static_cast<int64_t>(FNextRow) + count - 1) + " asked for, of " +
                        std::to_string(FHeight) + " rows " + std::to_string(FWidth) + " pixels wide, " +
                        std::to_string(stride) + " bytes apart");
    if (count == 0)
        return;
    try {
        Decode(out, stride, FNextRow, count);
    } catch (const EInvalidGraphic& e) {
        FFailure = e.what();
        throw;
    } catch (const std::bad_alloc&) {
        FOutOfMemory = true;  // the library may be midway: no more of it
        throw;
    }
    FNextRow += count;
}
