#pragma once

#include <optional>

#include <QByteArray>
#include <QImage>

// A PNG writer for screenshots that spends a few tens of milliseconds where the image
// plug-in's defaults spend hundreds: rows are cut into bands, each band filtered and
// deflated at a low level on its own thread, and the bands' raw deflate streams are
// joined (each but the last ends on a byte boundary without a final block) into the
// one zlib stream of the IDAT chunks, one chunk per band. Any decoder reads the result.
namespace PNGBandEncoder {

// The row filter applied to every row of the image.
enum class Filter { None, Sub, Up, Paeth };

// Libdeflate deflates a band of a photo in less than half zlib's time, and smaller; a
// band mostly of flat colour, text or smooth gradients still goes to zlib, the faster
// there. It has no flush, so its bands are joined after a walk over their blocks.
enum class Deflater { Libdeflate, Zlib };

struct Options
{
    int level = 1;                            // 1-9 (libdeflate: up to 12)
    Filter filter = Filter::Up;               // screen content: long runs of equal rows and columns
    bool runLengthOnly = false;               // zlib's Z_RLE strategy: faster, larger on text
    int threads = 0;                          // 0: the processors this process may run on
    Deflater deflater = Deflater::Libdeflate; // Z_RLE is zlib's
};

// The PNG bytes of `image` (RGB, or RGBA when it has an alpha channel); nothing for a
// null image or when memory runs out.
std::optional<QByteArray> encode(const QImage &image, const Options &options = {});

// The processors this process may run on (its affinity mask, not the machine's count).
int usableProcessors();

} // namespace PNGBandEncoder
